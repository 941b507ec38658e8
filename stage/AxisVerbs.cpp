/*
 * Builds the controller lines for moving, stopping and presetting an axis and writes them through
 * the link, keeping the link's driving flag in step. What starts motion clears old service
 * requests first and then goes out through Drive, which raises the flag; a written stop lowers it
 * and a preset leaves it alone. MoveEnded judges one poll of the wait that follows.
 */
#include "AxisVerbs.h"

#include "CommandLines.h"
#include "Replies.h"

namespace Velk {

namespace {

bool Drive(GpibLink &link, std::string_view strLine)
{
    const bool bSent = link.GpibSend(strLine);
    // Raised even when the write failed, since a failure does not prove that the controller got
    // nothing.
    link.SetDriving(true);
    return bSent;
}

} // namespace

bool SendStepMove(GpibLink &link, std::string_view strAxis, const DriveSettings &settings, int64_t lDistance)
{
    link.SrqClear();
    // The sign travels apart from the amount: -250 goes out as "250" with DirectionCode(1), +250
    // as "250" with DirectionCode(0).
    return Drive(link, CommandLines::StepDrive(strAxis, std::to_string(settings.iInitialSpeed),
                                               std::to_string(settings.iRate), std::to_string(settings.iDrivingSpeed),
                                               std::to_string(lDistance > 0 ? lDistance : -lDistance),
                                               CommandLines::DirectionCode(lDistance > 0 ? 0 : 1)));
}

bool SendOriginReturn(GpibLink &link, std::string_view strAxis, const DriveSettings &settings)
{
    link.SrqClear();
    const bool bSpeeds = link.GpibSend(CommandLines::SpeedSetting(strAxis, std::to_string(settings.iInitialSpeed),
                                                                  std::to_string(settings.iRate),
                                                                  std::to_string(settings.iDrivingSpeed)));
    // Drive stands left of && so that the origin return goes out even after a failed speed line.
    return Drive(link, CommandLines::OriginReturn(strAxis)) && bSpeeds;
}

bool SendJog(GpibLink &link, std::string_view strAxis, const DriveSettings &settings, int iDirection)
{
    link.SrqClear();
    return Drive(link,
                 CommandLines::ContinuousDrive(strAxis, std::to_string(settings.iInitialSpeed),
                                               std::to_string(settings.iRate), std::to_string(settings.iDrivingSpeed),
                                               CommandLines::DirectionCode(iDirection > 0 ? 0 : 1)));
}

bool SendStop(GpibLink &link)
{
    const bool bSent = link.GpibSend(CommandLines::Stop());
    // After a failed write the axis may still run, so the flag stays up.
    if (bSent)
        link.SetDriving(false);
    return bSent;
}

bool SendPreset(GpibLink &link, std::string_view strAxis, int32_t lPosition)
{
    return link.GpibSend(CommandLines::PositionPreset(strAxis, lPosition));
}

bool MoveEnded(const ServicePoll &poll)
{
    return poll.eState == ServicePoll::State::Requested && Replies::EndOfMove(poll.iStatusByte);
}

} // namespace Velk
