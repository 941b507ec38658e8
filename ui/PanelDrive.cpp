#include "PanelDrive.h"

#include <utility>

PanelDrive::PressKind PanelDrive::MousePress(int iMove, int iButton, bool bDoubleClick) const
{
    if (!m_hold)
        return PressKind::New;
    // The toolkit sends a double click after the second press, so it is a press only where that
    // press did not arrive.
    if (m_hold->iMove == iMove && (bDoubleClick || iButton != m_hold->iButton))
        return PressKind::Ignored;
    return PressKind::Again;
}

PanelDrive::Actions PanelDrive::PressAgain()
{
    return EndHold();
}

PanelDrive::Actions PanelDrive::Press(int iMove, int iButton, bool bContinuous)
{
    Actions actions;
    if (std::exchange(m_bSettling, false))
        SetTimer(actions, 0);
    m_hold = Hold{iMove, iButton, bContinuous};
    ++m_iHandlers;
    return actions;
}

bool PanelDrive::Release(int iMove, int iButton)
{
    if (!m_hold || m_hold->iMove != iMove || m_hold->iButton != iButton)
        return false;
    m_hold.reset();
    ++m_iHandlers;
    return true;
}

PanelDrive::Actions PanelDrive::HandlerEnded()
{
    if (--m_iHandlers > 0)
        return {};
    Actions actions;
    if (std::exchange(m_bReleaseLost, false))
        actions = EndHold();
    actions.bClose = std::exchange(m_bCloseDeferred, false);
    return actions;
}

PanelDrive::Actions PanelDrive::ReleaseLost()
{
    if (m_iHandlers > 0) {
        m_bReleaseLost = true;
        return {};
    }
    return EndHold();
}

PanelDrive::Actions PanelDrive::PointerAtTick(int iButtonsDown)
{
    if (!m_hold || (iButtonsDown & m_hold->iButton) != 0)
        return {};
    return ReleaseLost();
}

void PanelDrive::ClearStopRequest()
{
    bStopRequest = false;
}

PanelDrive::Actions PanelDrive::DriveSent(int16_t iDevice)
{
    Actions actions;
    SetDrive(actions, iDevice);
    SetTimer(actions, kHoldPeriodMs);
    return actions;
}

PanelDrive::Actions PanelDrive::AwaitMove(int16_t iDevice)
{
    Actions actions;
    SetDrive(actions, iDevice);
    bMoving = true;
    m_bAwaiting = true;
    actions.bLocked = true;
    SetTimer(actions, kAwaitPeriodMs);
    return actions;
}

PanelDrive::Actions PanelDrive::MoveEnded()
{
    Actions actions;
    if (!bStopRequest || m_iDriveDevice == 0)
        SetDrive(actions, 0);
    bMoving = false;
    m_bAwaiting = false;
    actions.bLocked = false;
    SetTimer(actions, 0);
    // The axis may still read in operation; the refresh that follows tells.
    m_bSettling = true;
    return actions;
}

PanelDrive::Actions PanelDrive::Stop(bool bLineSent)
{
    Actions actions;
    if (bLineSent)
        SetDrive(actions, 0);
    bStopRequest = true;
    bMoving = false;
    SetTimer(actions, 0);
    // A step or origin move starts at the release, and bStopRequest would end its wait at once:
    // the move would run with nobody waiting on it.
    if (m_hold && !m_hold->bContinuous)
        m_hold.reset();
    // The controller decelerates after the stop line: the refresh that follows tells whether
    // the display goes on refreshing until the axis stands.
    m_bSettling = true;
    return actions;
}

PanelDrive::Actions PanelDrive::Refreshed(bool bInOperation)
{
    ++m_iRefreshes;
    Actions actions;
    if (!m_bSettling)
        return actions;
    m_bSettling = bInOperation;
    if (!bInOperation)
        SetTimer(actions, 0);
    else if (m_iTimerMs == 0)
        SetTimer(actions, kHoldPeriodMs);
    return actions;
}

bool PanelDrive::RefreshDue(uint64_t iRefreshesAtTick) const
{
    return m_iRefreshes == iRefreshesAtTick && m_iTimerMs != 0;
}

PanelDrive::Actions PanelDrive::LinkClosing()
{
    Actions actions;
    if (std::exchange(m_bSettling, false))
        SetTimer(actions, 0);
    if (m_iDriveDevice != 0)
        SetDrive(actions, 0);
    return actions;
}

PanelDrive::CloseAnswer PanelDrive::CloseRequest()
{
    if (bMoving)
        return CloseAnswer::Refuse;
    if (m_iHandlers > 0) {
        m_bCloseDeferred = true;
        return CloseAnswer::Defer;
    }
    return CloseAnswer::Accept;
}

PanelDrive::Actions PanelDrive::Signal()
{
    Actions actions = ReleaseLost();
    // A hold whose end waits for a handler that is still running stops now all the same.
    if (bMoving || m_iDriveDevice != 0)
        actions.bStop = true;
    return actions;
}

bool PanelDrive::DisplayLost()
{
    return std::exchange(m_iDriveDevice, int16_t{0}) != 0;
}

PanelDrive::State PanelDrive::Current() const
{
    if (m_bAwaiting)
        return State::Awaiting;
    return m_hold ? State::Holding : State::Idle;
}

bool PanelDrive::Settling() const
{
    return m_bSettling;
}

int PanelDrive::HeldMove() const
{
    return m_hold ? m_hold->iMove : -1;
}

int16_t PanelDrive::DriveDevice() const
{
    return m_iDriveDevice;
}

int PanelDrive::TimerMs() const
{
    return m_iTimerMs;
}

uint64_t PanelDrive::Refreshes() const
{
    return m_iRefreshes;
}

bool PanelDrive::IsMoving() const
{
    return bMoving;
}

bool PanelDrive::IsStopRequested() const
{
    return bStopRequest;
}

PanelDrive::Actions PanelDrive::EndHold()
{
    if (!m_hold)
        return {};
    Actions actions;
    // A continuous drive must not go on with nobody holding the button; in step and origin
    // modes the move would only start at the release, so nothing starts.
    actions.bStop = m_hold->bContinuous;
    m_hold.reset();
    return actions;
}

void PanelDrive::SetTimer(Actions &actions, int iMilliseconds)
{
    m_iTimerMs = iMilliseconds;
    actions.iTimerMs = iMilliseconds;
}

void PanelDrive::SetDrive(Actions &actions, int16_t iDevice)
{
    m_iDriveDevice = iDevice;
    actions.bDriving = iDevice != 0;
}
