#include "VelkAxis.h"

#include "AxisAttribute.h"
#include "AxisControl.h"
#include "AxisError.h"

#include <array>
#include <cmath>
#include <string_view>

namespace {

constexpr std::array<std::pair<SimulatedFault, const char *>, 4> kFaultNames = {{
    {SimulatedFault::None, "none"},
    {SimulatedFault::Silent, "silent"},
    {SimulatedFault::Absent, "absent"},
    {SimulatedFault::NoStage, "no stage"},
}};

Tango::DevState StateOf(AxisCondition eCondition)
{
    switch (eCondition) {
    case AxisCondition::On:
        return Tango::ON;
    case AxisCondition::Moving:
        return Tango::MOVING;
    case AxisCondition::Alarm:
        return Tango::ALARM;
    case AxisCondition::Fault:
        break;
    }
    return Tango::FAULT;
}

[[noreturn]] void Refuse(const std::string &strReason, const std::string &strText, const char *strOrigin)
{
    Tango::Except::throw_exception(strReason, strText, strOrigin);
}

// Runs a request of the axis and turns its refusal into the DevFailed a client receives.
template <class TRequest>
void Request(const char *strOrigin, TRequest fnRequest)
{
    try {
        fnRequest();
    } catch (const AxisError &error) {
        Refuse(error.Reason(), error.what(), strOrigin);
    }
}

// Holds the device's serialisation monitor, as a client's request does, on the watch
// thread: the monitor knows its holder through omniORB's thread object, which a
// std::thread gets only while ensure_self lives.
class MonitorHold
{
public:
    explicit MonitorHold(Tango::TangoMonitor &monitor) : m_tangoMonitor(monitor) { m_tangoMonitor.get_monitor(); }
    ~MonitorHold() { m_tangoMonitor.rel_monitor(); }
    MonitorHold(const MonitorHold &) = delete;
    MonitorHold &operator=(const MonitorHold &) = delete;

private:
    omni_thread::ensure_self m_threadSelf;
    Tango::TangoMonitor &m_tangoMonitor;
};

} // namespace

VelkAxis::VelkAxis(Tango::DeviceClass *pClass, const std::string &strName)
    : Tango::Device_5Impl(pClass, strName.c_str())
{
    init_device();
}

VelkAxis::~VelkAxis()
{
    delete_device();
}

VelkAxis::Properties VelkAxis::ReadProperties()
{
    Properties props;
    // A name ending in /1 or /2 names its axis, so that the two devices of a start without
    // a database (-nodb -dlist lab/velk/1,lab/velk/2) drive the two axes, not one twice.
    const std::string &strName = get_name();
    const std::string strMember = strName.substr(strName.rfind('/') + 1);
    if (strMember == "2")
        props.iAxis = 2;
    // Without a database every device runs on the defaults.
    if (!Tango::Util::_UseDb)
        return props;
    Tango::DbData aData;
    for (const char *strName : {"BoardNumber", "Address", "Axis", "Simulated", "Step_per_unit", "ReadOnly"})
        aData.emplace_back(strName);
    get_db_device()->get_property(aData);
    if (!aData[0].is_empty())
        aData[0] >> props.iBoardNumber;
    if (!aData[1].is_empty())
        aData[1] >> props.iAddress;
    if (!aData[2].is_empty())
        aData[2] >> props.iAxis;
    if (!aData[3].is_empty())
        aData[3] >> props.bSimulated;
    if (!aData[4].is_empty())
        aData[4] >> props.dStepPerUnit;
    if (!aData[5].is_empty())
        aData[5] >> props.bReadOnly;
    return props;
}

