#include "GpibLibrary.h"

std::optional<std::string> GpibLibrary::ClaimDirectory() const
{
    return std::nullopt;
}

std::optional<std::string> GpibLibrary::BuiltInConfigurationFile() const
{
    return std::nullopt;
}

int16_t SrqTest(GpibLibrary &gpib, int16_t iBoard)
{
    // A mask of 0 makes ibwait return at once with the board's present status, so this looks
    // without waiting.
    gpib.ibwait(iBoard, 0);
    return (gpib.ibsta() & Gpib::SRQI) ? 1 : 0;
}

namespace Gpib {

std::string ErrorName(int iErr)
{
    switch (iErr) {
    case EDVR:
        return "EDVR, system error";
    case ECIC:
        return "ECIC, not controller in charge";
    case ENOL:
        return "ENOL, no listener";
    case EADR:
        return "EADR, not addressed";
    case EARG:
        return "EARG, invalid argument";
    case ESAC:
        return "ESAC, not system controller";
    case EABO:
        return "EABO, aborted by the time-out";
    case ENEB:
        return "ENEB, no such board";
    case EDMA:
        return "EDMA, DMA error";
    case EOIP:
        return "EOIP, I/O in progress";
    case ECAP:
        return "ECAP, no capability";
    case EFSO:
        return "EFSO, file system error";
    case EBUS:
        return "EBUS, bus error";
    case ESTB:
        return "ESTB, status byte queue overflow";
    case ESRQ:
        return "ESRQ, SRQ stuck";
    case ETAB:
        return "ETAB, table problem";
    case ENONE:
        return "no error code";
    case ENOLIB:
        return "no GPIB library loaded";
    default:
        // A code without a case above still reaches the operator: 9 gives "error code 9".
        return "error code " + std::to_string(iErr);
    }
}

} // namespace Gpib
