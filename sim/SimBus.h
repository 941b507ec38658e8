#pragma once

#include "GpibLibrary.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Clock;
class SimDevice;

// One library call as the simulated bus saw it, for tests to check what went over the bus.
struct BusCall
{
    std::string strName;     // "ibfind", "ibdev", "ibwrt", ...
    std::vector<long> aArgs; // the integer arguments in call order (ud first where there is one)
    std::string strData;     // ibfind: the name; ibwrt: the bytes written; ibrd: the bytes read; ibrsp: the poll byte
    uint16_t iSta = 0;       // status the call ended with

    std::string ToString() const;
};

// The NI-488.2 calls served in process by simulated boards and devices.
class SimBus : public GpibLibrary
{
public:
    explicit SimBus(Clock &clock);
    ~SimBus() override;

    void AddBoard(int iBoardNo);
    // A removed board's descriptors, and the devices opened on it, answer every call with ERR.
    void RemoveBoard(int iBoardNo);
    void Attach(int iBoardNo, int iPad, SimDevice &device);
    void Detach(int iBoardNo, int iPad);
    // Each library call costs this much time on the bus clock.
    void SetCallLatency(int64_t iMicroseconds);

    const std::vector<BusCall> &Calls() const;
    void ClearCalls();
    // The bytes of every ibwrt since the last ClearCalls, one entry per call.
    std::vector<std::string> Writes() const;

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

private:
    // implementation's choice
};