void VelkAxis::init_device()
{
    const Properties props = ReadProperties();
    set_change_event("State", true, false);
    m_strPropertyFault.clear();
    if (props.iBoardNumber < 0 || props.iBoardNumber > 15)
        m_strPropertyFault = "Property BoardNumber must be from 0 to 15.";
    else if (props.iAddress < 0 || props.iAddress > 30)
        m_strPropertyFault = "Property Address must be from 0 to 30.";
    else if (props.iAxis != 1 && props.iAxis != 2)
        m_strPropertyFault = "Property Axis must be 1 or 2.";
    else if (!std::isfinite(props.dStepPerUnit) || props.dStepPerUnit == 0.0)
        m_strPropertyFault = "Property Step_per_unit must be a finite number other than 0.";
    if (!m_strPropertyFault.empty()) {
        set_state(Tango::FAULT);
        set_status(m_strPropertyFault);
        return;
    }
    auto pLink = StageLink::Shared({props.iBoardNumber, props.iAddress, static_cast<bool>(props.bSimulated)});
    m_pAxis =
        std::make_unique<AxisControl>(std::move(pLink), props.iAxis, props.bReadOnly, props.dStepPerUnit,
                                      [this](const AxisSample &sample, bool bEnded) { OnSample(sample, bEnded); });
    if (props.bSimulated)
        AddSimulationAttributes();
}

void VelkAxis::delete_device()
{
    // Stops a move it started and waits for its watch: on Init, on SIGTERM and SIGINT.
    m_pAxis.reset();
}

AxisControl &VelkAxis::Axis()
{
    if (!m_pAxis)
        Refuse("VelkAxis_Fault", m_strPropertyFault, "VelkAxis::Axis");
    return *m_pAxis;
}

Tango::DevState VelkAxis::dev_state()
{
    if (!m_pAxis) {
        m_strStatus = m_strPropertyFault;
        set_state(Tango::FAULT);
        return Tango::FAULT;
    }
    const AxisReading reading = m_pAxis->ReadStatus();
    const Tango::DevState eState = StateOf(reading.eCondition);
    m_strStatus = reading.strStatus;
    set_state(eState);
    set_status(m_strStatus);
    return eState;
}

Tango::ConstDevString VelkAxis::dev_status()
{
    dev_state();
    return m_strStatus.c_str();
}

// ---- Events -----------------------------------------------------------------------------

void VelkAxis::OnSample(const AxisSample &sample, bool bEnded)
{
    Tango::DevState eState = StateOf(sample.reading.eCondition);
    try {
        // A State event carries the device's own state, which requests set too.
        const MonitorHold hold(get_dev_monitor());
        set_state(eState);
        set_status(sample.reading.strStatus);
        if (sample.lDial) {
            Tango::DevDouble dDial = *sample.lDial;
            Tango::DevDouble dUser = dDial / sample.dStepPerUnit;
            push_change_event("Position", &dUser);
            push_change_event("DialPosition", &dDial);
        }
        if (bEnded || eState != m_eLastPushedState) {
            push_change_event("State");
            m_eLastPushedState = eState;
        }
    } catch (const Tango::DevFailed &) {
        // A request held the device past the monitor's time-out: the next sample pushes again.
    }
}

void VelkAxis::PushMoveStart()
{
    m_eLastPushedState = dev_state();
    push_change_event("State");
}

// ---- Attributes -------------------------------------------------------------------------

void VelkAxis::ReadPosition(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadPosition", [&] {
        m_dDialPosition = Axis().ReadDial();
        m_dPosition = m_dDialPosition / Axis().StepPerUnit();
    });
    attr.set_value(&m_dPosition);
}

void VelkAxis::WritePosition(Tango::WAttribute &attr)
{
    Tango::DevDouble dTarget = 0.0;
    attr.get_write_value(dTarget);
    Request("VelkAxis::WritePosition", [&] { Axis().MoveTo(dTarget); });
    PushMoveStart();
}

void VelkAxis::ReadDialPosition(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadDialPosition", [&] { m_dDialPosition = Axis().ReadDial(); });
    attr.set_value(&m_dDialPosition);
}

void VelkAxis::ReadStepPerUnit(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadStepPerUnit", [&] { m_dStepPerUnit = Axis().StepPerUnit(); });
    attr.set_value(&m_dStepPerUnit);
}

