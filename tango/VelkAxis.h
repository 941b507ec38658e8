#pragma once

#include <tango.h>

#include <memory>
#include <string>

class AxisControl;
struct AxisSample;

// One axis of the stage controller as a Tango device, with the attributes, commands and
// states that Tango motor clients expect. Every read asks the controller; change events
// of Position, DialPosition and State are pushed while a move runs and when it ends.
class VelkAxis final : public Tango::Device_5Impl
{
public:
    VelkAxis(Tango::DeviceClass *pClass, const std::string &strName);
    ~VelkAxis() override;

    void init_device() override;
    void delete_device() override;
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
    struct Properties
    {
        Tango::DevShort iBoardNumber = 0;
        Tango::DevShort iAddress = 7;
        Tango::DevShort iAxis = 1;
        Tango::DevBoolean bSimulated = false;
        Tango::DevDouble dStepPerUnit = 1.0;
        Tango::DevBoolean bReadOnly = false;
    };

    Properties ReadProperties();
    AxisControl &Axis();
    void OnSample(const AxisSample &sample, bool bEnded);
    void PushMoveStart();
    void AddSimulationAttributes();

    std::unique_ptr<AxisControl> m_pAxis;
    std::string m_strPropertyFault; // why the properties name no axis; empty when they do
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
