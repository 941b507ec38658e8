#pragma once

#include "DriveFields.h"
#include "StageAxis.h"

#include <cstdint>
#include <memory>
#include <mutex>

class Clock;

// One axis as a VelkAxis device drives it: positions in user units (pulses over Step_per_unit),
// the drive settings its attributes set, and the ReadOnly property. Its own refusals are
// AxisErrors; the stage axis's come as Velk::AxisRefusal, which AxisError words. Requests may
// come from any thread.
class DeviceAxis
{
public:
    DeviceAxis(std::shared_ptr<Velk::StageLink> pLink, Clock &clock, int iAxis, bool bReadOnly, double dStepPerUnit);
    // Sends the stop line if a move this axis started may still run. The watch has ended.
    ~DeviceAxis();
    DeviceAxis(const DeviceAxis &) = delete;
    DeviceAxis &operator=(const DeviceAxis &) = delete;

    Velk::StageAxis &Stage();

    // The counter, in pulses.
    int32_t ReadDial();

    // Each true when a drive went out.
    bool MoveTo(double dPosition);
    bool MoveBy(double dDistance);
    bool Home();
    // True when this call started the jog, false for a renewal.
    bool Jog(int iDirection);
    void DefinePosition(double dPosition);
    // Refuses a request that would change the stage, its set-up or its simulation.
    void RefuseIfReadOnly() const;

    double StepPerUnit() const;
    void SetStepPerUnit(double dValue);
    int Velocity() const;
    void SetVelocity(double dValue);
    int Rate() const;
    void SetRate(double dValue);
    int BaseRate() const;
    void SetBaseRate(double dValue);

private:
    int32_t DialTarget(double dPosition) const;
    Velk::DriveSettings Settings() const;
    void SetSetting(int Velk::DriveSettings::*pSetting, double dValue, Velk::DriveField eField, const char *strName);

    Velk::StageAxis m_axis;
    const bool m_bReadOnly;
    mutable std::mutex m_mtxSettings;
    Velk::DriveSettings m_settings; // sent with every drive line
    double m_dStepPerUnit;
};
