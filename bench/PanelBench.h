#pragma once

#include <cstdint>
#include <vector>

// The figures measured on the panel in this process, on the wall clock, each beside its floor:
// the same bus work done by a plain Qt timer or loop with no panel.

struct CadenceRun
{
    std::vector<double> aIntervalsMs; // between consecutive ticks of the drive
    double dLongestEventGapMs = 0.0;  // longest wait of a posted event to be handled
    int iIntervalsWithoutEvents = 0;  // intervals between ticks in which no posted event was handled
    int iTicksAfterStop = 0;          // ticks after the refresh that saw the stage standing
};

// A continuous drive of iDriveMs on a bus whose every call takes iCallLatencyUs. With bProbe an
// event posted again and again runs beside it, to see whether the window goes on handling events.
CadenceRun PanelCadence(int64_t iCallLatencyUs, int iDriveMs, bool bProbe);
// A plain 50 ms precise timer making the four library calls of a refresh on the same bus.
CadenceRun FloorCadence(int64_t iCallLatencyUs, int iDriveMs, bool bProbe);

// Milliseconds from the release of the move button to the stop line reaching the controller,
// over iDrives continuous drives on a bus whose every call takes iCallLatencyUs. The release
// comes from another thread at a moment of the refresh cycle drawn from iSeed, as the window
// system's would; with bSilent the controller stops answering once each drive has begun.
std::vector<double> PanelReleaseLatencies(int64_t iCallLatencyUs, int iDrives, bool bSilent, uint32_t iSeed);
// Milliseconds from the release to a plain widget's handler, released the same way.
std::vector<double> FloorReleaseLatencies(int iReleases);

struct WaitLoad
{
    double dCpuPercent = 0.0; // of one core
    double dCallsPerSecond = 0.0;
};

// A step move of iMoveMs awaited by the panel, on a bus with no call latency.
WaitLoad PanelWaitLoad(int iMoveMs);
// The same move awaited by a plain loop of event processing, SRQ test and poll.
WaitLoad FloorWaitLoad(int iMoveMs);

// Microseconds from the end of each of iMoves step moves, when the controller raises SRQ, to
// the moment ControlEnable(True) has enabled its last control.
std::vector<double> PanelSrqLatencies(int iMoves);
// The same moves sent by a plain loop that handles events, tests SRQ and serial-polls, as the
// wait does, and stops at the poll that shows the end.
std::vector<double> FloorSrqLatencies(int iMoves);

struct IdleRun
{
    double dTimerEventsPerSecond = 0.0; // every timer event in the process, the refresh timer's included
    double dRefreshTicksPerSecond = 0.0;
    double dCpuMsPerSecond = 0.0;
};

// The panel shown with nothing moving, for iMs.
IdleRun PanelIdle(int iMs);
// An empty window of the panel's size and flags, for iMs.
IdleRun FloorIdle(int iMs);
