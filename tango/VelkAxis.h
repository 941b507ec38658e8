#pragma once

#include "DeviceAxis.h"

#include <tango.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AxisProperties;

namespace Velk {
class AxisWatch;
} // namespace Velk

// One axis of the stage controller as a Tango device, with the attributes, commands and
// states that Tango motor clients expect. Every read asks the controller; change events
// of Position, DialPosition and State are pushed while a move runs and when it ends.
//
// A request costs at most one status and one position exchange, whatever it asks: the readings
// are taken in read_attr_hardware and every member of the same request answers from them.
// Position and DialPosition carry the quality ATTR_CHANGING while the axis moves, ATTR_VALID at
// rest and ATTR_INVALID when the position could not be read.
//
// Refusals: no is_*_allowed. Whether a request may run depends on the controller's status,
// read in the same bus turn that would send the drive (a state read apart from it could be
// stale by then), so the axis decides as it goes and a refusal is a DevFailed whose reason
// (VelkAxis_Moving, _Fault, _ReadOnly, _OutOfRange) and text say why; nothing that could
// move or preset the axis has been sent.
class VelkAxis final : public Tango::Device_5Impl
{
public:
    VelkAxis(Tango::DeviceClass *pClass, const std::string &strName);
    ~VelkAxis() override;

    void init_device() override;
    void delete_device() override;
    void always_executed_hook() override;
    void read_attr_hardware(std::vector<long> &aAttributes) override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;

    // Attributes
    void ReadPosition(Tango::Attribute &attr);
    void WritePosition(Tango::WAttribute &attr);
    void ReadDialPosition(Tango::Attribute &attr);
    void ReadStepPerUnit(Tango::Attribute &attr);
    void WriteStepPerUnit(Tango::WAttribute &attr);
    void ReadVelocity(Tango::Attribute &attr);
    void WriteVelocity(Tango::WAttribute &attr);
    void ReadAcceleration(Tango::Attribute &attr);
    void WriteAcceleration(Tango::WAttribute &attr);
    void WriteDeceleration(Tango::WAttribute &attr);
    void ReadBaseRate(Tango::Attribute &attr);
    void WriteBaseRate(Tango::WAttribute &attr);
    void ReadLimitSwitches(Tango::Attribute &attr);
    // Simulated stages only
    void ReadSimulatedFault(Tango::Attribute &attr);
    void WriteSimulatedFault(Tango::WAttribute &attr);
    void ReadSimulatedLimits(Tango::Attribute &attr);
    void WriteSimulatedLimits(Tango::WAttribute &attr);

    // Commands
    void Stop();
    void DefinePosition(Tango::DevDouble dValue);
    void Home();
    void MoveRelative(Tango::DevDouble dDistance);
    void JogPlus();
    void JogMinus();

private:
    // A database that Init could not read is asked again at most this often.
    static constexpr int64_t kPropertyRetryUs = 1000000;

    // The properties' fault, "" when they name an axis; throws when the database cannot be read.
    std::string ReadProperties(AxisProperties &props);
    void RetryProperties();
    void StartAxis(const AxisProperties &props);
    void NoAxis(Tango::DevState eState, const std::string &strStatus);
    // Stops the axis and ends the watch of a device that a DevRestart has replaced.
    void Retire();
    // The axis for reads and stops, which an Init's end of the watch leaves in place.
    DeviceAxis &Axis();
    // The axis for requests that move, preset or set it up: refused while an Init runs.
    DeviceAxis &AxisToChange();
    // This request's readings, taken now if read_attr_hardware took none.
    const Velk::AxisSample &RequestSample(bool bWithDial);
    void SetPosition(Tango::Attribute &attr, Tango::DevDouble &dValue);
    void OnSample(const Velk::AxisSample &sample);
    // The State event of a request that may have started a move: MOVING when its drive went out,
    // as the axis then reads, else the state read now.
    void PushMoveStart(bool bDriven);
    // Applies a memorised setting: fnApply takes the new value, fnRestore puts back the old one
    // when the database cannot store the new one, so that a client is never told of a failure that
    // took effect. strTwin: another attribute that takes the same value, or nullptr.
    void WriteMemorised(Tango::WAttribute &attr, const char *strTwin, const std::function<void(double)> &fnApply,
                        const std::function<void()> &fnRestore);
    void AddSimulationAttributes();

    std::unique_ptr<DeviceAxis> m_pAxis;
    std::unique_ptr<Velk::AxisWatch> m_pWatch;
    // What the request that runs now has read (under the device's monitor, like every request).
    std::optional<Velk::AxisSample> m_requestSample;
    bool m_bRequestWithDial = false; // its position was asked for
    // While there is no axis: FAULT with why the properties name none, or INIT.
    Tango::DevState m_eNoAxisState = Tango::INIT;
    std::string m_strNoAxisStatus;
    bool m_bPropertiesUnread = false; // the database did not answer Init
    int64_t m_iPropertyTryUs = 0;
    // delete_device has let go of the monitor for the watch's end.
    std::atomic<bool> m_bTearingDown{false};
    std::string m_strStatus;
    Tango::DevState m_eLastPushedState = Tango::UNKNOWN; // under the device's monitor
    bool m_bSimulationAttributes = false;

    // Tango sends these after the read member has returned.
    Tango::DevDouble m_dPosition = 0.0;
    Tango::DevDouble m_dDialPosition = 0.0;
    Tango::DevDouble m_dStepPerUnit = 1.0;
    Tango::DevDouble m_dVelocity = 0.0;
    Tango::DevDouble m_dAcceleration = 0.0;
    Tango::DevDouble m_dBaseRate = 0.0;
    Tango::DevBoolean m_aLimitSwitches[3] = {false, false, false};
    Tango::DevString m_strSimulatedFault = nullptr;
    std::string m_strSimulatedFaultText;
    Tango::DevLong64 m_aSimulatedLimits[2] = {0, 0};
};
