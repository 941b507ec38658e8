#include "CommandLine.h"
#include "GpibSystemLibrary.h"
#include "SignalTable.h"
#include "SimBus.h"
#include "SimController.h"
#include "StageLink.h"
#include "Velkctl.h"
#include "WallClock.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// A result that could not be written is a failure, as in GNU's tools; so is a --help that was not.
int Written(int iStatus)
{
    std::cout.flush();
    if (std::cout)
        return iStatus;
    std::cerr << "velkctl: standard output could not be written\n";
    return iStatus == 0 ? 1 : iStatus;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything can move or write, so that no signal finds its default action in place.
    Velk::SignalTable signalTable;
    const Velk::ParsedLine line = Velk::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.eKind) {
    case Velk::ParsedLine::Kind::Help:
        std::cout << Velk::HelpText(line.eHelpFor);
        return Written(0);
    case Velk::ParsedLine::Kind::Version:
        std::cout << Velk::VersionText();
        return Written(0);
    case Velk::ParsedLine::Kind::Refused:
        std::cerr << "velkctl: " << line.strError << "\nTry 'velkctl --help' for more information.\n";
        return 2;
    case Velk::ParsedLine::Kind::Run:
        break;
    }
    const Velk::Invocation &invocation = line.invocation;
    const Velk::ProcessHooks hooks{[&signalTable] { return signalTable.TakeSignal(); },
                                   &Velk::SignalTable::SuspendProcess};
    WallClock clock;
    if (invocation.bSimulated) {
        SimBus bus(clock);
        bus.SetCallLog(false);
        SimController controller(clock);
        bus.AddBoard(0);
        bus.Attach(0, Velk::StageIdentity::kDefaultAddress, controller);
        return Written(Velk::RunCommand(invocation, bus, nullptr, clock, hooks, {std::cout, std::cerr}));
    }
    // probe tells the library's loading in its own line.
    GpibSystemLibrary gpib(
        "libgpib.so.0", invocation.eCommand == Velk::Command::Probe
                            ? Velk::DiagnosticFunction{}
                            : [](const std::string &strLine) { std::cerr << "velkctl: " << strLine << "\n"; });
    return Written(Velk::RunCommand(invocation, gpib, &gpib, clock, hooks, {std::cout, std::cerr}));
}
