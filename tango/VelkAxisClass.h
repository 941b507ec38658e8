#pragma once

#include <tango.h>

#include <string>
#include <vector>

// The Tango class of VelkAxis: its attributes with their units and limits, its commands,
// and the devices the server was started with.
class VelkAxisClass final : public Tango::DeviceClass
{
public:
    // Tango owns the class once the server has added it.
    static VelkAxisClass *Create();

    void attribute_factory(std::vector<Tango::Attr *> &aAttributes) override;
    void command_factory() override;
    void device_factory(const Tango::DevVarStringArray *pNames) override;

private:
    explicit VelkAxisClass(std::string &strName);
};
