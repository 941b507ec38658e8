#include "Probe.h"

#include "AxisExchange.h"
#include "Clock.h"
#include "ControllerClaim.h"
#include "ExitStatus.h"
#include "GpibConfiguration.h"
#include "GpibLibrary.h"
#include "GpibSetup.h"
#include "GpibSystemLibrary.h"
#include "PlainText.h"
#include "StageReport.h"
#include "StageText.h"

#include <cstdio>

namespace Velk {

namespace {

std::string Hex(uint8_t iByte)
{
    // At least two digits, so a status byte of 5 prints as 0x05. The longest text is 0xFF and its
    // terminator, five characters.
    char aText[8];
    std::snprintf(aText, sizeof aText, "0x%02X", iByte);
    return aText;
}

} // namespace

// The link's callbacks hold this and the clock by reference, so the probe must stay in place and
// the clock must outlive it. m_aDiagnostics is declared before m_link and so exists before the
// link can report a line, and until after the link is destroyed. The product is taken in 64 bits
// because 2,147,484 ms is already too many microseconds for a 32-bit int.
Probe::Probe(GpibLibrary &gpib, const GpibSystemLibrary *pSystem, Clock &clock, const ProcessHooks &hooks,
             std::ostream &out)
    : m_gpib(gpib), m_pSystem(pSystem), m_hooks(hooks), m_out(out),
      m_link(
          gpib, [&clock](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * int64_t{1000}); },
          [this](const std::string &strLine) { m_aDiagnostics.push_back(strLine); })
{
}

int Probe::Run(const Invocation &invocation)
{
    m_invocation = invocation;
    m_out << "probe: board " << invocation.iBoard << ", address " << invocation.iAddress << ", axis "
          << invocation.iAxis << (m_pSystem == nullptr ? ", on the simulated bus" : "") << "\n";
    const int iStatus = Steps();
    // Reached on every outcome: after a library failure with no link opened yet, and after a close
    // signal with the link already closed by ActOnSignals. GpibClose therefore has to accept both.
    m_link.GpibClose();
    if (iStatus == ExitStatus::kSuccess)
        m_out << "probe: every step passed\n";
    m_out << std::flush;
    return iStatus;
}

int Probe::Steps()
{
    // The order is part of the diagnosis: a step's fix assumes that the steps before it passed, so
    // a new step belongs after whatever it depends on.
    for (auto pStep :
         {&Probe::Library, &Probe::Configuration, &Probe::Link, &Probe::StatusReply, &Probe::PositionReply}) {
        // Signals are acted on between steps, so a step under way finishes first. One that comes
        // during the last step no longer changes the result.
        if (const std::optional<int> iEnd = SignalEnd())
            return *iEnd;
        // Without this a failure would also quote lines that the link reported in an earlier step
        // that passed.
        m_aDiagnostics.clear();
        if (const std::optional<int> iFailed = (this->*pStep)())
            return *iFailed;
    }
    return ExitStatus::kSuccess;
}

void Probe::Passed(const char *strStep, const std::string &strFound)
{
    std::string strLabel = std::string(strStep) + ":";
    // Pads the label to a column of 15. "configuration:" takes 14 and keeps one space; a step name
    // of 15 characters or more would lose its colon, as resize also cuts.
    strLabel.resize(15, ' ');
    m_out << strLabel << strFound << "\n";
}

// Borrows the layout of Passed for both lines, so "fix:" stands in the same column as the step's
// name. The status comes back unchanged, which lets a step report and return in one statement.
int Probe::Failed(const char *strStep, const Finding &finding, int iStatus)
{
    Passed(strStep, "FAILED: " + finding.strFound);
    Passed("fix", finding.strFix);
    return iStatus;
}

std::string Probe::Found(StageText eText) const
{
    std::string strText = English(eText);
    // The first diagnostic opens the parenthesis and the others follow a semicolon: two lines a
    // and b give "text (a; b)", none gives the text alone.
    for (size_t i = 0; i < m_aDiagnostics.size(); ++i)
        strText += (i == 0 ? " (" : "; ") + m_aDiagnostics[i];
    return m_aDiagnostics.empty() ? strText : strText + ")";
}

