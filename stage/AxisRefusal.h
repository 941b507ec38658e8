#pragma once

#include <stdexcept>
#include <string>

namespace Velk {

// Why an axis turned a request down, or could not carry it out. A request refused for any
// reason but Failed sent nothing that could move or preset the axis; one that Failed after a
// drive line had its stop line sent after it. what() tells it in plain English, which a face
// may word in its own terms.
class AxisRefusal : public std::runtime_error
{
public:
    enum class Reason {
        Fault,          // the link did not open, the status did not come, or a stage that the
                        // request needs is not connected: what() is that status
        Moving,         // the controller says the axis moves, or a jog of its own runs
        JogTheOtherWay, // a jog was asked for against the one that runs
        JogLapsed,      // a renewal came after its jog's deadline
        StepTooLong,    // beyond the movement amount's bound
        BeyondCounter,  // the target lies beyond the controller's 32-bit counter
        Failed,         // a line or a reply failed: what() is its status text
    };

    AxisRefusal(Reason eReason, const std::string &strText) : std::runtime_error(strText), m_eReason(eReason) {}

    Reason Why() const { return m_eReason; }

private:
    Reason m_eReason;
};

} // namespace Velk
