#include "AxisError.h"

#include "AxisRefusal.h"

namespace {

using Velk::AxisRefusal;

const char *ReasonOf(AxisRefusal::Reason eReason)
{
    switch (eReason) {
    case AxisRefusal::Reason::Moving:
    case AxisRefusal::Reason::JogTheOtherWay:
    case AxisRefusal::Reason::JogLapsed:
        return "VelkAxis_Moving";
    case AxisRefusal::Reason::StepTooLong:
    case AxisRefusal::Reason::BeyondCounter:
        return "VelkAxis_OutOfRange";
    case AxisRefusal::Reason::Fault:
    case AxisRefusal::Reason::Failed:
        break;
    }
    return "VelkAxis_Fault";
}

std::string TextOf(const AxisRefusal &refusal)
{
    std::string strText = refusal.what();
    switch (refusal.Why()) {
    case AxisRefusal::Reason::Fault:
        return "Refused: the axis is in FAULT: " + strText;
    case AxisRefusal::Reason::Moving:
        return "Refused: " + strText + "; Stop it or wait for the end of the move.";
    case AxisRefusal::Reason::JogTheOtherWay:
        return "Refused: " + strText + "; Stop it or let its jog run out first.";
    case AxisRefusal::Reason::JogLapsed:
    case AxisRefusal::Reason::StepTooLong:
    case AxisRefusal::Reason::BeyondCounter:
        return "Refused: " + strText;
    case AxisRefusal::Reason::Failed:
        break;
    }
    return strText;
}

} // namespace

AxisError::AxisError(const AxisRefusal &refusal)
    : std::runtime_error(TextOf(refusal)), m_strReason(ReasonOf(refusal.Why()))
{
}
