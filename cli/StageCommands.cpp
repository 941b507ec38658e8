#include "StageCommands.h"

#include "AxisVerbs.h"
#include "Clock.h"
#include "CommandLines.h"
#include "ExitStatus.h"
#include "StageReport.h"
#include "StageText.h"

#include <utility>

namespace Velk {

StageCommands::StageCommands(GpibLibrary &gpib, Clock &clock, const ProcessHooks &hooks, const Terminal &terminal)
    : m_link(
        gpib, [&clock](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * int64_t{1000}); },
        [&err = terminal.err](const std::string &strLine) { err << "velkctl: " << strLine << "\n"; }),
      m_clock(clock), m_hooks(hooks), m_out(terminal.out), m_err(terminal.err)
{
}

int StageCommands::Run(const Invocation &invocation)
{
    m_invocation = invocation;
    m_strAxis = CommandLines::AxisPrefix(invocation.iAxis);
    m_bPrinted = false;
    m_strError.clear();
    const int iStatus = Command();
    // A move without --wait runs on to its target from here: the user's choice.
    m_link.GpibClose();
    // A script that parses the output gets an object whatever happened.
    if (m_invocation.bJson && !m_bPrinted && iStatus != ExitStatus::kSuccess)
        m_out << ErrorJson(m_invocation, m_strError) << std::flush;
    return iStatus;
}

int StageCommands::Command()
{
    const GpibOpenOutcome eOutcome = m_link.GpibOpen(m_invocation.iBoard, m_invocation.iAddress);
    if (eOutcome != GpibOpenOutcome::Connected) {
        m_strError = English(*TextOf(eOutcome));
        m_err << "velkctl: " << m_strError << " (velkctl probe walks the set-up step by step)\n";
        return ExitStatus::kFailure;
    }
    if (const std::optional<int> iEnd = SignalEnd())
        return *iEnd;
    switch (m_invocation.eCommand) {
    case Command::Status:
        return Report();
    case Command::Position:
        return Position();
    case Command::Move:
    case Command::Home:
        return Drive();
    case Command::Stop:
        return Stop();
    case Command::Preset:
        return Preset();
    case Command::Probe:
        break;
    }
    return ExitStatus::kUsage;
}

void StageCommands::Error(const std::string &strText)
{
    m_strError = strText;
    m_err << "velkctl: " << strText << "\n";
}

int StageCommands::Failed(StageText eText)
{
    Error(English(eText));
    return ExitStatus::kFailure;
}

std::optional<int> StageCommands::SignalEnd()
{
    if (const std::optional<EndingSignal> signal = ActOnSignals(m_link, m_hooks, false))
        return signal->ExitStatus();
    return std::nullopt;
}

std::optional<std::pair<StatusReading, int32_t>> StageCommands::ReadStage()
{
    const StatusReading reading = ExchangeStatus(m_link, m_strAxis);
    if (reading.eOutcome != StatusReading::Outcome::Replied) {
        Failed(reading.Text());
        return std::nullopt;
    }
    const std::optional<int32_t> lPosition = ExchangePosition(m_link, m_strAxis);
    if (!lPosition) {
        Failed(StageText::ReceivingError);
        return std::nullopt;
    }
    return std::pair{reading, *lPosition};
}

void StageCommands::Print(const StatusReading &reading, int32_t lPosition)
{
    m_out << (m_invocation.bJson ? StatusJson(m_invocation, reading, lPosition) : StatusLines(reading, lPosition))
          << std::flush;
    m_bPrinted = true;
}

int StageCommands::Report()
{
    const auto stage = ReadStage();
    if (!stage)
        return ExitStatus::kFailure;
    Print(stage->first, stage->second);
    return ExitStatus::kSuccess;
}

int StageCommands::Position()
{
    const std::optional<int32_t> lPosition = ExchangePosition(m_link, m_strAxis);
    if (!lPosition)
        return Failed(StageText::ReceivingError);
    m_out << (m_invocation.bJson ? PositionJson(m_invocation, *lPosition) : std::to_string(*lPosition) + "\n")
          << std::flush;
    m_bPrinted = true;
    return ExitStatus::kSuccess;
}

bool StageCommands::AxisStands(bool bNeedsStage)
{
    const StatusReading reading = ExchangeStatus(m_link, m_strAxis);
    if (reading.eOutcome != StatusReading::Outcome::Replied) {
        Failed(reading.Text());
        return false;
    }
    if (reading.eStatus == Replies::AxisStatus::InOperation) {
        Error(std::string("the axis is moving (") + English(StageText::InOperation)
              + "): wait for the end of its move, or stop it; nothing was sent");
        return false;
    }
    if (bNeedsStage && reading.eStatus == Replies::AxisStatus::StageNotConnected) {
        Failed(StageText::StageNotConnected);
        return false;
    }
    return true;
}

