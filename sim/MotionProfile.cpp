/*
 * Plans a move as a list of constant-acceleration segments and answers later questions from that
 * plan alone. Plan lays out the ramps and the run, and SetEnd cuts them at the limit and works out
 * the duration. StopAt keeps the segments begun so far, adds a ramp down and goes through SetEnd
 * again. SampleAt evaluates the segment that covers a given time. The segments must stay in time
 * order, because the lookups walk them from the start.
 */
#include "MotionProfile.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace MotionProfile {

namespace {
// A distance a hair short of a whole pulse, as floating point leaves it, counts as that pulse.
constexpr double kEpsilon = 1e-6;

// 99.9999999 counts as 100 pulses, while 99.5 counts as 99.
int64_t WholePulses(double dDistance)
{
    return static_cast<int64_t>(std::floor(dDistance + kEpsilon));
}

// Time within a segment at which it has covered dDelta more pulses, if it does.
std::optional<double> TimeToReach(double dSpeed, double dAcceleration, double dDelta)
{
    if (dDelta <= 0.0)
        return 0.0;
    // Solves d = v*t + a*t*t/2 in the form 2d / (v + sqrt(v*v + 2*a*d)), which also works without
    // acceleration, where it becomes d / v. A negative value under the root means that a slowing
    // segment comes to rest before it gets that far.
    const double dRoot = dSpeed * dSpeed + 2.0 * dAcceleration * dDelta;
    if (dRoot < 0.0)
        return std::nullopt;
    const double dDenominator = dSpeed + std::sqrt(dRoot);
    if (dDenominator <= 0.0)
        return std::nullopt;
    return 2.0 * dDelta / dDenominator;
}

// Cuts the plan where it reaches the limit, then sets its duration.
void SetEnd(Profile &profile)
{
    // A target exactly on the limit also ends as Limit.
    if (profile.dEndDistance >= profile.dLimitDistance) {
        std::vector<Segment> aKept;
        for (Segment segment : profile.aSegments) {
            const double dDelta = profile.dLimitDistance - segment.dDistance;
            const std::optional<double> dReach = TimeToReach(segment.dSpeed, segment.dAcceleration, dDelta);
            // The limit falls inside this segment, so it is shortened and the later ones are
            // dropped. With a limit distance of 0 the first segment shrinks to no length and the
            // move lasts 0 microseconds.
            if (dReach && *dReach <= segment.dDuration) {
                segment.dDuration = *dReach;
                aKept.push_back(segment);
                break;
            }
            aKept.push_back(segment);
        }
        profile.aSegments = aKept;
        profile.dEndDistance = profile.dLimitDistance;
        profile.eEnd = End::Limit;
    }
    const double dDuration =
        profile.aSegments.empty() ? 0.0 : profile.aSegments.back().dStart + profile.aSegments.back().dDuration;
    profile.iDuration = std::llround(dDuration * 1e6);
}
} // namespace

Profile Plan(const Request &request)
{
    Profile profile;
    profile.dLimitDistance = static_cast<double>(std::max<int64_t>(request.iToLimit, 0));
    profile.dEndDistance = static_cast<double>(request.iDistance);

    const double dDistance = static_cast<double>(request.iDistance);
    const double dLow = request.iInitialSpeed;
    const double dHigh = request.iDrivingSpeed;
    profile.dInitialSpeed = dLow;
    // R is in ms per 1000 pps, so R = 200 gives 1e6 / 200 = 5000 pulses per second squared. Zero
    // marks a move without ramps and keeps the division away from R = 0.
    profile.dAcceleration = (request.iRate == 0 || dHigh <= dLow) ? 0.0 : 1e6 / request.iRate;
    if (request.iDistance > 0) {
        if (profile.dAcceleration == 0.0) {
            profile.aSegments.push_back({0.0, dDistance / dHigh, 0.0, dHigh, 0.0});
        } else {
            const double dAcceleration = profile.dAcceleration;
            // With L = 100, F = 1000 and an acceleration of 5000 one ramp takes (1000000 - 10000)
            // / 10000 = 99 pulses, so a move needs 198 to reach F. At exactly 198 the run has no
            // length and is left out.
            const double dRamp = (dHigh * dHigh - dLow * dLow) / (2.0 * dAcceleration);
            if (2.0 * dRamp <= dDistance) {
                const double dRampTime = (dHigh - dLow) / dAcceleration;
                const double dRunTime = (dDistance - 2.0 * dRamp) / dHigh;
                profile.aSegments.push_back({0.0, dRampTime, 0.0, dLow, dAcceleration});
                if (dRunTime > 0.0)
                    profile.aSegments.push_back({dRampTime, dRunTime, dRamp, dHigh, 0.0});
                profile.aSegments.push_back(
                    {dRampTime + dRunTime, dRampTime, dDistance - dRamp, dHigh, -dAcceleration});
            } else {
                // Too short to reach F: ramp up to the peak and straight down.
                const double dPeak = std::sqrt(dLow * dLow + dAcceleration * dDistance);
                // The peak lies at half the distance, so both ramps last equally long. For 100
                // pulses from L = 100 at 5000 the peak is about 714 pps and each ramp takes about
                // 0.123 s.
                const double dRampTime = (dPeak - dLow) / dAcceleration;
                profile.aSegments.push_back({0.0, dRampTime, 0.0, dLow, dAcceleration});
                profile.aSegments.push_back({dRampTime, dRampTime, dDistance / 2.0, dPeak, -dAcceleration});
            }
        }
    }
    SetEnd(profile);
    return profile;
}

