#pragma once

#include "GpibLink.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

class Clock;
class GpibLibrary;

// Faults a simulated stage can be given while the server runs.
enum class SimulatedFault {
    None,
    Silent,  // the controller listens but never answers
    Absent,  // nothing answers at the address
    NoStage, // the axis's stage is unplugged
};

// The server's link to one stage controller, shared by every device of the server that
// names the same board and address, so the two axes of a stage use one pair of
// descriptors. It is the only part of the server that calls the GPIB layer; its failures
// go to standard error as the panel's do.
//
// Every exchange on any link of the server is made under the one bus lock: the server's
// threads (one per client request, one per axis watching a move) would otherwise mix
// their lines and replies on the bus, and the library's status of one call with another's.
// Each operation takes the held lock as proof.
class StageLink
{
public:
    struct Identity
    {
        int16_t iBoardNo = 0;
        int16_t iAddress = 7;
        bool bSimulated = false;

        bool operator<(const Identity &other) const
        {
            return std::tie(iBoardNo, iAddress, bSimulated)
                   < std::tie(other.iBoardNo, other.iAddress, other.bSimulated);
        }
    };

    using BusLock = std::unique_lock<std::mutex>;

    // The link that identity names, made on first use. A simulated stage's controller lives
    // as long as the server, so a device's re-initialisation finds the stage where it was.
    static std::shared_ptr<StageLink> Shared(const Identity &identity);
    static BusLock LockBus();
    // Every line sent to a simulated stage is also written to this file, so that a test
    // sees the traffic of a server that runs in another process. Real stages never log.
    static void LogSimulatedLines(const std::string &strPath);

    // A link that failed to open is tried again at most this often: a client polling State
    // would otherwise keep the bus busy and fill the log with the library's own complaints.
    static constexpr int64_t kRetryPeriodUs = 1000000;

    // Made under the bus lock, by Shared.
    explicit StageLink(const Identity &identity);
    // A link on gpib, with time from clock and its lines to fnDiagnostic, no simulated controller
    // behind it: the server's own library and clock, or a test's bus and clock.
    StageLink(const Identity &identity, GpibLibrary &gpib, Clock &clock, Velk::DiagnosticFunction fnDiagnostic);
    // Takes the device, then the board offline.
    ~StageLink();
    StageLink(const StageLink &) = delete;
    StageLink &operator=(const StageLink &) = delete;

    const Identity &Names() const;

    // Opens board and device unless the device is open; an exchange that fails leaves them
    // open, so the next one tries again once the controller answers. Within kRetryPeriodUs of
    // an attempt that failed it answers that attempt's outcome at once.
    Velk::GpibOpenOutcome Open(const BusLock &bus);
    // The next Open tries at once: a device's Init, a simulated fault that changed.
    void RetryOpen(const BusLock &bus);
    bool Send(const BusLock &bus, std::string_view strLine);
    // The controller's one stop line, which halts both axes: neither is driving after it.
    bool SendStop(const BusLock &bus);
    // Whether a drive of the axis may run, for the stop a crash sends.
    void SetDriving(const BusLock &bus, int iAxis, bool bDriving);
    bool Receive(const BusLock &bus, std::string &strReply);
    bool ReceiveBinary(const BusLock &bus, std::span<int16_t> aBuffer, int32_t lCount);
    // Polls the controller until it holds no service request.
    void ClearServiceRequests(const BusLock &bus);

    // Simulated stages only; false for a real one or a value the simulator refuses.
    bool SetFault(const BusLock &bus, int iAxis, SimulatedFault eFault);
    SimulatedFault Fault(const BusLock &bus, int iAxis) const;
    // Stage positions of the axis's CCW and CW limit switches, in pulses from the origin.
    bool SetLimits(const BusLock &bus, int iAxis, int64_t iCcwLimit, int64_t iCwLimit);
    std::pair<int64_t, int64_t> Limits(const BusLock &bus, int iAxis) const;

    // A simulated stage's controller on the server's simulated bus.
    struct Simulation;

private:
    Identity m_names;
    Simulation *m_pSimulation = nullptr; // owned by the server-wide registry
    Clock &m_clock;
    Velk::GpibLink m_link;
    bool m_bOpenFailed = false;
    Velk::GpibOpenOutcome m_eFailure = Velk::GpibOpenOutcome::BoardNotFound;
    int64_t m_iFailedTryUs = 0; // when the failed attempt began
    std::array<bool, 2> m_aDriving{false, false};
};
