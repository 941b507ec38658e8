#pragma once

#include "ControllerClaim.h"
#include "Diagnostic.h"
#include "GpibSetup.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class GpibLibrary;

namespace Velk {

// What an attempt to open the link ended with; the window shows the failures.
enum class GpibOpenOutcome {
    Connected,
    BoardNotFound,
    ConnectionError,
    DeviceNotFound,
};

// One pass of a move wait on the bus: the board's SRQ test and, when a service request is
// pending, the device's serial poll, whose byte comes with it.
struct ServicePoll
{
    enum class State { None, Requested, Error };
    State eState = State::None;
    uint8_t iStatusByte = 0;
};

// The presence check's pause between tries; tests pass one that counts instead of waiting.
using SleepFunction = std::function<void(int iMilliseconds)>;

// The operating system's millisecond sleep.
void SystemSleep(int iMilliseconds);

// The link to one stage controller: the GPIB board and the device at its address, their
// descriptors (0 = none open), and all traffic with the controller once the device is open.
// The command channel makes no library call for a device that is not open; the move wait's
// pass (ServicePass) tests the board whatever is open and polls the device's descriptor as it
// stands. Results are true exactly when the call ended without ERR. Why the board or the device could not be opened,
// and the first failed exchange after working ones and the first working one after failures, go to fnDiagnostic as one
// line each, the same line never twice in a row.
class GpibLink
{
public:
    static constexpr int kReplyLength = 256;
    // A device whose status byte never reads 0 must not hang the panel.
    static constexpr int kSrqClearMaxPolls = 256;

    GpibLink(GpibLibrary &gpib, SleepFunction fnSleep, DiagnosticFunction fnDiagnostic = {});
    ~GpibLink();

    GpibLink(const GpibLink &) = delete;
    GpibLink &operator=(const GpibLink &) = delete;

    // Closes what is open, then opens board iBoardNo and the device at iAddress and checks
    // that a listener answers.
    GpibOpenOutcome GpibOpen(int16_t iBoardNo, int16_t iAddress);
    // Takes the device, then the board offline; a descriptor of 0 is never passed for closing.
    void GpibClose();
    int16_t Board() const;
    int16_t Device() const;

    // Writes the line and CR LF.
    bool GpibSend(std::string_view strCommand);
    // On success strReply is the whole 256-character buffer: the bytes received, then blanks.
    bool GpibReceive(std::string &strReply);
    // The bytes fill aBuffer from element 0, low byte first; storage beyond them keeps its
    // contents. Never reads more than aBuffer holds, whatever lCount says.
    bool GpibReceiveBinary(std::span<int16_t> aBuffer, int32_t lCount);
    // Serial-polls until the status byte reads 0, a poll fails, or the poll limit is reached.
    void SrqClear();
    // Why the last GpibOpen could not claim the controller (another program drives it, naming
    // that program and its process); empty when it did not stop at the claim.
    const std::string &ClaimRefusal() const;
    // How the library call that kept the last GpibOpen from the board or the device ended
    // ("ibfind ended with EDVR, system error"), and what stands in the way in the set-up when
    // the configuration file or the device node shows it; empty and nothing otherwise.
    const std::string &OpenFailure() const;
    const std::optional<SetUpFault> &SetUpFaultFound() const;
    // Whether the last exchange ended at the device's time-out, which a silent device spends
    // on every read.
    bool TimedOut() const;
    // iBoardNo is the board's number, which the library also takes as its descriptor for
    // the SRQ test, not the descriptor that GpibOpen got.
    ServicePoll ServicePass(int16_t iBoardNo);
    // The time-out of the board's descriptor, an NI-488.2 code (Gpib::T100ms), which bounds
    // each ServiceWait; true when the library took it.
    bool SetBoardTimeout(int iTimeoutCode);
    // One pass of a blocking move wait: ibwait on the board's descriptor until a service request
    // or the board's time-out, then, after a request, the device's serial poll as in ServicePass.
    // The thread sleeps in the library meanwhile.
    ServicePoll ServiceWait();

    // Whether a drive may run on the device: set before a drive line is written, cleared once
    // a stop line has gone out, the move has ended, or the device is closed. A crash stops these drives.
    void SetDriving(bool bDriving);
    bool Driving() const;
    // For a handler of a crash signal: writes the line, whose CR LF it carries, straight to the
    // device of every link of the process whose drive may run, through its library. Touches
    // nothing but atomics and the library call.
    static void SendToDrivesFromHandler(const char *pLine, long lCount);

private:
    void Report(std::string strLine);
    // After a write or a read: tells when exchanges start or stop failing; true without ERR.
    bool Exchanged(const char *strCall, bool bRead);
    // The error number that the library left after EDVR, or 0.
    long SystemErrorNumber() const;
    // The call's error code by name; after EDVR also the system's error number in words.
    std::string ErrorOf(const char *strCall) const;
    // As ErrorOf, without the error number that a failed open of the device node leaves behind
    // once the node has shown the cause.
    std::string OpenErrorOf(const char *strCall) const;
    // After EDVR, what the board's device node shows.
    std::optional<SetUpFault> SetUpFaultOfNode() const;
    // What stands in the way, then its fix, for a diagnostic line.
    static std::string Told(const SetUpFault &fault);
    std::string DeviceName() const;

    GpibLibrary &m_gpib;
    // This link's place in the process's table of drives, or -1 when the table was full.
    int m_iDriveSlot = -1;
    SleepFunction m_fnSleep;
    DiagnosticFunction m_fnDiagnostic;
    ControllerClaim m_claim;
    std::string m_strClaimRefusal;
    std::string m_strOpenFailure;
    std::optional<SetUpFault> m_setUpFault;
    int16_t m_iBoard = 0;
    int16_t m_iDevice = 0;
    int16_t m_iBoardNo = 0;
    int16_t m_iAddress = 0;
    bool m_bExchangesFailing = false;
    bool m_bReadFailed = false;
    std::string m_strLastReport;
};

} // namespace Velk
