#pragma once

#include <stdexcept>
#include <string>

namespace Velk {
class AxisRefusal;
} // namespace Velk

// Why a VelkAxis device turned a request down or could not answer it, as a Tango client
// receives it. A refused request sent nothing that could move or preset the axis.
class AxisError : public std::runtime_error
{
public:
    AxisError(const char *strReasonCode, const std::string &strText)
        : std::runtime_error(strText), m_strReason(strReasonCode)
    {
    }
    // The stage axis's refusal in the device's words.
    explicit AxisError(const Velk::AxisRefusal &refusal);

    // A short code a script can test: VelkAxis_Moving, _Fault, _ReadOnly, _OutOfRange, _Database.
    const std::string &Reason() const { return m_strReason; }

private:
    std::string m_strReason;
};
