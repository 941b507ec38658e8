/*
 * Checks the arithmetic of a single move without a device or a clock: a request is planned into a
 * profile, which is then asked for its end and for samples at given microseconds. One table covers
 * how moves end, a second the shape of one trapezoid, and a third what a stop line makes of a
 * planned profile. The expected values were worked out from speed, slope and distance, so they
 * depend on positions being cut down to whole pulses.
 */
#include "MotionProfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using MotionProfile::End;
using MotionProfile::Request;

// L100 R200 F1000: 5000 pps per second, ramps of 0.18 s over 99 pulses.
constexpr Request kTrapezoid{
    .iInitialSpeed = 100, .iRate = 200, .iDrivingSpeed = 1000, .iDistance = 1000, .iToLimit = 100000};

// Both distances are plain integers, so naming them at the call keeps them from being swapped.
struct Travel
{
    int64_t iDistance = 0;
    int64_t iToLimit = 0;
};

Request With(Request request, Travel travel)
{
    request.iDistance = travel.iDistance;
    request.iToLimit = travel.iToLimit;
    return request;
}

struct PlanCase
{
    const char *strName = nullptr;
    Request request;
    // In microseconds from the start of the move.
    int64_t iDuration = 0;
    int64_t iFinal = 0;
    End eEnd = End::Target;
};

// The trapezoid spends 2 * 0.18 s on 198 ramp pulses and 0.802 s on the other 802, 1.162 s in all.
// With 100 pulses the ramps meet after 50, at sqrt(100^2 + 2 * 5000 * 50) = 714.1 pps, which takes
// 122829 us a side. A limit exactly at the target counts as the limit. Rows in plain braces give
// L, R, F, distance and distance to the limit.
const PlanCase kPlanCases[] = {
    {"trapezoid", kTrapezoid, 1162000, 1000, End::Target},
    {"too short to reach F", With(kTrapezoid, {.iDistance = 100, .iToLimit = 100000}), 245657, 100, End::Target},
    {"no ramp", {100, 0, 1000, 500, 100000}, 500000, 500, End::Target},
    {"F not above L", {500, 200, 200, 100, 100000}, 500000, 100, End::Target},
    {"from standstill", {0, 100, 1000, 1000, 100000}, 1100000, 1000, End::Target},
    {"nothing to go", With(kTrapezoid, {.iDistance = 0, .iToLimit = 100000}), 0, 0, End::Target},
    {"standing on the limit", With(kTrapezoid, {.iDistance = 1000, .iToLimit = 0}), 0, 0, End::Limit},
    {"beyond the limit", With(kTrapezoid, {.iDistance = 1000, .iToLimit = -5}), 0, 0, End::Limit},
    {"limit while ramping up", With(kTrapezoid, {.iDistance = 1000, .iToLimit = 50}), 122829, 50, End::Limit},
    {"limit while running", {100, 0, 16000, 8000000, 100000}, 6250000, 100000, End::Limit},
    {"limit while ramping down", With(kTrapezoid, {.iDistance = 1000, .iToLimit = 990}), 1115668, 990, End::Limit},
    {"limit exactly at the target", With(kTrapezoid, {.iDistance = 1000, .iToLimit = 1000}), 1162000, 1000, End::Limit},
};

TEST(MotionProfile, PlansEndOnTheTargetOrTheLimit)
{
    for (const PlanCase &c : kPlanCases) {
        SCOPED_TRACE(c.strName);
        const MotionProfile::Profile profile = MotionProfile::Plan(c.request);
        EXPECT_EQ(profile.iDuration, c.iDuration);
        EXPECT_EQ(MotionProfile::FinalPulses(profile), c.iFinal);
        EXPECT_EQ(profile.eEnd, c.eEnd);
        // A move with no duration has no microsecond before its end, so the check is skipped for
        // it.
        EXPECT_FALSE(c.iDuration > 0 && MotionProfile::Ended(profile, c.iDuration - 1));
        EXPECT_TRUE(MotionProfile::Ended(profile, c.iDuration));

        // At the end the speed is exactly zero, not the initial speed at which the ramp arrives.
        const MotionProfile::Sample last = MotionProfile::SampleAt(profile, c.iDuration);
        EXPECT_EQ(last.iPulses, c.iFinal);
        EXPECT_EQ(last.dSpeed, 0.0);
        EXPECT_EQ(last.eState, AxisState::Stopped);
    }
}

struct SampleCase
{
    int64_t iElapsed;
    int64_t iPulses;
    double dSpeed;
    AxisState eState;
};

