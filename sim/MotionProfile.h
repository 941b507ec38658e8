#pragma once

#include <cstdint>
#include <vector>

enum class AxisState { Stopped, Accelerating, Running, Decelerating };

// How far a move has come and how fast it goes at a given time: a ramp from the initial speed
// up to the driving speed at a constant acceleration, a run at the driving speed, the same ramp
// down. Time is microseconds since the move began, distance pulses along its direction of
// travel; where the stage stands is the controller's business.
namespace MotionProfile {

struct Request
{
    int iInitialSpeed = 0; // L, pulses per second
    int iRate = 0;         // R, ms per 1000 pps; 0 = no ramp
    int iDrivingSpeed = 0; // F, pulses per second
    int64_t iDistance = 0; // pulses asked for
    int64_t iToLimit = 0;  // pulses to the limit ahead; 0 or less stands on it
};

// A stretch at constant acceleration.
struct Segment
{
    double dStart = 0.0; // seconds from the move's start
    double dDuration = 0.0;
    double dDistance = 0.0; // pulses covered at its start
    double dSpeed = 0.0;    // at its start
    double dAcceleration = 0.0;
};

enum class End { Target, Stopped, Limit };

struct Profile
{
    double dInitialSpeed = 0.0;
    double dAcceleration = 0.0; // 0 = no ramp
    double dLimitDistance = 0.0;
    std::vector<Segment> aSegments;
    double dEndDistance = 0.0;
    int64_t iDuration = 0; // microseconds until it stands
    End eEnd = End::Target;
};

struct Sample
{
    int64_t iPulses = 0; // whole pulses covered
    double dSpeed = 0.0;
    AxisState eState = AxisState::Stopped;
};

// When F is not above L, or R is 0, the move runs at F throughout and stops at once; a move too
// short to reach F ramps up to its peak and straight down. It ends on the limit when that comes
// first.
Profile Plan(const Request &request);
Sample SampleAt(const Profile &profile, int64_t iElapsed);
// The stop line at iElapsed: the move ramps down to L from where it is, or stops at once
// without a ramp; one already ramping down to its end goes on as planned.
Profile StopAt(const Profile &profile, int64_t iElapsed);
bool Ended(const Profile &profile, int64_t iElapsed);
// Whole pulses covered when it has ended.
int64_t FinalPulses(const Profile &profile);

} // namespace MotionProfile
