#include "StageCommands.h"

#include "AxisRefusal.h"
#include "Clock.h"
#include "ExitStatus.h"
#include "StageBus.h"
#include "StageLink.h"
#include "StageReport.h"
#include "StageText.h"

#include <memory>

namespace Velk {

StageCommands::StageCommands(GpibLibrary &gpib, Clock &clock, const ProcessHooks &hooks, const Terminal &terminal)
    : m_gpib(gpib), m_clock(clock), m_hooks(hooks), m_out(terminal.out), m_err(terminal.err)
{
}

int StageCommands::Run(const Invocation &invocation)
{
    m_invocation = invocation;
    m_bPrinted = false;
    m_strError.clear();
    m_iSignalEnd.reset();
    int iStatus = ExitStatus::kUsage;
    {
        StageBus bus;
        StageAxis axis(std::make_shared<StageLink>(
                           StageIdentity{invocation.iBoard, invocation.iAddress, invocation.bSimulated}, m_gpib,
                           m_clock, bus,
                           [&err = m_err](const std::string &strLine) { err << "velkctl: " << strLine << "\n"; }),
                       m_clock, invocation.iAxis);
        iStatus = Command(axis);
        // The link goes offline here. A move without --wait runs on to its target: the user's choice.
    }
    // A script that parses the output gets an object whatever happened.
    if (m_invocation.bJson && !m_bPrinted && iStatus != ExitStatus::kSuccess)
        m_out << ErrorJson(m_invocation, m_strError) << std::flush;
    return iStatus;
}

int StageCommands::Command(StageAxis &axis)
{
    if (const std::optional<StageText> eFailure = axis.Open()) {
        m_strError = English(*eFailure);
        m_err << "velkctl: " << m_strError << " (velkctl probe walks the set-up step by step)\n";
        return ExitStatus::kFailure;
    }
    if (const std::optional<int> iEnd = SignalEnd(axis))
        return *iEnd;
    switch (m_invocation.eCommand) {
    case Command::Status:
        return Report(axis);
    case Command::Position:
        return Position(axis);
    case Command::Move:
    case Command::Home:
        return Drive(axis);
    case Command::Stop:
        return Stop(axis);
    case Command::Preset:
        return Preset(axis);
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

int StageCommands::Failed(const std::string &strText)
{
    Error(strText);
    return ExitStatus::kFailure;
}

int StageCommands::Refused(const AxisRefusal &refusal)
{
    if (refusal.Why() == AxisRefusal::Reason::Moving)
        return Failed(std::string(refusal.what()) + " (" + English(StageText::InOperation)
                      + "): wait for the end of its move, or stop it; nothing was sent");
    return Failed(refusal.what());
}

std::optional<int> StageCommands::SignalEnd(StageAxis &axis)
{
    if (const std::optional<EndingSignal> signal = ActOnSignals(m_hooks, false, [&axis] { axis.StopIfMoving(); }))
        return signal->ExitStatus();
    return std::nullopt;
}

StageAxis::Interruption StageCommands::SignalLook(StageAxis &axis)
{
    return [this, &axis] {
        m_iSignalEnd = SignalEnd(axis);
        return m_iSignalEnd.has_value();
    };
}

std::optional<AxisSample> StageCommands::ReadStage(StageAxis &axis)
{
    const AxisSample stage = axis.Read(true);
    if (!stage.reading.Replied()) {
        Failed(stage.reading.strStatus);
        return std::nullopt;
    }
    if (!stage.lPosition) {
        Failed(English(StageText::ReceivingError));
        return std::nullopt;
    }
    return stage;
}

void StageCommands::Print(const AxisSample &stage)
{
    const StatusReading &status = stage.reading.status;
    m_out << (m_invocation.bJson ? StatusJson(m_invocation, status, *stage.lPosition)
                                 : StatusLines(status, *stage.lPosition))
          << std::flush;
    m_bPrinted = true;
}

int StageCommands::Report(StageAxis &axis)
{
    const std::optional<AxisSample> stage = ReadStage(axis);
    if (!stage)
        return ExitStatus::kFailure;
    Print(*stage);
    return ExitStatus::kSuccess;
}

int StageCommands::Position(StageAxis &axis)
{
    int32_t lPosition = 0;
    try {
        lPosition = axis.ReadPosition();
    } catch (const AxisRefusal &refusal) {
        return Refused(refusal);
    }
    m_out << (m_invocation.bJson ? PositionJson(m_invocation, lPosition) : std::to_string(lPosition) + "\n")
          << std::flush;
    m_bPrinted = true;
    return ExitStatus::kSuccess;
}

int StageCommands::Drive(StageAxis &axis)
{
    if (m_invocation.bWait && !axis.SetUpWait()) {
        Error("the board takes no time-out for the wait; nothing was sent");
        return ExitStatus::kFailure;
    }
    bool bDriven = false;
    try {
        bDriven = m_invocation.eCommand == Command::Home
                      ? axis.Home(m_invocation.settings, SignalLook(axis))
                      : axis.MoveBy(static_cast<double>(m_invocation.lSteps), m_invocation.settings,
                                    StageAxis::CounterGuard::Off, SignalLook(axis));
    } catch (const AxisRefusal &refusal) {
        return Refused(refusal);
    }
    if (m_iSignalEnd)
        return *m_iSignalEnd;
    if (!m_invocation.bWait)
        return ExitStatus::kSuccess;
    if (bDriven) {
        if (const int iWait = AwaitMoveEnd(axis); iWait != ExitStatus::kSuccess)
            return iWait;
    }
    const std::optional<AxisSample> stage = ReadStage(axis);
    if (!stage)
        return ExitStatus::kFailure;
    Print(*stage);
    const StageText eStatus = stage->reading.status.eStatus;
    if (eStatus == StageText::CwLimit || eStatus == StageText::CcwLimit) {
        Error(std::string("the move ended on a limit switch: ") + English(eStatus));
        return ExitStatus::kFailure;
    }
    return ExitStatus::kSuccess;
}

int StageCommands::AwaitMoveEnd(StageAxis &axis)
{
    std::optional<EndingSignal> signal;
    switch (axis.AwaitMoveEnd([&] {
        signal = ActOnSignals(m_hooks, true, [&axis] { axis.StopIfMoving(); });
        return signal.has_value();
    })) {
    case StageAxis::WaitEnd::MoveEnded:
        break;
    case StageAxis::WaitEnd::Interrupted:
        Error(signal->Name() + ": the stop line went out before the end of the move");
        if (const std::optional<AxisSample> stage = SettledStage(axis))
            Print(*stage);
        return signal->ExitStatus();
    case StageAxis::WaitEnd::BoardFailed:
        return Failed("the wait for the end of the move failed on the board; the stop line went out");
    case StageAxis::WaitEnd::BoardFailedUnstopped:
        return Failed("the wait for the end of the move failed on the board; the stop line could not be sent either");
    }
    return ExitStatus::kSuccess;
}

int StageCommands::Stop(StageAxis &axis)
{
    try {
        axis.Stop();
    } catch (const AxisRefusal &refusal) {
        return Refused(refusal);
    }
    return ExitStatus::kSuccess;
}

int StageCommands::Preset(StageAxis &axis)
{
    int32_t lPosition = 0;
    try {
        if (!axis.Preset(m_invocation.lPosition, false, SignalLook(axis)))
            return *m_iSignalEnd;
        lPosition = axis.ReadPosition();
    } catch (const AxisRefusal &refusal) {
        return Refused(refusal);
    }
    if (lPosition != m_invocation.lPosition) {
        Error("the controller did not take the preset: its counter reads " + std::to_string(lPosition));
        return ExitStatus::kFailure;
    }
    m_out << lPosition << "\n" << std::flush;
    m_bPrinted = true;
    return ExitStatus::kSuccess;
}

std::optional<AxisSample> StageCommands::SettledStage(StageAxis &axis)
{
    const int64_t iGiveUpUs = m_clock.NowMicroseconds() + kSettleLimitUs;
    for (;;) {
        const AxisReading reading = axis.ReadStatus();
        if (!reading.Replied()) {
            Failed(reading.strStatus);
            return std::nullopt;
        }
        if (!reading.Moving() || m_clock.NowMicroseconds() >= iGiveUpUs)
            break;
        // A suspension meanwhile, as a write to the terminal from the background brings, is over
        // by now: the stage is still to come to rest.
        if (const std::optional<EndingSignal> signal = ActOnSignals(m_hooks, true, [&axis] { axis.StopIfMoving(); });
            signal && signal->eAction == SignalAction::Close)
            break;
        m_clock.SleepMicroseconds(StageAxis::kWaitPassUs);
    }
    return ReadStage(axis);
}

} // namespace Velk
