/*
 * Turns failures the panel core reports into non-fatal test failures as they happen, and the text
 * of WhyNotIdle() into an assertion result.
 */
#include "PanelHarness.h"

#include "TestPanelTimer.h"

PanelHarness::PanelHarness(const PanelSetup &setup)
    : PanelCore(setup, [](const std::string &strWhat) { ADD_FAILURE() << strWhat; })
{
}

TestPanelTimer &PanelHarness::Timer() const
{
    // Null under PanelTime::Wall, so Timer() needs a setup on the test clock.
    return *TestTimer();
}

testing::AssertionResult PanelHarness::Idle() const
{
    const std::string strWhy = WhyNotIdle();
    if (strWhy.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << strWhy;
}
