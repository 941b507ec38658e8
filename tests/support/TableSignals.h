#pragma once

#include <span>

// The signals that a program which can move the stage is sent in the tests, each during a hold
// or a move and during a wait or a jog: every one whose default action would end or stop the
// program with the stage driving, of each kind a terminal, a shell, the kernel or a crash sends.
std::span<const int> TableSignals();
