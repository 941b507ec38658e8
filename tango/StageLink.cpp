#include "StageLink.h"

#include "CommandChannel.h"
#include "GpibConnection.h"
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

    SimController controller;
    SimDeviceTap tap;
    SimulatedFault eStageFault = SimulatedFault::None;
};

namespace {

// The libraries, the simulated stages and the links of the server. Everything but the
// mutex itself is touched only under the bus lock.
struct Registry
{
    std::mutex busMutex;
    std::optional<GpibSystemLibrary> systemLibrary;
    WallClock clock;
    std::optional<SimBus> simulatedBus;
    std::map<StageLink::Identity, std::unique_ptr<StageLink::Simulation>> mapSimulations;
    std::map<StageLink::Identity, std::weak_ptr<StageLink>> mapLinks;
    FILE *pLineLog = nullptr;

    GpibLibrary &Library(bool bSimulated)
    {
        if (!bSimulated) {
            if (!systemLibrary)
                systemLibrary.emplace();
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

} // namespace

std::shared_ptr<StageLink> StageLink::Shared(const Identity &identity)
{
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

// Made under the bus lock, by Shared.
StageLink::StageLink(const Identity &identity) : names(identity)
{
    if (!names.bSimulated)
        return;
    Registry &server = Server();
    auto &pSimulated = server.mapSimulations[names];
    if (!pSimulated) {
        auto &bus = static_cast<SimBus &>(server.Library(true));
        pSimulated = std::make_unique<Simulation>(
            server.clock, [identity](std::string_view strBytes) { LogLine(identity, strBytes); });
        bus.AddBoard(names.iBoardNo);
        bus.Attach(names.iBoardNo, names.iAddress, pSimulated->tap);
    }
    pSimulation = pSimulated.get();
}

StageLink::~StageLink()
{
    const BusLock bus = LockBus();
    GpibClose(Server().Library(names.bSimulated), iBoard, iDevice);
}

const StageLink::Identity &StageLink::Names() const
{
    return names;
}

LinkOutcome StageLink::Open(const BusLock &)
{
    if (iDevice != 0)
        return LinkOutcome::Connected;
    switch (
        GpibOpen(Server().Library(names.bSimulated), SystemSleep, iBoard, iDevice, names.iBoardNo, names.iAddress)) {
    case GpibOpenOutcome::Connected:
        return LinkOutcome::Connected;
    case GpibOpenOutcome::BoardNotFound:
        return LinkOutcome::BoardNotFound;
    case GpibOpenOutcome::ConnectionError:
        return LinkOutcome::ConnectionError;
    case GpibOpenOutcome::DeviceNotFound:
        break;
    }
    return LinkOutcome::DeviceNotFound;
}

bool StageLink::Send(const BusLock &, std::string_view strLine)
{
    return CommandChannel::GpibSend(Server().Library(names.bSimulated), iDevice, strLine);
}

bool StageLink::Receive(const BusLock &, std::string &strReply)
{
    return CommandChannel::GpibReceive(Server().Library(names.bSimulated), iDevice, strReply);
}

bool StageLink::ReceiveBinary(const BusLock &, std::span<int16_t> aBuffer, int32_t lCount)
{
    return CommandChannel::GpibReceiveBinary(Server().Library(names.bSimulated), iDevice, aBuffer, lCount);
}

void StageLink::ClearServiceRequests(const BusLock &)
{
    CommandChannel::SrqClear(Server().Library(names.bSimulated), iDevice);
}

bool StageLink::SetFault(const BusLock &, int iAxis, SimulatedFault eFault)
{
    if (pSimulation == nullptr)
        return false;
    SimController &controller = pSimulation->controller;
    if (eFault == SimulatedFault::NoStage) {
        controller.SetStageConnected(iAxis, false);
        return true;
    }
    controller.SetStageConnected(iAxis, true);
    controller.SetSilent(eFault == SimulatedFault::Silent);
    controller.SetAbsent(eFault == SimulatedFault::Absent);
    pSimulation->eStageFault = eFault;
    return true;
}

SimulatedFault StageLink::Fault(const BusLock &, int iAxis) const
{
    if (pSimulation == nullptr)
        return SimulatedFault::None;
    if (!pSimulation->controller.Axis(iAxis).bStageConnected)
        return SimulatedFault::NoStage;
    return pSimulation->eStageFault;
}

bool StageLink::SetLimits(const BusLock &, int iAxis, int64_t iCcwLimit, int64_t iCwLimit)
{
    if (pSimulation == nullptr)
        return false;
    SimController &controller = pSimulation->controller;
    controller.SetLimits(iAxis, iCcwLimit, iCwLimit);
    const AxisView view = controller.Axis(iAxis);
    return view.iCcwLimit == iCcwLimit && view.iCwLimit == iCwLimit;
}

std::pair<int64_t, int64_t> StageLink::Limits(const BusLock &, int iAxis) const
{
    if (pSimulation == nullptr)
        return {0, 0};
    const AxisView view = pSimulation->controller.Axis(iAxis);
    return {view.iCcwLimit, view.iCwLimit};
}