void VelkAxis::WriteStepPerUnit(Tango::WAttribute &attr)
{
    Tango::DevDouble dValue = 0.0;
    attr.get_write_value(dValue);
    Request("VelkAxis::WriteStepPerUnit", [&] { Axis().SetStepPerUnit(dValue); });
}

void VelkAxis::ReadVelocity(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadVelocity", [&] { m_dVelocity = Axis().Velocity(); });
    attr.set_value(&m_dVelocity);
}

void VelkAxis::WriteVelocity(Tango::WAttribute &attr)
{
    Tango::DevDouble dValue = 0.0;
    attr.get_write_value(dValue);
    Request("VelkAxis::WriteVelocity", [&] { Axis().SetVelocity(dValue); });
}

// Acceleration and Deceleration are the controller's one rate.
void VelkAxis::ReadAcceleration(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadAcceleration", [&] { m_dAcceleration = Axis().Rate(); });
    attr.set_value(&m_dAcceleration);
}

void VelkAxis::WriteAcceleration(Tango::WAttribute &attr)
{
    Tango::DevDouble dValue = 0.0;
    attr.get_write_value(dValue);
    Request("VelkAxis::WriteAcceleration", [&] { Axis().SetRate(dValue); });
}

void VelkAxis::ReadBaseRate(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadBaseRate", [&] { m_dBaseRate = Axis().BaseRate(); });
    attr.set_value(&m_dBaseRate);
}

void VelkAxis::WriteBaseRate(Tango::WAttribute &attr)
{
    Tango::DevDouble dValue = 0.0;
    attr.get_write_value(dValue);
    Request("VelkAxis::WriteBaseRate", [&] { Axis().SetBaseRate(dValue); });
}

void VelkAxis::ReadLimitSwitches(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadLimitSwitches", [&] {
        const AxisReading reading = Axis().ReadStatus();
        if (reading.eCondition == AxisCondition::Fault && reading.strStatus != "The stage has not been connected.")
            throw AxisError("VelkAxis_Fault", reading.strStatus);
        m_aLimitSwitches[0] = reading.switches.bHome;
        m_aLimitSwitches[1] = reading.switches.bCwLimit;
        m_aLimitSwitches[2] = reading.switches.bCcwLimit;
    });
    attr.set_value(m_aLimitSwitches, 3);
}

// ---- Simulated stage --------------------------------------------------------------------

void VelkAxis::AddSimulationAttributes()
{
    if (m_bSimulationAttributes)
        return;
    m_bSimulationAttributes = true;
    auto *pFault = new AxisAttribute<Tango::Attr>(&VelkAxis::ReadSimulatedFault, &VelkAxis::WriteSimulatedFault,
                                                  "SimulatedFault", Tango::DEV_STRING, Tango::READ_WRITE);
    Tango::UserDefaultAttrProp faultProps;
    faultProps.set_description("Simulated stage only: none, silent (the controller never answers), absent "
                               "(nothing answers at the address) or no stage (this axis's stage unplugged).");
    pFault->set_default_properties(faultProps);
    add_attribute(pFault);

    auto *pLimits =
        new AxisAttribute<Tango::SpectrumAttr>(&VelkAxis::ReadSimulatedLimits, &VelkAxis::WriteSimulatedLimits,
                                               "SimulatedLimits", Tango::DEV_LONG64, Tango::READ_WRITE, 2);
    Tango::UserDefaultAttrProp limitProps;
    limitProps.set_description("Simulated stage only: where this axis's CCW and CW limit switches are, in pulses "
                               "from the origin sensor.");
    limitProps.set_unit("pulses");
    pLimits->set_default_properties(limitProps);
    add_attribute(pLimits);
}

