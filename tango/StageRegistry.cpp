#include "StageRegistry.h"

#include "GpibSystemLibrary.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimDeviceTap.h"
#include "WallClock.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

using Velk::StageLink;

namespace {

// A simulated stage's controller on the server's simulated bus.
struct Simulation
{
    // The tap is built around the controller, so the controller has to stay the first member
    // declared.
    explicit Simulation(Clock &clock, std::function<void(std::string_view)> fnOnReceived)
        : controller(clock), tap(controller, std::move(fnOnReceived))
    {
    }

    SimController controller;
    SimDeviceTap tap;
};

// Everything but the two mutexes is touched only in the bus's turn, or under mtxLinks for the
// table of links.
struct Registry
{
    std::mutex mtxLinks;
    Velk::StageBus bus;
    const Velk::DiagnosticFunction fnDiagnostic = Velk::StandardErrorLines("velkcontrol-tango");
    std::optional<GpibSystemLibrary> systemLibrary;
    WallClock clock;
    std::optional<SimBus> simulatedBus;
    std::map<Velk::StageIdentity, std::unique_ptr<Simulation>> mapSimulations;
    std::map<Velk::StageIdentity, std::weak_ptr<StageLink>> mapLinks;
    FILE *pLineLog = nullptr;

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

void LogLine(const Velk::StageIdentity &identity, std::string_view strBytes)
{
    FILE *pLog = Server().pLineLog;
    if (pLog == nullptr)
        return;
    while (!strBytes.empty() && (strBytes.back() == '\n' || strBytes.back() == '\r'))
        strBytes.remove_suffix(1);
    // The system's time, which a client's own log can be set beside.
    const auto tSince = std::chrono::system_clock::now().time_since_epoch();
    const long long iMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(tSince).count();
    std::fprintf(pLog, "%lld.%06lld %d %d %.*s\n", iMicroseconds / 1000000, iMicroseconds % 1000000, identity.iBoardNo,
                 identity.iAddress, static_cast<int>(strBytes.size()), strBytes.data());
    // The reader is a test in another process that looks right after its request returns.
    std::fflush(pLog);
}

Simulation *SimulationOf(const Velk::StageIdentity &identity)
{
    if (!identity.bSimulated)
        return nullptr;
    Registry &server = Server();
    auto &pSimulated = server.mapSimulations[identity];
    if (!pSimulated) {
        auto &bus = static_cast<SimBus &>(server.Library(true));
        pSimulated = std::make_unique<Simulation>(
            server.clock, [identity](std::string_view strBytes) { LogLine(identity, strBytes); });
        bus.AddBoard(identity.iBoardNo);
        bus.Attach(identity.iBoardNo, identity.iAddress, pSimulated->tap);
    }
    return pSimulated.get();
}

} // namespace

std::shared_ptr<StageLink> StageRegistry::Link(const Velk::StageIdentity &identity)
{
    Registry &server = Server();
    const std::lock_guard lock(server.mtxLinks);
    std::weak_ptr<StageLink> &pKnown = server.mapLinks[identity];
    std::shared_ptr<StageLink> pLink = pKnown.lock();
    if (!pLink) {
        const StageLink::BusLock bus = server.bus.Take();
        SimulationOf(identity);
        pLink = std::make_shared<StageLink>(identity, server.Library(identity.bSimulated), server.clock, server.bus,
                                            server.fnDiagnostic);
        pKnown = pLink;
    }
    return pLink;
}

Clock &StageRegistry::ServerClock()
{
    return Server().clock;
}

void StageRegistry::LogSimulatedLines(const std::string &strPath)
{
    Registry &server = Server();
    // The bus turn keeps LogLine from writing to a file that is being closed. If the new file
    // cannot be opened, the pointer is null and LogLine writes nothing.
    const StageLink::BusLock bus = server.bus.Take();
    if (server.pLineLog != nullptr)
        std::fclose(server.pLineLog);
    server.pLineLog = std::fopen(strPath.c_str(), "a");
}

bool StageRegistry::SetFault(StageLink &link, const StageLink::BusLock &bus, int iAxis, SimulatedFault eFault)
{
    Simulation *pSimulation = SimulationOf(link.Identity());
    if (pSimulation == nullptr)
        return false;
    link.RetryOpen(bus);
    SimController &controller = pSimulation->controller;
    if (eFault == SimulatedFault::NoStage) {
        controller.SetStageConnected(iAxis, false);
        return true;
    }
    controller.SetStageConnected(iAxis, true);
    controller.SetSilent(eFault == SimulatedFault::Silent);
    controller.SetAbsent(eFault == SimulatedFault::Absent);
    return true;
}

SimulatedFault StageRegistry::Fault(const StageLink &link, const StageLink::BusLock &, int iAxis)
{
    Simulation *pSimulation = SimulationOf(link.Identity());
    if (pSimulation == nullptr)
        return SimulatedFault::None;
    SimController &controller = pSimulation->controller;
    if (!controller.Axis(iAxis).bStageConnected)
        return SimulatedFault::NoStage;
    if (controller.Silent())
        return SimulatedFault::Silent;
    if (controller.Absent())
        return SimulatedFault::Absent;
    return SimulatedFault::None;
}

bool StageRegistry::SetLimits(const StageLink &link, const StageLink::BusLock &, int iAxis, int64_t iCcwLimit,
                              int64_t iCwLimit)
{
    Simulation *pSimulation = SimulationOf(link.Identity());
    return pSimulation != nullptr && pSimulation->controller.SetLimits(iAxis, iCcwLimit, iCwLimit);
}

std::pair<int64_t, int64_t> StageRegistry::Limits(const StageLink &link, const StageLink::BusLock &, int iAxis)
{
    Simulation *pSimulation = SimulationOf(link.Identity());
    if (pSimulation == nullptr)
        return {0, 0};
    const AxisView view = pSimulation->controller.Axis(iAxis);
    return {view.iCcwLimit, view.iCwLimit};
}
