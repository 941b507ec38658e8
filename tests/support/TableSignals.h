#pragma once

#include <span>
#include <string>

// The signals that a program which can move the stage is sent in the tests, each during a hold
// or a move and during a wait or a jog: every one whose default action would end or stop the
// program with the stage driving, of each kind a terminal, a shell, the kernel or a crash sends,
// and the last real-time one.
std::span<const int> TableSignals();

// The signal's name without SIG, as a test shows it: TERM, RTMAX, RTMIN+3.
std::string SignalName(int iSignal);