std::optional<int> Probe::SignalEnd()
{
    // Nothing the probe sends drives the stage.
    if (const std::optional<EndingSignal> signal = ActOnSignals(m_hooks, false, {}))
        return signal->ExitStatus();
    return std::nullopt;
}

// Loads nothing itself but reports how the loading went, since the outcome, the file and the
// failure text are all kept by m_pSystem.
std::optional<int> Probe::Library()
{
    if (m_pSystem == nullptr) {
        Passed("library", "none: --sim runs the simulated bus and controller in this process");
        return std::nullopt;
    }
    const std::string &strFile = m_pSystem->File();
    switch (m_pSystem->Outcome()) {
    case GpibSystemLibrary::LoadOutcome::Loaded:
        Passed("library", "libgpib.so.0, loaded from " + strFile);
        return std::nullopt;
    case GpibSystemLibrary::LoadOutcome::NotFound:
        return Failed("library",
                      {m_pSystem->Failure(),
                       "install linux-gpib's user library; after its make install run sudo ldconfig once (then "
                       "ldconfig -p lists libgpib.so.0), or add the folder that holds it to LD_LIBRARY_PATH"},
                      ExitStatus::kLibrary);
    // The file's name can be empty in this case, hence the wording that stands in for it.
    case GpibSystemLibrary::LoadOutcome::Unusable:
        return Failed("library",
                      {m_pSystem->Failure(), (strFile.empty() ? std::string("the libgpib.so.0 found") : strFile)
                                                 + " is no library for this machine: reinstall linux-gpib"},
                      ExitStatus::kLibrary);
    // Leaves the switch for the return below it, so the function has a result on every path.
    case GpibSystemLibrary::LoadOutcome::LacksCall:
        break;
    }
    return Failed("library",
                  {m_pSystem->Failure() + " (" + strFile + ")",
                   "reinstall linux-gpib: velkctl calls ibfind, ibconfig, ibdev, ibln, ibonl, ibwrt, ibrd, ibrsp, "
                   "ibwait, and ThreadIbsta or ibsta"},
                  ExitStatus::kLibrary);
}

std::optional<int> Probe::Configuration()
{
    if (!m_gpib.ReadsIbConfig()) {
        Passed("configuration", "none: the simulated bus reads no configuration file");
        return std::nullopt;
    }
    const ConfigurationCheck check = CheckConfiguration(m_gpib.BuiltInConfigurationFile(), m_invocation.iBoard);
    if (check.fault)
        return Failed("configuration", {check.fault->strFound, check.fault->strFix}, ExitStatus::kConfiguration);
    Passed("configuration", check.strWhere + ": names the interface " + Quoted(BoardName(m_invocation.iBoard))
                                + ", minor = " + std::to_string(*check.iMinor));
    return std::nullopt;
}

std::optional<int> Probe::Link()
{
    const int16_t iBoardNo = m_invocation.iBoard;
    const std::string strMinor = std::to_string(iBoardNo);
    const std::string strName = BoardName(iBoardNo);
    const std::string strDevice =
        "address " + std::to_string(m_invocation.iAddress) + " of board " + std::to_string(iBoardNo);
    const GpibOpenOutcome eOutcome = m_link.GpibOpen(iBoardNo, m_invocation.iAddress);
    if (eOutcome == GpibOpenOutcome::BoardNotFound)
        return Failed("board", BoardFinding(), ExitStatus::kBoard);
    Passed("board", Quoted(strName) + " found by ibfind");
    if (eOutcome == GpibOpenOutcome::ConnectionError && !m_link.ClaimRefusal().empty())
        return Failed("device",
                      {Found(StageText::ConnectionError),
                       m_link.ClaimRefusal() + ": " + kOneProgramAtATime + "; end that one first"},
                      ExitStatus::kDevice);
    if (eOutcome == GpibOpenOutcome::ConnectionError)
        return Failed("device",
                      {Found(StageText::ConnectionError), "give the interface named " + Quoted(strName)
                                                              + " minor = " + strMinor
                                                              + " (velkctl opens the device on board index " + strMinor
                                                              + "), then run sudo gpib_config --minor " + strMinor},
                      ExitStatus::kDevice);
    Passed("device", strDevice + " opened by ibdev");
    if (eOutcome == GpibOpenOutcome::DeviceNotFound)
        return Failed("listener",
                      {Found(StageText::DeviceNotFound),
                       "switch the controller on, cable it to the board and set it to address "
                           + std::to_string(m_invocation.iAddress)
                           + " (or give its address with --address); if it is all that, make the board the system "
                             "controller: master = yes in its interface section, then sudo gpib_config --minor "
                           + strMinor},
                      ExitStatus::kListener);
    Passed("listener", "a device listens at " + strDevice);
    return std::nullopt;
}

