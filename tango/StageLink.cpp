/*
 * Gives the axes of one controller a common link, over a real or a simulated bus, and serialises
 * the traffic of all links with one process-wide mutex. Shared finds or builds the link for an
 * identity; callers then take LockBus, call Open, and send or receive under that same lock. The
 * BusLock parameter, often unnamed, makes the caller show that it holds the lock. The registry
 * behind Server keeps the libraries, the simulated controllers and weak references to the links,
 * so a link lives only as long as its users.
 */
#include "StageLink.h"

#include "CommandLines.h"
#include "GpibLibrary.h"
#include "GpibSystemLibrary.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimDeviceTap.h"
#include "WallClock.h"

#include <cstdio>
#include <map>
#include <optional>

struct StageLink::Simulation
{
    explicit Simulation(Clock &clock, std::function<void(std::string_view)> fnOnReceived)
        : controller(clock), tap(controller, std::move(fnOnReceived))
    {
    }

    // Declared before the tap, whose constructor takes it: members are built in this order and
    // destroyed in reverse.
    SimController controller;
    SimDeviceTap tap;
};

namespace {

// The libraries, the simulated stages and the links of the server. Everything but the
// mutex itself is touched only under the bus lock.
struct Registry
{
    std::mutex busMutex;
    const Velk::DiagnosticFunction fnDiagnostic = Velk::StandardErrorLines("velkcontrol-tango");
    std::optional<GpibSystemLibrary> systemLibrary;
    WallClock clock;
    std::optional<SimBus> simulatedBus;
    std::map<StageLink::Identity, std::unique_ptr<StageLink::Simulation>> mapSimulations;
    // Weak, so that an entry here doesn't keep a link open after its last user has let go.
    std::map<StageLink::Identity, std::weak_ptr<StageLink>> mapLinks;
    FILE *pLineLog = nullptr;

    // Builds each library on first use and keeps it from then on, so links can hold the returned
    // reference.
    GpibLibrary &Library(bool bSimulated)
    {
        if (!bSimulated) {
            // Loaded when a real stage is first named, so a simulated server never looks for it.
            if (!systemLibrary)
                systemLibrary.emplace("libgpib.so.0", fnDiagnostic);
            return *systemLibrary;
        }
        if (!simulatedBus) {
            simulatedBus.emplace(clock);
            // A simulated server runs for days; the bus's own call log would grow without bound.
            simulatedBus->SetCallLog(false);
        }
        return *simulatedBus;
    }
};

Registry &Server()
{
    static Registry registry;
    return registry;
}

void LogLine(const StageLink::Identity &names, std::string_view strBytes)
{
    FILE *pLog = Server().pLineLog;
    if (pLog == nullptr)
        return;
    while (!strBytes.empty() && (strBytes.back() == '\n' || strBytes.back() == '\r'))
        strBytes.remove_suffix(1);
    std::fprintf(pLog, "%d %d %.*s\n", names.iBoardNo, names.iAddress, static_cast<int>(strBytes.size()),
                 strBytes.data());
    // The reader is a test in another process that looks right after its request returns.
    std::fflush(pLog);
}

// The simulated controller belongs to the registry, not to the link: a link closed and made again
// for the same identity finds the controller in the state it was left in. Returns null for a real
// stage.
StageLink::Simulation *SimulationOf(const StageLink::Identity &names)
{
    if (!names.bSimulated)
        return nullptr;
    Registry &server = Server();
    auto &pSimulated = server.mapSimulations[names];
    if (!pSimulated) {
        auto &bus = static_cast<SimBus &>(server.Library(true));
        // names is captured by value because the callback outlives this call.
        pSimulated = std::make_unique<StageLink::Simulation>(
            server.clock, [names](std::string_view strBytes) { LogLine(names, strBytes); });
        bus.AddBoard(names.iBoardNo);
        bus.Attach(names.iBoardNo, names.iAddress, pSimulated->tap);
    }
    return pSimulated.get();
}

} // namespace

std::shared_ptr<StageLink> StageLink::Shared(const Identity &identity)
{
    // Held across both lookup and construction, so two axes asking at once get the same link; the
    // constructor relies on this lock when it uses the registry.
    const BusLock bus = LockBus();
    std::weak_ptr<StageLink> &pKnown = Server().mapLinks[identity];
    std::shared_ptr<StageLink> pLink = pKnown.lock();
    if (!pLink) {
        pLink = std::make_shared<StageLink>(identity);
        pKnown = pLink;
    }
    return pLink;
}

StageLink::BusLock StageLink::LockBus()
{
    return BusLock(Server().busMutex);
}

void StageLink::LogSimulatedLines(const std::string &strPath)
{
    const BusLock bus = LockBus();
    Registry &server = Server();
    if (server.pLineLog != nullptr)
        std::fclose(server.pLineLog);
    server.pLineLog = std::fopen(strPath.c_str(), "a");
}

StageLink::StageLink(const Identity &identity)
    : StageLink(identity, Server().Library(identity.bSimulated), Server().clock, Server().fnDiagnostic)
{
    m_pSimulation = SimulationOf(identity);
}

