#pragma once

#include <tango.h>

#include <string>

// The floor of the Position read: a device whose one attribute returns a number it holds,
// with none of the axis's bus traffic behind it.
class FloorAxis final : public Tango::Device_5Impl
{
public:
    FloorAxis(Tango::DeviceClass *pClass, const std::string &strName);

    void init_device() override;
    void ReadPosition(Tango::Attribute &attr);

private:
    Tango::DevDouble m_dPosition = 0.0;
};