Probe::Finding Probe::BoardFinding() const
{
    const std::string strMinor = std::to_string(m_invocation.iBoard);
    if (const std::optional<SetUpFault> &fault = m_link.SetUpFaultFound())
        return {English(StageText::BoardNotFound) + std::string(" (") + m_link.OpenFailure() + ": " + fault->strFound
                    + ")",
                fault->strFix};
    if (!m_gpib.ReadsIbConfig())
        return {Found(StageText::BoardNotFound), "the simulated controller is on board 0 at address "
                                                     + std::to_string(StageIdentity::kDefaultAddress)
                                                     + ": give --board 0, or leave --board out"};
    return {Found(StageText::BoardNotFound),
            "the configuration file and the device node show nothing in the way: linux-gpib's own messages above say "
            "what failed; if the kernel log (sudo dmesg) says \"no gpib board configured\", run sudo gpib_config "
            "--minor "
                + strMinor};
}

std::optional<int> Probe::StatusReply()
{
    const StatusReading reading = ExchangeStatus(m_link, m_invocation.iAxis);
    const std::string strAddress = std::to_string(m_invocation.iAddress);
    switch (reading.eOutcome) {
    case StatusReading::Outcome::NotWritten:
        return Failed("status",
                      {Found(reading.Text()), "the controller stopped listening: check its power and its cable"},
                      ExitStatus::kStatusReply);
    case StatusReading::Outcome::NoReply:
        return Failed("status",
                      {Found(reading.Text()),
                       "the device at address " + strAddress
                           + " takes the status query but sends no reply within 1 s: give the stage controller's "
                             "address (--address), and set the controller's delimiter to LF"},
                      ExitStatus::kStatusReply);
    case StatusReading::Outcome::Replied:
        break;
    }
    const std::string strFound = English(reading.Text()) + std::string(" (axis ") + std::to_string(m_invocation.iAxis)
                                 + ", status byte " + Hex(reading.iStatusByte) + ": " + SwitchesText(reading.switches)
                                 + ")";
    if (reading.eStatus == StageText::StageNotConnected)
        return Failed("status",
                      {strFound, "connect and power the stage of axis " + std::to_string(m_invocation.iAxis)
                                     + ", or give the axis it is on with --axis"},
                      ExitStatus::kStatusReply);
    Passed("status", strFound);
    return std::nullopt;
}

std::optional<int> Probe::PositionReply()
{
    const std::optional<int32_t> lPosition = ExchangePosition(m_link, m_invocation.iAxis);
    if (!lPosition)
        return Failed("position",
                      {Found(StageText::ReceivingError),
                       "the device at address " + std::to_string(m_invocation.iAddress)
                           + " answers the status query but not the position query: give the stage controller's "
                             "address (--address), and set the controller's delimiter to LF"},
                      ExitStatus::kPositionReply);
    Passed("position", std::to_string(*lPosition) + " (axis " + std::to_string(m_invocation.iAxis) + ")");
    return std::nullopt;
}

} // namespace Velk