Sample SampleAt(const Profile &profile, int64_t iElapsed)
{
    Sample sample;
    const int64_t iFinal = FinalPulses(profile);
    // An ended plan keeps the sample's default speed of zero and its Stopped state.
    if (Ended(profile, iElapsed) || profile.aSegments.empty()) {
        sample.iPulses = iFinal;
        return sample;
    }
    const double dTime = static_cast<double>(std::max<int64_t>(iElapsed, 0)) / 1e6;
    const Segment *pSegment = &profile.aSegments.front();
    // The last segment already begun wins, so a time on a boundary belongs to the later one.
    for (const Segment &segment : profile.aSegments) {
        if (dTime >= segment.dStart)
            pSegment = &segment;
    }
    const double dIn = std::min(dTime - pSegment->dStart, pSegment->dDuration);
    const double dDistance = pSegment->dDistance + pSegment->dSpeed * dIn + 0.5 * pSegment->dAcceleration * dIn * dIn;
    // Keeps rounding from showing more pulses than the move ends with.
    sample.iPulses = std::clamp<int64_t>(WholePulses(dDistance), 0, iFinal);
    sample.dSpeed = pSegment->dSpeed + pSegment->dAcceleration * dIn;
    sample.eState = pSegment->dAcceleration > 0.0   ? AxisState::Accelerating
                    : pSegment->dAcceleration < 0.0 ? AxisState::Decelerating
                                                    : AxisState::Running;
    return sample;
}

Profile StopAt(const Profile &profile, int64_t iElapsed)
{
    const double dTime = static_cast<double>(iElapsed) / 1e6;

    std::vector<Segment> aKept;
    for (const Segment &segment : profile.aSegments) {
        if (segment.dStart > dTime)
            break;
        aKept.push_back(segment);
    }
    // True for a time before the start and for a plan without segments: there is nothing to stop.
    if (aKept.empty())
        return profile;
    Segment &current = aKept.back();
    if (current.dAcceleration < 0.0)
        return profile; // already ramping down to its end
    const double dIn = std::min(dTime - current.dStart, current.dDuration);
    const double dSpeed = current.dSpeed + current.dAcceleration * dIn;
    const double dDistance = current.dDistance + current.dSpeed * dIn + 0.5 * current.dAcceleration * dIn * dIn;
    current.dDuration = dIn;
    const double dStopTime = current.dStart + dIn;

    const double dLow = profile.dInitialSpeed;
    const double dAcceleration = profile.dAcceleration;
    double dEnd = dDistance;
    // From 1000 pps down to L = 100 at 5000 the ramp adds 0.18 s and 99 pulses. At L or below, or
    // without a ramp, the move ends where it is.
    if (dAcceleration > 0.0 && dSpeed > dLow) {
        aKept.push_back({dStopTime, (dSpeed - dLow) / dAcceleration, dDistance, dSpeed, -dAcceleration});
        dEnd = dDistance + (dSpeed * dSpeed - dLow * dLow) / (2.0 * dAcceleration);
    }
    Profile stopped = profile;
    stopped.aSegments = aKept;
    // If the old plan ended on the limit, this cap lets the ramp's end equal the limit at most,
    // and SetEnd then cuts the ramp there.
    stopped.dEndDistance = std::min(dEnd, profile.dEndDistance);
    stopped.eEnd = End::Stopped;
    SetEnd(stopped);
    return stopped;
}

bool Ended(const Profile &profile, int64_t iElapsed)
{
    return iElapsed >= profile.iDuration;
}

int64_t FinalPulses(const Profile &profile)
{
    return WholePulses(profile.dEndDistance);
}

} // namespace MotionProfile
