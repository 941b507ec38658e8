#pragma once

#include <stdexcept>
#include <string>

namespace Velk {

// Why an axis turned a request down or could not answer it. A refused request sent nothing
// that could move or preset the axis. A face hands both texts on as they are.
class AxisError : public std::runtime_error
{
public:
    AxisError(const char *strReasonCode, const std::string &strText)
        : std::runtime_error(strText), m_strReason(strReasonCode)
    {
    }

    // A short code a script can test, such as "VelkAxis_Moving".
    const std::string &Reason() const { return m_strReason; }

private:
    std::string m_strReason;
};

} // namespace Velk
