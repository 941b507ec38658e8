#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Bits of the status word and the configuration values that the panel passes.
namespace Gpib {
inline constexpr uint16_t ERR = 0x8000;
inline constexpr uint16_t TIMO = 0x4000;
inline constexpr uint16_t END = 0x2000;
inline constexpr uint16_t SRQI = 0x1000;
inline constexpr uint16_t CMPL = 0x0100;

inline constexpr int IbcTMO = 3;
inline constexpr int IbcAUTOPOLL = 7;
inline constexpr int T100ms = 9;
inline constexpr int T1s = 11;
inline constexpr int BIN = 0x1000;
inline constexpr int XEOS = 0x0800;
inline constexpr int REOS = 0x0400;

// A device's primary addresses on the bus; 31 is none.
inline constexpr int kLastPrimaryAddress = 30;

// Error codes of iberr, for the diagnostics.
inline constexpr int EDVR = 0;
inline constexpr int ECIC = 1;
inline constexpr int ENOL = 2;
inline constexpr int EADR = 3;
inline constexpr int EARG = 4;
inline constexpr int ESAC = 5;
inline constexpr int EABO = 6;
inline constexpr int ENEB = 7;
inline constexpr int EDMA = 8;
inline constexpr int EOIP = 10;
inline constexpr int ECAP = 11;
inline constexpr int EFSO = 12;
inline constexpr int EBUS = 14;
inline constexpr int ESTB = 15;
inline constexpr int ESRQ = 16;
inline constexpr int ETAB = 20;
// The unknown code of a library that does not say, and the code of every call when there is
// no library to make it.
inline constexpr int ENONE = -1;
inline constexpr int ENOLIB = -2;

// "EDVR" and so on, with what it means; the number for a code of no known name.
std::string ErrorName(int iErr);
} // namespace Gpib

// The NI-488.2 calls the panel makes. The system library and the simulated bus
// both stand behind it, so the link code runs unchanged on either.
class GpibLibrary
{
public:
    virtual ~GpibLibrary() = default;

    virtual int ibfind(const char *strName) = 0;
    virtual int ibconfig(int ud, int iOption, int iValue) = 0;
    virtual int ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos) = 0;
    virtual int ibln(int ud, int iPad, int iSad, short *pListener) = 0;
    virtual int ibonl(int ud, int iOnline) = 0;
    virtual int ibwrt(int ud, const void *pData, long lCount) = 0;
    virtual int ibrd(int ud, void *pBuffer, long lCount) = 0;
    virtual int ibrsp(int ud, char *pPollByte) = 0;
    virtual int ibwait(int ud, int iMask) = 0;

    // Status word of the last call, held as its low 16 bits so that ERR is the top bit.
    virtual uint16_t ibsta() const = 0;
    // Error code of the last call that ended with ERR; Gpib::ENONE when the library has none.
    virtual int iberr() const = 0;
    // Count of the last call that ended with ERR, which after EDVR holds the system's error
    // number (errno); 0 when the library has none.
    virtual long ibcntl() const = 0;
    // Whether the library reads its boards from the configuration file that the environment
    // variable IB_CONFIG names, as linux-gpib does.
    virtual bool ReadsIbConfig() const = 0;
    // Where a program that opens a controller through this library claims it, so that no other
    // program drives it at the same time; nothing for a bus of no real controllers.
    virtual std::optional<std::string> ClaimDirectory() const;
    // The configuration file the library reads its boards from when IB_CONFIG is not set, as its
    // own file names it; nothing when that is not known.
    virtual std::optional<std::string> BuiltInConfigurationFile() const;
    // The device node the library opens for the board of minor iMinor, such as /dev/gpib0; empty
    // for a library without nodes.
    virtual std::string DeviceNode(int iMinor) const = 0;
};

// 1 when a service request is pending on the board, else 0; ibsta stays as ibwait left it.
int16_t SrqTest(GpibLibrary &gpib, int16_t iBoard);
