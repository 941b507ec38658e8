#include "DeviceAxis.h"

#include "AxisError.h"
#include "PlainText.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

using Velk::DriveField;
using Velk::DriveSettings;
using Velk::NumberText;

namespace {

AxisError OutOfRange(const std::string &strText)
{
    return AxisError("VelkAxis_OutOfRange", "Refused: " + strText);
}

} // namespace

DeviceAxis::DeviceAxis(std::shared_ptr<Velk::StageLink> pLink, Clock &clock, int iAxis, bool bReadOnly,
                       double dStepPerUnit)
    : m_axis(std::move(pLink), clock, iAxis), m_bReadOnly(bReadOnly), m_dStepPerUnit(dStepPerUnit)
{
}

DeviceAxis::~DeviceAxis()
{
    m_axis.EndWatch();
    m_axis.StopIfMoving();
}

Velk::StageAxis &DeviceAxis::Stage()
{
    return m_axis;
}

int32_t DeviceAxis::ReadDial()
{
    return m_axis.ReadPosition();
}

void DeviceAxis::RefuseIfReadOnly() const
{
    if (m_bReadOnly)
        throw AxisError("VelkAxis_ReadOnly", "Refused: this device is read-only (property ReadOnly), it may not move, "
                                             "preset or set up the axis, nor change its simulation.");
}

int32_t DeviceAxis::DialTarget(double dPosition) const
{
    const double dSteps = dPosition * StepPerUnit();
    constexpr double dLow = std::numeric_limits<int32_t>::min();
    constexpr double dHigh = std::numeric_limits<int32_t>::max();
    if (!(dSteps >= dLow - 0.5 && dSteps < dHigh + 0.5))
        throw OutOfRange("position " + NumberText(dPosition) + " is " + NumberText(dSteps)
                         + " pulses, beyond the controller's 32-bit counter.");
    return static_cast<int32_t>(std::llround(dSteps));
}

DriveSettings DeviceAxis::Settings() const
{
    const std::lock_guard lock(m_mtxSettings);
    return m_settings;
}

bool DeviceAxis::MoveTo(double dPosition)
{
    RefuseIfReadOnly();
    return m_axis.MoveTo(DialTarget(dPosition), Settings());
}

bool DeviceAxis::MoveBy(double dDistance)
{
    RefuseIfReadOnly();
    return m_axis.MoveBy(dDistance * StepPerUnit(), Settings(), Velk::StageAxis::CounterGuard::On);
}

bool DeviceAxis::Home()
{
    RefuseIfReadOnly();
    return m_axis.Home(Settings());
}

bool DeviceAxis::Jog(int iDirection)
{
    RefuseIfReadOnly();
    return m_axis.Jog(iDirection, Settings());
}

void DeviceAxis::DefinePosition(double dPosition)
{
    RefuseIfReadOnly();
    m_axis.Preset(DialTarget(dPosition), true);
}

double DeviceAxis::StepPerUnit() const
{
    const std::lock_guard lock(m_mtxSettings);
    return m_dStepPerUnit;
}

void DeviceAxis::SetStepPerUnit(double dValue)
{
    RefuseIfReadOnly();
    if (!std::isfinite(dValue) || dValue == 0.0)
        throw OutOfRange("Step_per_unit must be a finite number other than 0.");
    if (!m_axis.WhileStanding([&] {
            const std::lock_guard lock(m_mtxSettings);
            m_dStepPerUnit = dValue;
        }))
        throw AxisError("VelkAxis_Moving", "Refused: Step_per_unit cannot change while the axis is moving.");
}

// Whole numbers only, within the field's bounds: the controller takes its speed fields as typed digits.
void DeviceAxis::SetSetting(int DriveSettings::*pSetting, double dValue, DriveField eField, const char *strName)
{
    RefuseIfReadOnly();
    const Velk::FieldRule &rule = Velk::RuleOf(eField);
    if (!(dValue >= rule.lLow && dValue <= rule.lHigh) || dValue != std::floor(dValue))
        throw OutOfRange(std::string(strName) + " must be a whole number from " + std::to_string(rule.lLow) + " to "
                         + std::to_string(rule.lHigh) + ".");
    const std::lock_guard lock(m_mtxSettings);
    m_settings.*pSetting = static_cast<int>(dValue);
}

int DeviceAxis::Velocity() const
{
    return Settings().iDrivingSpeed;
}

void DeviceAxis::SetVelocity(double dValue)
{
    SetSetting(&DriveSettings::iDrivingSpeed, dValue, DriveField::DrivingSpeed, "Velocity");
}

int DeviceAxis::Rate() const
{
    return Settings().iRate;
}

void DeviceAxis::SetRate(double dValue)
{
    SetSetting(&DriveSettings::iRate, dValue, DriveField::Rate, "Acceleration and Deceleration");
}

int DeviceAxis::BaseRate() const
{
    return Settings().iInitialSpeed;
}

void DeviceAxis::SetBaseRate(double dValue)
{
    SetSetting(&DriveSettings::iInitialSpeed, dValue, DriveField::InitialSpeed, "Base_rate");
}
