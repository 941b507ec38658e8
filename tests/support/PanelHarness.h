#pragma once

#include "PanelCore.h"

#include <gtest/gtest.h>

#include <ostream>

// Test failures print texts as text.
inline void PrintTo(const QString &strText, std::ostream *pStream)
{
    *pStream << '"' << strText.toStdString() << '"';
}

// The panel core as the tests drive it: on the test clock, what goes wrong in a run fails
// the test, and the idle state is an assertion.
class PanelHarness : public PanelCore
{
public:
    explicit PanelHarness(const PanelSetup &setup = {});

    TestPanelTimer &Timer() const;
    testing::AssertionResult Idle() const;
};
