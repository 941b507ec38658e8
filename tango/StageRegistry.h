#pragma once

#include "StageLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class Clock;

// Faults a simulated stage can be given while the server runs.
enum class SimulatedFault {
    None,
    Silent,  // the controller listens but never answers
    Absent,  // nothing answers at the address
    NoStage, // the axis's stage is unplugged
};

// The stages of the server: the system's GPIB library, loaded when a real stage is first named;
// the simulated bus and its controllers; the links, one for each board and address (and bus),
// shared by every device that names them, all on one bus turn. It is the only part of the
// server that calls the GPIB layer; its failures go to standard error as the panel's do.
class StageRegistry
{
public:
    // The link that identity names, made on first use. A simulated stage's controller lives
    // as long as the server, so a device's re-initialisation finds the stage where it was.
    static std::shared_ptr<Velk::StageLink> Link(const Velk::StageIdentity &identity);
    // The server's clock, the machine's.
    static Clock &ServerClock();
    // Every line sent to a simulated stage is also written to this file, after the time it was
    // sent, so that a test sees the traffic of a server that runs in another process and when it
    // went out. Real stages never log.
    static void LogSimulatedLines(const std::string &strPath);

    // Simulated stages only; false for a real one or a value the simulator refuses. In the
    // link's bus turn.
    static bool SetFault(Velk::StageLink &link, const Velk::StageLink::BusLock &bus, int iAxis, SimulatedFault eFault);
    static SimulatedFault Fault(const Velk::StageLink &link, const Velk::StageLink::BusLock &bus, int iAxis);
    // Stage positions of the axis's CCW and CW limit switches, in pulses from the origin.
    static bool SetLimits(const Velk::StageLink &link, const Velk::StageLink::BusLock &bus, int iAxis,
                          int64_t iCcwLimit, int64_t iCwLimit);
    static std::pair<int64_t, int64_t> Limits(const Velk::StageLink &link, const Velk::StageLink::BusLock &bus,
                                              int iAxis);
};
