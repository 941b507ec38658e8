#pragma once

#include "CommandLine.h"
#include "GpibLink.h"
#include "SignalActions.h"
#include "StageText.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

class Clock;
class GpibLibrary;
class GpibSystemLibrary;

namespace Velk {

// velkctl probe: the set-up walked in order (the GPIB library, its configuration file, the
// board, the device, a listener at the address, a status reply, a position reply), one line on
// out for each step with what it found, and for the first that fails the fix, after which it
// stops. Nothing is written to the device but the two queries, and nothing before a listener
// answered.
class Probe
{
public:
    // pSystem: the system library that gpib is, whose loading the first step tells; nothing on
    // the simulated bus.
    Probe(GpibLibrary &gpib, const GpibSystemLibrary *pSystem, Clock &clock, const ProcessHooks &hooks,
          std::ostream &out);

    // 0 when every step passed, else the failed step's ExitStatus.
    int Run(const Invocation &invocation);

private:
    int Steps();
    // Each step: nothing when it passed, else its exit status.
    std::optional<int> Library();
    std::optional<int> Configuration();
    std::optional<int> Link();
    std::optional<int> StatusReply();
    std::optional<int> PositionReply();

    // What a step that failed found, and the fix.
    struct Finding
    {
        std::string strFound;
        std::string strFix;
    };

    // Why ibfind did not open the board, with the fix.
    Finding BoardFinding() const;
    void Passed(const char *strStep, const std::string &strFound);
    int Failed(const char *strStep, const Finding &finding, int iStatus);
    // The panel's text, then the link's diagnostics of the step.
    std::string Found(StageText eText) const;
    std::optional<int> SignalEnd();

    GpibLibrary &m_gpib;
    const GpibSystemLibrary *m_pSystem;
    const ProcessHooks &m_hooks;
    std::ostream &m_out;
    std::vector<std::string> m_aDiagnostics;
    GpibLink m_link;
    Invocation m_invocation;
};

} // namespace Velk