void VelkAxis::ReadSimulatedFault(Tango::Attribute &attr)
{
    SimulatedFault eFault = SimulatedFault::None;
    Request("VelkAxis::ReadSimulatedFault", [&] {
        const StageLink::BusLock bus = StageLink::LockBus();
        eFault = Axis().Link().Fault(bus, Axis().AxisNo());
    });
    for (const auto &[eName, strName] : kFaultNames)
        if (eName == eFault)
            m_strSimulatedFaultText = strName;
    m_strSimulatedFault = m_strSimulatedFaultText.data();
    attr.set_value(&m_strSimulatedFault);
}

void VelkAxis::WriteSimulatedFault(Tango::WAttribute &attr)
{
    Tango::DevString strValue = nullptr;
    attr.get_write_value(strValue);
    const std::string_view strWanted = strValue != nullptr ? strValue : "";
    for (const auto &fault : kFaultNames) {
        if (strWanted == fault.second) {
            Request("VelkAxis::WriteSimulatedFault", [&] {
                const StageLink::BusLock bus = StageLink::LockBus();
                Axis().Link().SetFault(bus, Axis().AxisNo(), fault.first);
            });
            return;
        }
    }
    Refuse("VelkAxis_OutOfRange", "Refused: SimulatedFault is one of none, silent, absent, no stage.",
           "VelkAxis::WriteSimulatedFault");
}

void VelkAxis::ReadSimulatedLimits(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadSimulatedLimits", [&] {
        const StageLink::BusLock bus = StageLink::LockBus();
        const auto [iCcw, iCw] = Axis().Link().Limits(bus, Axis().AxisNo());
        m_aSimulatedLimits[0] = iCcw;
        m_aSimulatedLimits[1] = iCw;
    });
    attr.set_value(m_aSimulatedLimits, 2);
}

void VelkAxis::WriteSimulatedLimits(Tango::WAttribute &attr)
{
    const Tango::DevLong64 *pValues = nullptr;
    attr.get_write_value(pValues);
    if (pValues == nullptr || attr.get_write_value_length() != 2)
        Refuse("VelkAxis_OutOfRange", "Refused: SimulatedLimits takes two values, the CCW and the CW limit.",
               "VelkAxis::WriteSimulatedLimits");
    const Tango::DevLong64 iCcw = pValues[0];
    const Tango::DevLong64 iCw = pValues[1];
    Request("VelkAxis::WriteSimulatedLimits", [&] {
        const StageLink::BusLock bus = StageLink::LockBus();
        if (!Axis().Link().SetLimits(bus, Axis().AxisNo(), iCcw, iCw))
            throw AxisError("VelkAxis_OutOfRange", "Refused: the CCW limit must lie below the CW limit, within 2^40 "
                                                   "pulses of the origin, and the axis must stand still.");
    });
}

// ---- Commands ---------------------------------------------------------------------------

void VelkAxis::Stop()
{
    Request("VelkAxis::Stop", [&] { Axis().Stop(); });
}

void VelkAxis::DefinePosition(Tango::DevDouble dValue)
{
    Request("VelkAxis::DefinePosition", [&] {
        Axis().DefinePosition(dValue);
        Tango::DevDouble dDial = Axis().ReadDial();
        Tango::DevDouble dUser = dDial / Axis().StepPerUnit();
        push_change_event("Position", &dUser);
        push_change_event("DialPosition", &dDial);
    });
}

void VelkAxis::Home()
{
    Request("VelkAxis::Home", [&] { Axis().Home(); });
    PushMoveStart();
}

void VelkAxis::MoveRelative(Tango::DevDouble dDistance)
{
    Request("VelkAxis::MoveRelative", [&] { Axis().MoveBy(dDistance); });
    PushMoveStart();
}

void VelkAxis::JogPlus()
{
    bool bStarted = false;
    Request("VelkAxis::JogPlus", [&] { bStarted = Axis().Jog(1); });
    if (bStarted)
        PushMoveStart();
}

void VelkAxis::JogMinus()
{
    bool bStarted = false;
    Request("VelkAxis::JogMinus", [&] { bStarted = Axis().Jog(-1); });
    if (bStarted)
        PushMoveStart();
}