StageLink::StageLink(const Identity &identity, GpibLibrary &gpib, Clock &clock, Velk::DiagnosticFunction fnDiagnostic)
    : m_names(identity), m_clock(clock),
      m_link(
          gpib, [&clock](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * 1000LL); },
          std::move(fnDiagnostic))
{
}

StageLink::~StageLink()
{
    // The mutex is not recursive, so the last shared_ptr to a link must not be released by a
    // thread that already holds the bus lock: it would wait for itself here.
    const BusLock bus = LockBus();
    m_link.GpibClose();
}

const StageLink::Identity &StageLink::Names() const
{
    return m_names;
}

Velk::GpibOpenOutcome StageLink::Open(const BusLock &)
{
    if (m_link.Device() != 0)
        return Velk::GpibOpenOutcome::Connected;
    const int64_t iNowUs = m_clock.NowMicroseconds();
    // After a failed try, calls within kRetryPeriodUs get the remembered failure without touching
    // the bus, so frequent requests don't each pay for another open. The period counts from the
    // start of the try.
    if (m_bOpenFailed && iNowUs - m_iFailedTryUs < kRetryPeriodUs)
        return m_eFailure;
    const Velk::GpibOpenOutcome eOutcome = m_link.GpibOpen(m_names.iBoardNo, m_names.iAddress);
    m_bOpenFailed = eOutcome != Velk::GpibOpenOutcome::Connected;
    m_eFailure = eOutcome;
    m_iFailedTryUs = iNowUs;
    return eOutcome;
}

void StageLink::RetryOpen(const BusLock &)
{
    m_bOpenFailed = false;
}

bool StageLink::Send(const BusLock &, std::string_view strLine)
{
    return m_link.GpibSend(strLine);
}

bool StageLink::SendStop(const BusLock &bus)
{
    const bool bSent = Send(bus, CommandLines::Stop());
    // One stop line halts both axes, so both flags fall together; if sending failed, they stay set
    // because a move may still run.
    if (bSent) {
        m_aDriving = {false, false};
        m_link.SetDriving(false);
    }
    return bSent;
}

void StageLink::SetDriving(const BusLock &, int iAxis, bool bDriving)
{
    m_aDriving[iAxis == 2 ? 1 : 0] = bDriving;
    // The link counts as driving while either axis does. If axis 1 ends while axis 2 still moves,
    // the flags are {false, true} and the link stays driving.
    m_link.SetDriving(m_aDriving[0] || m_aDriving[1]);
}

bool StageLink::Receive(const BusLock &, std::string &strReply)
{
    return m_link.GpibReceive(strReply);
}

bool StageLink::ReceiveBinary(const BusLock &, std::span<int16_t> aBuffer, int32_t lCount)
{
    return m_link.GpibReceiveBinary(aBuffer, lCount);
}

void StageLink::ClearServiceRequests(const BusLock &)
{
    m_link.SrqClear();
}

// NoStage concerns one axis, while Silent and Absent concern the whole controller. Setting NoStage
// leaves those two as they were: after Silent, NoStage on axis 1 makes Fault report NoStage for
// axis 1 and still Silent for axis 2. Any other value reconnects the axis and sets both controller
// flags afresh, so None clears them.
bool StageLink::SetFault(const BusLock &bus, int iAxis, SimulatedFault eFault)
{
    if (m_pSimulation == nullptr)
        return false;
    // Drops a remembered open failure, so the next Open meets the new fault state at once instead
    // of waiting out the retry period.
    RetryOpen(bus);
    SimController &controller = m_pSimulation->controller;
    if (eFault == SimulatedFault::NoStage) {
        controller.SetStageConnected(iAxis, false);
        return true;
    }
    controller.SetStageConnected(iAxis, true);
    controller.SetSilent(eFault == SimulatedFault::Silent);
    controller.SetAbsent(eFault == SimulatedFault::Absent);
    return true;
}

SimulatedFault StageLink::Fault(const BusLock &, int iAxis) const
{
    if (m_pSimulation == nullptr)
        return SimulatedFault::None;
    SimController &controller = m_pSimulation->controller;
    // Several faults can hold at once; the axis's own is reported ahead of the controller's.
    if (!controller.Axis(iAxis).bStageConnected)
        return SimulatedFault::NoStage;
    if (controller.Silent())
        return SimulatedFault::Silent;
    if (controller.Absent())
        return SimulatedFault::Absent;
    return SimulatedFault::None;
}

bool StageLink::SetLimits(const BusLock &, int iAxis, int64_t iCcwLimit, int64_t iCwLimit)
{
    if (m_pSimulation == nullptr)
        return false;
    return m_pSimulation->controller.SetLimits(iAxis, iCcwLimit, iCwLimit);
}

std::pair<int64_t, int64_t> StageLink::Limits(const BusLock &, int iAxis) const
{
    if (m_pSimulation == nullptr)
        return {0, 0};
    const AxisView view = m_pSimulation->controller.Axis(iAxis);
    return {view.iCcwLimit, view.iCwLimit};
}
