#pragma once

#include "VelkAxis.h"

#include <tango.h>

#include <utility>

// An attribute of VelkAxis whose read and write are members of the device, so the class
// does not need one Tango attribute class per attribute. TBase is Tango::Attr or
// Tango::SpectrumAttr; the device checks each request itself and says why it refuses.
template <class TBase>
class AxisAttribute final : public TBase
{
public:
    using Reader = void (VelkAxis::*)(Tango::Attribute &attr);
    using Writer = void (VelkAxis::*)(Tango::WAttribute &attr);

    template <class... TArgs>
    AxisAttribute(Reader pReadMember, Writer pWriteMember, TArgs &&...args)
        : TBase(std::forward<TArgs>(args)...), m_pRead(pReadMember), m_pWrite(pWriteMember)
    {
    }

    void read(Tango::DeviceImpl *pDevice, Tango::Attribute &attr) override
    {
        (static_cast<VelkAxis *>(pDevice)->*m_pRead)(attr);
    }

    void write(Tango::DeviceImpl *pDevice, Tango::WAttribute &attr) override
    {
        if (m_pWrite != nullptr)
            (static_cast<VelkAxis *>(pDevice)->*m_pWrite)(attr);
    }

private:
    Reader m_pRead;
    Writer m_pWrite;
};
