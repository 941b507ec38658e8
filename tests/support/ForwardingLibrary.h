#pragma once

#include "GpibLibrary.h"

#include <optional>
#include <string>

// Every call passed on to another library, for a test's library that changes one or two of them
// or watches them all.
class ForwardingLibrary : public GpibLibrary
{
public:
    explicit ForwardingLibrary(GpibLibrary &gpib);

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
    std::optional<std::string> ClaimDirectory() const override;
    std::optional<std::string> BuiltInConfigurationFile() const override;

protected:
    // Before each call is passed on; reading the status word, the error code or the count is not
    // a call.
    virtual void Calling() {}
    GpibLibrary &Inner() const;

private:
    GpibLibrary &m_gpib;
};
