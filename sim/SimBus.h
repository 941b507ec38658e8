#pragma once

#include "GpibLibrary.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
    int64_t iEndUs = 0;      // the bus clock when the call returned

    std::string ToString() const;
};

// The NI-488.2 calls served in process by simulated boards and devices.
// Descriptors are numbered as by the system library: the lowest free from 16 up, and a
// present board also answers as its own number 0 to 15. A call on an unknown or freed
// descriptor ends with ERR. Time-outs are spent on the bus clock; a read or poll whose
// device has no time-out (code 0) and nothing to send ends with ERR|TIMO at once, since
// nothing on the simulated bus could change while it waited. ibwait takes mask 0 (the state
// at once) on any descriptor, and on a board TIMO (its time-out passes) and SRQI|TIMO (until
// one of its devices requests service or the time-out passes, the bus clock sleeping to the
// device's ServiceRequestDue or the time-out, whichever comes first); with no time-out only a
// request that a device has due ends that wait, and it ends at once with TIMO when none has.
// ibconfig takes IbcAUTOPOLL on boards and IbcTMO on the descriptors ibfind and ibdev handed out.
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
    // The log is on at first, for tests. A program that runs for long turns it off: a move
    // wait alone makes hundreds of thousands of calls a second.
    void SetCallLog(bool bOn);
    // The bytes of every ibwrt since the last ClearCalls, one entry per call.
    std::vector<std::string> Writes() const;
    // The descriptors that ibfind and ibdev handed out and ibonl has not freed, in rising order.
    std::vector<int> OpenDescriptors() const;
    // The board's automatic serial polling as ibconfig last set it; on until then.
    bool AutoPoll(int iBoardNo) const;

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
    // A missing board ENEB, no listener ENOL, a bad argument or a wait it does not serve EARG,
    // a time-out EABO, an unknown descriptor EDVR.
    int iberr() const override;
    // EBADF after EDVR, as the system says of an unknown descriptor; 0 after the other errors.
    long ibcntl() const override;
    // No configuration file is read, unless a test has the bus stand for a library that does.
    bool ReadsIbConfig() const override;
    void SetReadsIbConfig(bool bReads);
    // The simulated boards have no device nodes.
    std::string DeviceNode(int iMinor) const override;

private:
    struct Descriptor
    {
        bool bBoard = false;
        int iBoardNo = 0;
        int iPad = 0;
        int iTimeout = 0; // NI-488.2 time-out code
        bool bSendEoi = false;
        int iEos = 0;
        bool bDead = false; // its board was removed
    };

    // The live descriptor ud: one handed out, or a present board's own number.
    std::optional<Descriptor> Find(int ud) const;
    SimDevice *DeviceAt(int iBoardNo, int iPad) const;
    bool BoardRequesting(int iBoardNo) const;
    // The earliest ServiceRequestDue of the board's devices.
    std::optional<int64_t> BoardRequestDue(int iBoardNo) const;
    int FreeDescriptor() const;
    void Wait(int64_t iMicroseconds);
    void SpendLatency();
    uint16_t Finish(BusCall call, uint16_t iSta, int iErr = Gpib::EDVR);

    Clock &m_busClock;
    int64_t m_iCallLatency = 0;
    bool m_bCallLog = true;
    bool m_bReadsIbConfig = false;
    uint16_t m_iStatus = 0;
    int m_iError = Gpib::EDVR;
    std::set<int> m_setBoards;
    std::set<int> m_setManualPollBoards;
    std::map<std::pair<int, int>, SimDevice *> m_mapDevices;
    std::map<int, Descriptor> m_mapDescriptors;
    std::vector<BusCall> m_aCalls;
};