int StageCommands::Drive()
{
    if (!AxisStands(true))
        return ExitStatus::kFailure;
    // Set before the drive: a wait on the board's own time-out would hold a stop up for seconds.
    if (m_invocation.bWait && !m_link.SetBoardTimeout(kWaitTimeoutCode)) {
        Error("the board takes no time-out for the wait; nothing was sent");
        return ExitStatus::kFailure;
    }
    if (const std::optional<int> iEnd = SignalEnd())
        return *iEnd;
    const bool bHome = m_invocation.eCommand == Command::Home;
    if (bHome || m_invocation.lSteps != 0) {
        const bool bSent = bHome ? SendOriginReturn(m_link, m_strAxis, m_invocation.settings)
                                 : SendStepMove(m_link, m_strAxis, m_invocation.settings, m_invocation.lSteps);
        if (!bSent) {
            // Part of it may have gone out.
            SendStop(m_link);
            return Failed(StageText::TransmissionError);
        }
        if (!m_invocation.bWait)
            return ExitStatus::kSuccess;
        if (const int iWait = AwaitMoveEnd(); iWait != ExitStatus::kSuccess)
            return iWait;
    } else if (!m_invocation.bWait) {
        return ExitStatus::kSuccess;
    }
    const auto stage = ReadStage();
    if (!stage)
        return ExitStatus::kFailure;
    Print(stage->first, stage->second);
    const Replies::AxisStatus eStatus = stage->first.eStatus;
    if (eStatus == Replies::AxisStatus::CwLimit || eStatus == Replies::AxisStatus::CcwLimit) {
        Error(std::string("the move ended on a limit switch: ") + English(stage->first.Text()));
        return ExitStatus::kFailure;
    }
    return ExitStatus::kSuccess;
}

int StageCommands::AwaitMoveEnd()
{
    for (;;) {
        if (const std::optional<EndingSignal> signal = ActOnSignals(m_link, m_hooks, true)) {
            Error(signal->Name() + ": the stop line went out before the end of the move");
            if (const auto stage = SettledStage())
                Print(stage->first, stage->second);
            return signal->ExitStatus();
        }
        const ServicePoll poll = m_link.ServiceWait();
        if (poll.eState == ServicePoll::State::Error) {
            const bool bStopped = SendStop(m_link);
            Error(std::string("the wait for the end of the move failed on the board; ")
                  + (bStopped ? "the stop line went out" : "the stop line could not be sent either"));
            return ExitStatus::kFailure;
        }
        if (MoveEnded(poll)) {
            m_link.SetDriving(false);
            return ExitStatus::kSuccess;
        }
        // Another device holds SRQ: the wait would return at once, so it rests instead.
        if (poll.eState == ServicePoll::State::Requested)
            m_clock.SleepMicroseconds(kWaitPassUs);
    }
}

int StageCommands::Stop()
{
    if (!SendStop(m_link))
        return Failed(StageText::TransmissionError);
    return ExitStatus::kSuccess;
}

int StageCommands::Preset()
{
    if (!AxisStands(false))
        return ExitStatus::kFailure;
    if (const std::optional<int> iEnd = SignalEnd())
        return *iEnd;
    if (!SendPreset(m_link, m_strAxis, m_invocation.lPosition))
        return Failed(StageText::TransmissionError);
    const std::optional<int32_t> lPosition = ExchangePosition(m_link, m_strAxis);
    if (!lPosition)
        return Failed(StageText::ReceivingError);
    if (*lPosition != m_invocation.lPosition) {
        Error("the controller did not take the preset: its counter reads " + std::to_string(*lPosition));
        return ExitStatus::kFailure;
    }
    m_out << *lPosition << "\n" << std::flush;
    m_bPrinted = true;
    return ExitStatus::kSuccess;
}

std::optional<std::pair<StatusReading, int32_t>> StageCommands::SettledStage()
{
    const int64_t iGiveUpUs = m_clock.NowMicroseconds() + kSettleLimitUs;
    for (;;) {
        const StatusReading reading = ExchangeStatus(m_link, m_strAxis);
        if (reading.eOutcome != StatusReading::Outcome::Replied) {
            Failed(reading.Text());
            return std::nullopt;
        }
        if (reading.eStatus != Replies::AxisStatus::InOperation || m_clock.NowMicroseconds() >= iGiveUpUs)
            break;
        // A suspension meanwhile, as a write to the terminal from the background brings, is over
        // by now: the stage is still to come to rest.
        if (const std::optional<EndingSignal> signal = ActOnSignals(m_link, m_hooks, true);
            signal && signal->eAction == SignalAction::Close)
            break;
        m_clock.SleepMicroseconds(kWaitPassUs);
    }
    return ReadStage();
}

} // namespace Velk
