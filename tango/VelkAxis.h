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

    std::unique_ptr<AxisControl> pAxis;
    std::string strPropertyFault; // why the properties name no axis; empty when they do
    std::string strStatus;
    Tango::DevState eLastPushedState = Tango::UNKNOWN; // under the device's monitor
    bool bSimulationAttributes = false;

    // Tango sends these after the read member has returned.
    Tango::DevDouble dPosition = 0.0;
    Tango::DevDouble dDialPosition = 0.0;
    Tango::DevDouble dStepPerUnit = 1.0;
    Tango::DevDouble dVelocity = 0.0;
    Tango::DevDouble dAcceleration = 0.0;
    Tango::DevDouble dBaseRate = 0.0;
    Tango::DevBoolean aLimitSwitches[3] = {false, false, false};
    Tango::DevString strSimulatedFault = nullptr;
    std::string strSimulatedFaultText;
    Tango::DevLong64 aSimulatedLimits[2] = {0, 0};
};
