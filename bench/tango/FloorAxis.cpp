/*
 * Answers each read from a member, with state ON.
 */
#include "FloorAxis.h"

FloorAxis::FloorAxis(Tango::DeviceClass *pClass, const std::string &strName)
    : Tango::Device_5Impl(pClass, strName.c_str())
{
    init_device();
}

void FloorAxis::init_device()
{
    set_state(Tango::ON);
}

void FloorAxis::ReadPosition(Tango::Attribute &attr)
{
    // Tango keeps the pointer, so a local would not do.
    attr.set_value(&m_dPosition);
}
