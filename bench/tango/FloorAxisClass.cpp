/*
 * Describes the device class to Tango, which calls the factories at server start: one attribute,
 * no commands of its own, and one device for each name it passes in.
 */
#include "FloorAxisClass.h"

#include "FloorAxis.h"

namespace {

// Reads as VelkAxis's attributes do: one virtual call into a member of the device.
class FloorPosition final : public Tango::Attr
{
public:
    FloorPosition() : Tango::Attr("Position", Tango::DEV_DOUBLE, Tango::READ) {}

    void read(Tango::DeviceImpl *pDevice, Tango::Attribute &attr) override
    {
        // The cast holds because device_factory creates nothing but FloorAxis devices.
        static_cast<FloorAxis *>(pDevice)->ReadPosition(attr);
    }
};

} // namespace

FloorAxisClass::FloorAxisClass(std::string &strName) : Tango::DeviceClass(strName)
{
    set_type(strName);
}

FloorAxisClass *FloorAxisClass::Create()
{
    std::string strName = "FloorAxis";
    return new FloorAxisClass(strName);
}

void FloorAxisClass::attribute_factory(std::vector<Tango::Attr *> &aAttributes)
{
    // Tango takes ownership of the attribute object.
    aAttributes.push_back(new FloorPosition);
}

void FloorAxisClass::command_factory() {}

void FloorAxisClass::device_factory(const Tango::DevVarStringArray *pNames)
{
    for (CORBA::ULong i = 0; i < pNames->length(); ++i) {
        auto *pDevice = new FloorAxis(this, std::string((*pNames)[i].in()));
        device_list.push_back(pDevice);
        // Exporting makes the device reachable by clients, so it comes after construction.
        export_device(pDevice, pDevice->get_name().c_str());
    }
}
