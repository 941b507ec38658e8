#pragma once

#include <cstdint>
#include <optional>

// The panel's drive, in one place and without a widget, a timer or a link: the window tells it
// what happened and carries out what it answers.
//
//   state      entered                                  left
//   Idle       start; the end of a hold; a wait's end   a press on a move button; a move awaited
//   Holding    a press on a move button                 its release, or its release lost; STOP in
//                                                       step and origin modes
//   Awaiting   a step or origin move sent               the end of its wait
//   settling   a stop line; a wait's end                a refresh that reads the axis standing, a
//                                                       press, the link closing
//
// Settling lies beside the other three: STOP given from the keyboard during a continuous hold
// leaves the button held while the display settles, and STOP during a wait settles until the
// wait ends.
// A hold's release is lost when a popup opens, a list or the drive mode changes, the panel
// loses the activation, hides or closes, the pointer leaves the window, a signal comes, a tick
// finds the mouse button up or its grab taken, or the held button is pressed again; a lost
// continuous hold runs STOP.
//
// The press and release handlers run nested event loops (a wait, a field's message box), so what
// comes meanwhile waits for the outermost of them to return: a lost release first, so that the
// stop line goes out before a close deferred with it takes the link offline.
class PanelDrive
{
public:
    static constexpr int kHoldPeriodMs = 50;
    static constexpr int kAwaitPeriodMs = 200;

    enum class State { Idle, Holding, Awaiting };

    // What the window does after an event, in this order. An answer that runs STOP carries
    // nothing more but a close: STOP's own answer sets the link's flag and the timer.
    struct Actions
    {
        bool bStop = false;           // run STOP, whose line goes out on the drive's link first
        std::optional<bool> bDriving; // whether a drive may run on the link, for a crash's stop line
        std::optional<bool> bLocked;  // lock the controls for a wait, or unlock them
        std::optional<int> iTimerMs;  // 0 stops the refresh timer; a period starts it anew
        bool bClose = false;          // the close that waited for the handlers
    };

    // What a mouse press on a move button comes to. Again: the held button was pressed again
    // (its release went elsewhere) or the other one was, which ends the hold first.
    enum class PressKind { Ignored, New, Again };

    enum class CloseAnswer { Accept, Refuse, Defer };

    // ---- The move buttons; iButton is the mouse button's bit -----------------------------

    // Another mouse button during a hold, and a double click after the press it follows, start
    // nothing.
    PressKind MousePress(int iMove, int iButton, bool bDoubleClick) const;
    // Ends the hold that a press of kind Again replaces, at once.
    Actions PressAgain();
    // The hold starts with the mode of the press, and the press handler runs until HandlerEnded.
    Actions Press(int iMove, int iButton, bool bContinuous);
    // Whether the release ends the hold; the release handler then runs until HandlerEnded.
    bool Release(int iMove, int iButton);
    Actions HandlerEnded();
    // The hold's release goes elsewhere or will not come.
    Actions ReleaseLost();
    // A tick asks the pointer: the held mouse button up counts as its release lost. A grab that
    // another widget holds counts as every button up.
    Actions PointerAtTick(int iButtonsDown);

    // ---- The handlers' steps --------------------------------------------------------------

    void ClearStopRequest();
    // A continuous drive went out on iDevice (0: none is open).
    Actions DriveSent(int16_t iDevice);
    // A step or origin move went out on iDevice and its wait begins.
    Actions AwaitMove(int16_t iDevice);
    // The wait has ended; a drive whose stop line did not go out still counts as running.
    Actions MoveEnded();
    // STOP ran; bLineSent when its line went out, which alone ends the drive.
    Actions Stop(bool bLineSent);
    // A refresh read the axis in operation or not.
    Actions Refreshed(bool bInOperation);
    // Whether a tick, given the count of refreshes when it began, still refreshes: no refresh
    // ran meanwhile and the timer still runs.
    bool RefreshDue(uint64_t iRefreshesAtTick) const;
    // The link closes, for another board or address or the window's close.
    Actions LinkClosing();

    // ---- From outside the panel -------------------------------------------------------------

    CloseAnswer CloseRequest();
    // A signal's close or suspend: the hold ends, and a wait or a drive still running stops.
    Actions Signal();
    // The process ends under the panel: whether the stop line goes out before the link closes.
    bool DisplayLost();

    State Current() const;
    bool Settling() const;
    // The move button held, -1 for none.
    int HeldMove() const;
    int16_t DriveDevice() const;
    int TimerMs() const;
    uint64_t Refreshes() const;
    bool IsMoving() const;
    bool IsStopRequested() const;

private:
    struct Hold
    {
        int iMove;
        int iButton;
        bool bContinuous;
    };

    Actions EndHold();
    void SetTimer(Actions &actions, int iMilliseconds);
    void SetDrive(Actions &actions, int16_t iDevice);

    // The window state of the move handlers: bMoving while a step or origin move is awaited and
    // not stopped, which keeps the window from closing; bStopRequest once STOP ends a wait.
    bool bMoving = false;
    bool bStopRequest = false;

    std::optional<Hold> m_hold;
    bool m_bAwaiting = false;
    bool m_bSettling = false;
    int16_t m_iDriveDevice = 0;
    int m_iTimerMs = 0;
    uint64_t m_iRefreshes = 0;
    int m_iHandlers = 0;
    bool m_bReleaseLost = false;
    bool m_bCloseDeferred = false;
};
