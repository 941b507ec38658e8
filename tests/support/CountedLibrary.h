#pragma once

#include "GpibLibrary.h"

#include <cstdint>

// Passes every call on to another library and counts them; reading the status word or
// the error code or the count is not a call.
class CountedLibrary final : public GpibLibrary
{
public:
    explicit CountedLibrary(GpibLibrary &gpib);

    int64_t Calls() const;

    int ibfind(const char *strName) override;
    int ibconfig(int ud, int iOption, int iValue) override;
    int ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos) override;
    int ibln(int ud, int iPad, int iSad, short *pListener) override;
    int ibonl(int ud, int iOnline) override;
    int ibwrt(int ud, const void *pData, long lCount) override;
    int ibrd(int ud, void *pBuffer, long lCount) override;
    int ibrsp(int ud, char *pPollByte) override;
    int ibwait(int ud, int iMask) override;
    uint16_t ibsta() const override;
    int iberr() const override;
    long ibcntl() const override;
    bool ReadsIbConfig() const override;
    std::string DeviceNode(int iMinor) const override;

private:
    GpibLibrary &m_gpib;
    int64_t m_iCalls = 0;
};