TEST(MotionProfile, SamplesFollowTheTrapezoid)
{
    // At 1100000 us there are 0.062 s left, so the speed is 100 + 5000 * 0.062 = 410 pps and 15.81
    // pulses remain: 984.19 is shown as 984. One microsecond before the end the count is still
    // 999.
    const SampleCase aCases[] = {
        {0, 0, 100.0, AxisState::Accelerating},
        {90000, 29, 550.0, AxisState::Accelerating}, // 100 * 0.09 + 2500 * 0.09^2 = 29.25
        {180000, 99, 1000.0, AxisState::Running},
        {500000, 419, 1000.0, AxisState::Running},
        {1100000, 984, 410.0, AxisState::Decelerating},
        {1161999, 999, 100.005, AxisState::Decelerating},
        {1162000, 1000, 0.0, AxisState::Stopped},
        {60000000, 1000, 0.0, AxisState::Stopped},
    };
    const MotionProfile::Profile profile = MotionProfile::Plan(kTrapezoid);
    for (const SampleCase &c : aCases) {
        SCOPED_TRACE(c.iElapsed);
        const MotionProfile::Sample sample = MotionProfile::SampleAt(profile, c.iElapsed);
        EXPECT_EQ(sample.iPulses, c.iPulses);
        EXPECT_NEAR(sample.dSpeed, c.dSpeed, 1e-6);
        EXPECT_EQ(sample.eState, c.eState);
    }
}

struct StopCase
{
    const char *strName = nullptr;
    Request request;
    int64_t iStop = 0;
    int64_t iDuration = 0;
    int64_t iFinal = 0;
    End eEnd = End::Target;
    std::optional<double> dSpeedAfter; // just after the stop line, while ramping down
};

const StopCase kStopCases[] = {
    // Down from 550 pps at 29.25 pulses to 100 pps in 0.09 s over 29.25 pulses.
    {"while ramping up", With(kTrapezoid, {.iDistance = 100000, .iToLimit = 100000}), 90000, 180000, 58, End::Stopped,
     550.0 - 5000.0 * 0.001},
    // Down from 1000 pps at 419 pulses in 0.18 s over 99 pulses.
    {"while running", With(kTrapezoid, {.iDistance = 100000, .iToLimit = 100000}), 500000, 680000, 518, End::Stopped,
     1000.0 - 5000.0 * 0.001},
    {"without ramp", {100, 0, 1000, 100000, 100000}, 250000, 250000, 250, End::Stopped, std::nullopt},
    {"while ramping down to the target", kTrapezoid, 1100000, 1162000, 1000, End::Target, 410.0 - 5000.0 * 0.001},
    {"ramp down cut by the limit", With(kTrapezoid, {.iDistance = 100000, .iToLimit = 500}), 500000, 612822, 500,
     End::Limit, 1000.0 - 5000.0 * 0.001},
};

TEST(MotionProfile, StopLineRampsDownFromWhereTheMoveIs)
{
    for (const StopCase &c : kStopCases) {
        SCOPED_TRACE(c.strName);
        const MotionProfile::Profile planned = MotionProfile::Plan(c.request);
        // The planned profile stays as it was, which lets the two be compared below.
        const MotionProfile::Profile stopped = MotionProfile::StopAt(planned, c.iStop);
        EXPECT_EQ(stopped.iDuration, c.iDuration);
        EXPECT_EQ(MotionProfile::FinalPulses(stopped), c.iFinal);
        EXPECT_EQ(stopped.eEnd, c.eEnd);
        // Up to the stop line nothing changes.
        const MotionProfile::Sample before = MotionProfile::SampleAt(planned, c.iStop - 1);
        const MotionProfile::Sample kept = MotionProfile::SampleAt(stopped, c.iStop - 1);
        EXPECT_EQ(kept.iPulses, before.iPulses);
        // Compared exactly, as the part before the stop line must not be reshaped.
        EXPECT_EQ(kept.dSpeed, before.dSpeed);
        if (c.dSpeedAfter) {
            // One millisecond into the ramp down, hence the 5000 * 0.001 taken off in the table.
            const MotionProfile::Sample after = MotionProfile::SampleAt(stopped, c.iStop + 1000);
            EXPECT_EQ(after.eState, AxisState::Decelerating);
            EXPECT_NEAR(after.dSpeed, *c.dSpeedAfter, 1e-6);
        }
        EXPECT_EQ(MotionProfile::SampleAt(stopped, c.iDuration).iPulses, c.iFinal);
    }
}

} // namespace
