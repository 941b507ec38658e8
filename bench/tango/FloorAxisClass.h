#pragma once

#include <tango.h>

#include <string>
#include <vector>

// The Tango class of FloorAxis: one read-only double, Position.
class FloorAxisClass final : public Tango::DeviceClass
{
public:
    static FloorAxisClass *Create();

    void attribute_factory(std::vector<Tango::Attr *> &aAttributes) override;
    void command_factory() override;
    void device_factory(const Tango::DevVarStringArray *pNames) override;

private:
    explicit FloorAxisClass(std::string &strName);
};
