#include "VelkAxis.h"

#include "AxisAttribute.h"
#include "AxisError.h"
#include "AxisProperties.h"
#include "AxisRefusal.h"
#include "AxisWatch.h"
#include "Clock.h"
#include "StageRegistry.h"
#include "StageText.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string_view>

using Velk::StageText;

namespace {

// Used in both directions: reading SimulatedFault looks up the name, writing it looks up the
// fault. A written name must match exactly.
constexpr std::array<std::pair<SimulatedFault, const char *>, 4> kFaultNames = {{
    {SimulatedFault::None, "none"},
    {SimulatedFault::Silent, "silent"},
    {SimulatedFault::Absent, "absent"},
    {SimulatedFault::NoStage, "no stage"},
}};

// Of a position read with the status in the same turn of the bus.
Tango::AttrQuality QualityOf(const Velk::AxisSample &sample)
{
    if (!sample.lPosition)
        return Tango::ATTR_INVALID;
    return sample.reading.Moving() ? Tango::ATTR_CHANGING : Tango::ATTR_VALID;
}

// The state of the axis as a Tango motor reports it: ALARM at a limit switch, FAULT when the
// controller does not answer or the stage is not connected.
Tango::DevState StateOf(const Velk::AxisReading &reading)
{
    if (!reading.Replied())
        return Tango::FAULT;
    switch (reading.status.eStatus) {
    case StageText::InOperation:
        return Tango::MOVING;
    case StageText::StageNotConnected:
        return Tango::FAULT;
    case StageText::CwLimit:
    case StageText::CcwLimit:
        return Tango::ALARM;
    default:
        break;
    }
    return Tango::ON;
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
    } catch (const Velk::AxisRefusal &refusal) {
        const AxisError error(refusal);
        Refuse(error.Reason(), error.what(), strOrigin);
    }
}

// Builds the status text from the first error of the stack, as "reason: description", or "no
// answer" when the stack is empty.
std::string DatabaseFault(const Tango::DevFailed &error)
{
    std::string strWhy = "no answer";
    if (error.errors.length() > 0)
        strWhy = std::string(error.errors[0].reason.in()) + ": " + error.errors[0].desc.in();
    return "Init could not read the device properties from the Tango database (" + strWhy
           + "). The device asks again once a second while its state is read, and at every Init.";
}

// Lets go of the device's monitor while the watch ends, if this thread holds it (an Init does):
// the watch's last look may be waiting for the monitor to push its events. Takes it back as
// often as it was held, however long the requests that came in between keep it.
class MonitorLetGo
{
public:
    // Counts how deep this thread holds the monitor and releases it that often. Held twice, it is
    // released twice here and taken twice in the destructor; held by another thread or by none,
    // the count stays 0 and both loops do nothing.
    explicit MonitorLetGo(Tango::TangoMonitor &monitor) : m_monitor(monitor)
    {
        omni_thread *pSelf = omni_thread::self();
        bool bHeldHere = false;
        {
            // The guard covers only the look at the holder. It must be gone before rel_monitor,
            // which locks the same mutex itself.
            const omni_mutex_lock guard(m_monitor);
            bHeldHere = pSelf != nullptr && m_monitor.get_locking_thread_id() == pSelf->id();
        }
        if (bHeldHere)
            m_lHeld = m_monitor.get_locking_ctr();
        for (long l = 0; l < m_lHeld; ++l)
            m_monitor.rel_monitor();
    }

    ~MonitorLetGo()
    {
        for (long l = 0; l < m_lHeld; ++l) {
            // get_monitor throws when its time-out passes. The exception must not leave a
            // destructor, and the callers further up still count on holding the monitor, so the
            // loop goes on until it is taken.
            for (bool bTaken = false; !bTaken;) {
                try {
                    m_monitor.get_monitor();
                    bTaken = true;
                } catch (const Tango::DevFailed &) {
                    // Another request kept it past the monitor's time-out: wait again.
                }
            }
        }
    }

    MonitorLetGo(const MonitorLetGo &) = delete;
    MonitorLetGo &operator=(const MonitorLetGo &) = delete;

private:
    Tango::TangoMonitor &m_monitor;
    long m_lHeld = 0;
};

// The device of each name that runs the axis now. DevRestart makes the new device before the
// old one is gone, which happens only once no request is running in it: under a steady load that
// can take long, and its stop must not wait for it.
struct LiveDevices
{
    std::mutex mutex;
    std::map<std::string, VelkAxis *> mapDevices;
};

LiveDevices &Live()
{
    static LiveDevices devices;
    return devices;
}

} // namespace

// Registers the device before init_device, so an older device of the same name has stopped its
// axis and ended its watch before this one starts its own.
VelkAxis::VelkAxis(Tango::DeviceClass *pClass, const std::string &strName)
    : Tango::Device_5Impl(pClass, strName.c_str())
{
    {
        const std::lock_guard lock(Live().mutex);
        VelkAxis *&pLive = Live().mapDevices[get_name()];
        // The pointer is still good here: a device removes its own entry under this same mutex
        // before it is destroyed.
        if (pLive != nullptr)
            pLive->Retire();
        pLive = this;
    }
    init_device();
}

// The entry is erased only if it still names this device. After a restart it names the successor,
// which must stay registered.
VelkAxis::~VelkAxis()
{
    {
        const std::lock_guard lock(Live().mutex);
        const auto itLive = Live().mapDevices.find(get_name());
        if (itLive != Live().mapDevices.end() && itLive->second == this)
            Live().mapDevices.erase(itLive);
    }
    delete_device();
}

// Takes the old device's monitor first, so its stop does not fall in the middle of a request.
// NoAxis comes last because delete_device leaves the INIT status behind.
void VelkAxis::Retire()
{
    const Tango::AutoTangoMonitor monitor(&get_dev_monitor());
    delete_device();
    NoAxis(Tango::FAULT, "This device has been restarted; its successor drives the axis.");
}

// Returns an empty string when the properties are usable, else the text of the first one refused.
// A database failure leaves as DevFailed, which the callers treat differently: they ask again.
std::string VelkAxis::ReadProperties(AxisProperties &props)
{
    // A name ending in /1 or /2 names its axis, so that the two devices of a start without
    // a database (-nodb -dlist lab/velk/1,lab/velk/2) drive the two axes, not one twice.
    const std::string &strName = get_name();
    // For "lab/velk/2" the part after the last slash is "2", which selects axis 2. Any other
    // ending keeps the default, and this runs before the database's values are taken.
    if (strName.substr(strName.rfind('/') + 1) == "2")
        props.iAxis = 2;
    // Without a database every device runs on the defaults.
    if (!Tango::Util::_UseDb)
        return "";
    Tango::DbData aData;
    for (const PropertyDeclaration &declaration : AxisPropertyDeclarations())
        aData.emplace_back(declaration.strName);
    get_db_device()->get_property(aData);
    for (Tango::DbDatum &datum : aData) {
        // A property the database does not hold keeps the value props already has.
        if (datum.is_empty())
            continue;
        std::vector<std::string> aValues;
        datum >> aValues;
        if (std::string strFault = TakeAxisProperty(props, datum.name, aValues); !strFault.empty())
            return strFault;
    }
    return "";
}

void VelkAxis::init_device()
{
    // An Init that came in while another one let go of the monitor: that one sets the device up.
    if (m_bTearingDown)
        return;
    // The device pushes State events itself, and the false tells Tango not to check them against
    // change criteria, so each push goes out.
    set_change_event("State", true, false);
    m_bPropertiesUnread = false;
    AxisProperties props;
    std::string strFault;
    try {
        strFault = ReadProperties(props);
    } catch (const Tango::DevFailed &error) {
        // Only a database that failed to answer is asked again from dev_state. A refused property
        // value waits for the next Init.
        m_bPropertiesUnread = true;
        m_iPropertyTryUs = StageRegistry::ServerClock().NowMicroseconds();
        strFault = DatabaseFault(error);
    }
    if (!strFault.empty()) {
        NoAxis(Tango::FAULT, strFault);
        return;
    }
    StartAxis(props);
}

// Called from dev_state, so the pause between attempts is what keeps a polling client from
// querying the database at each read.
void VelkAxis::RetryProperties()
{
    const int64_t iNowUs = StageRegistry::ServerClock().NowMicroseconds();
    if (iNowUs - m_iPropertyTryUs < kPropertyRetryUs)
        return;
    // Set before the attempt, so that a failed one also starts a new pause.
    m_iPropertyTryUs = iNowUs;
    AxisProperties props;
    std::string strFault;
    try {
        strFault = ReadProperties(props);
    } catch (const Tango::DevFailed &error) {
        NoAxis(Tango::FAULT, DatabaseFault(error));
        return;
    }
    // Cleared before the fault is looked at: the database has answered, so even a refused value
    // ends the retries.
    m_bPropertiesUnread = false;
    if (!strFault.empty()) {
        NoAxis(Tango::FAULT, strFault);
        return;
    }
    StartAxis(props);
    // The set points that the Init applied while there was no axis to take them.
    Tango::DeviceClass *pClass = get_device_class();
    const std::vector<Tango::DeviceImpl *> &aDevices = pClass->get_device_list();
    const auto itThis = std::find(aDevices.begin(), aDevices.end(), this);
    // Tango names the device by its position in the class's list. A device that is not in the list
    // yet gets no set points here.
    if (itThis != aDevices.end())
        pClass->set_memorized_values(false, itThis - aDevices.begin(), true);
}

void VelkAxis::StartAxis(const AxisProperties &props)
{
    auto pLink = StageRegistry::Link(props.stage);
    Clock &clock = StageRegistry::ServerClock();
    m_pAxis = std::make_unique<DeviceAxis>(std::move(pLink), clock, props.iAxis, props.bReadOnly, props.dStepPerUnit);
    m_pWatch = std::make_unique<Velk::AxisWatch>(m_pAxis->Stage(), clock,
                                                 [this](const Velk::AxisSample &sample) { OnSample(sample); });
    if (props.stage.bSimulated)
        AddSimulationAttributes();
}

// Keeps state and status in members as well, because dev_state sets them again at each read
// without an axis and Axis refuses with the same text.
void VelkAxis::NoAxis(Tango::DevState eState, const std::string &strStatus)
{
    m_eNoAxisState = eState;
    m_strNoAxisStatus = strStatus;
    set_state(eState);
    set_status(strStatus);
}

// On Init, DevRestart, and SIGTERM or SIGINT through the admin device's Kill: the stop first,
// then the watch's end, which no request can wait behind. Requests that come in meanwhile still
// read and stop the axis; whatever would move or set it up is refused.
void VelkAxis::delete_device()
{
    if (m_bTearingDown)
        return;
    m_requestSample.reset();
    if (m_pAxis) {
        m_pAxis->Stage().StopIfMoving();
        m_bTearingDown = true;
        {
            const MonitorLetGo letGo(get_dev_monitor());
            m_pWatch.reset();
        }
        m_pAxis.reset();
        m_bTearingDown = false;
    }
    NoAxis(Tango::INIT, "The device is being initialised.");
}

DeviceAxis &VelkAxis::Axis()
{
    if (!m_pAxis)
        Refuse("VelkAxis_Fault", m_strNoAxisStatus, "VelkAxis::Axis");
    return *m_pAxis;
}

DeviceAxis &VelkAxis::AxisToChange()
{
    if (m_bTearingDown)
        Refuse("VelkAxis_Fault", "Refused: the device is being initialised; nothing was sent.",
               "VelkAxis::AxisToChange");
    return Axis();
}

// ---- One request, one exchange of each kind -----------------------------------------------

void VelkAxis::always_executed_hook()
{
    // Every request begins here: what the last one read is not this one's.
    m_requestSample.reset();
}

void VelkAxis::read_attr_hardware(std::vector<long> &aAttributes)
{
    bool bStatus = false;
    bool bDial = false;
    for (const long lIndex : aAttributes) {
        const std::string &strName = get_device_attr()->get_attr_by_ind(lIndex).get_name();
        const bool bPosition = strName == "Position" || strName == "DialPosition";
        bDial = bDial || bPosition;
        bStatus = bStatus || bPosition || strName == "Limit_Switches";
    }
    if (bStatus && m_pAxis) {
        m_requestSample = m_pAxis->Stage().Read(bDial);
        m_bRequestWithDial = bDial;
    }
}

const Velk::AxisSample &VelkAxis::RequestSample(bool bWithDial)
{
    DeviceAxis &axis = Axis();
    if (!m_requestSample || (bWithDial && !m_bRequestWithDial)) {
        m_requestSample = axis.Stage().Read(bWithDial);
        m_bRequestWithDial = bWithDial;
    }
    return *m_requestSample;
}

Tango::DevState VelkAxis::dev_state()
{
    if (!m_pAxis && m_bPropertiesUnread && !m_bTearingDown)
        RetryProperties();
    if (!m_pAxis) {
        m_strStatus = m_strNoAxisStatus;
        set_state(m_eNoAxisState);
        set_status(m_strStatus);
        return m_eNoAxisState;
    }
    const Velk::AxisReading &reading = RequestSample(false).reading;
    const Tango::DevState eState = StateOf(reading);
    m_strStatus = reading.strStatus;
    set_state(eState);
    set_status(m_strStatus);
    return eState;
}

// Reads the state first, so that the text belongs to the current condition. The pointer refers to
// a member because the text must outlive this call; the next state read replaces it.
Tango::ConstDevString VelkAxis::dev_status()
{
    dev_state();
    return m_strStatus.c_str();
}

// ---- Events -----------------------------------------------------------------------------

void VelkAxis::OnSample(const Velk::AxisSample &sample)
{
    const Tango::DevState eState = StateOf(sample.reading);
    try {
        // A State event carries the device's own state, which requests set too. The monitor
        // (by device, Tango's default serialisation) brings its own omni_thread::ensure_self,
        // by which it knows the watch's thread as its holder.
        const Tango::AutoTangoMonitor monitor(&get_dev_monitor());
        set_state(eState);
        set_status(sample.reading.strStatus);
        Tango::DevDouble dDial = sample.lPosition.value_or(0);
        Tango::DevDouble dUser = dDial / m_pAxis->StepPerUnit();
        const Tango::AttrQuality eQuality = QualityOf(sample);
        struct timeval when = {};
        gettimeofday(&when, nullptr);
        push_change_event("Position", &dUser, when, eQuality);
        push_change_event("DialPosition", &dDial, when, eQuality);
        if (sample.bEnded || eState != m_eLastPushedState) {
            push_change_event("State");
            m_eLastPushedState = eState;
        }
    } catch (const Tango::DevFailed &) {
        // A request held the device past the monitor's time-out: the next sample pushes again.
    }
}

void VelkAxis::PushMoveStart(bool bDriven)
{
    if (bDriven) {
        set_state(Tango::MOVING);
        set_status(Velk::English(StageText::InOperation));
        m_eLastPushedState = Tango::MOVING;
    } else {
        m_eLastPushedState = dev_state();
    }
    push_change_event("State");
}

// ---- Attributes -------------------------------------------------------------------------

// Position and DialPosition, from the request's readings.
void VelkAxis::SetPosition(Tango::Attribute &attr, Tango::DevDouble &dValue)
{
    const Velk::AxisSample &sample = RequestSample(true);
    const Tango::AttrQuality eQuality = QualityOf(sample);
    if (eQuality == Tango::ATTR_INVALID) {
        attr.set_quality(eQuality);
        return;
    }
    m_dDialPosition = *sample.lPosition;
    m_dPosition = m_dDialPosition / Axis().StepPerUnit();
    attr.set_value(&dValue);
    attr.set_quality(eQuality);
}

void VelkAxis::ReadPosition(Tango::Attribute &attr)
{
    SetPosition(attr, m_dPosition);
}

void VelkAxis::WritePosition(Tango::WAttribute &attr)
{
    Tango::DevDouble dTarget = 0.0;
    attr.get_write_value(dTarget);
    bool bDriven = false;
    Request("VelkAxis::WritePosition", [&] { bDriven = AxisToChange().MoveTo(dTarget); });
    PushMoveStart(bDriven);
}

void VelkAxis::ReadDialPosition(Tango::Attribute &attr)
{
    SetPosition(attr, m_dDialPosition);
}

void VelkAxis::ReadStepPerUnit(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadStepPerUnit", [&] { m_dStepPerUnit = Axis().StepPerUnit(); });
    attr.set_value(&m_dStepPerUnit);
}

void VelkAxis::WriteStepPerUnit(Tango::WAttribute &attr)
{
    const double dOld = Axis().StepPerUnit();
    WriteMemorised(
        attr, nullptr, [this](double dValue) { AxisToChange().SetStepPerUnit(dValue); },
        [this, dOld] { Axis().SetStepPerUnit(dOld); });
}

void VelkAxis::ReadVelocity(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadVelocity", [&] { m_dVelocity = Axis().Velocity(); });
    attr.set_value(&m_dVelocity);
}

void VelkAxis::WriteVelocity(Tango::WAttribute &attr)
{
    const int iOld = Axis().Velocity();
    WriteMemorised(
        attr, nullptr, [this](double dValue) { AxisToChange().SetVelocity(dValue); },
        [this, iOld] { Axis().SetVelocity(iOld); });
}

// Acceleration and Deceleration are the controller's one rate.
void VelkAxis::ReadAcceleration(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadAcceleration", [&] { m_dAcceleration = Axis().Rate(); });
    attr.set_value(&m_dAcceleration);
}

// The other name of the rate takes the same set point and memorised value: a start applies
// both, and the one the database gave last would win.
void VelkAxis::WriteAcceleration(Tango::WAttribute &attr)
{
    const int iOld = Axis().Rate();
    WriteMemorised(
        attr, "Deceleration", [this](double dValue) { AxisToChange().SetRate(dValue); },
        [this, iOld] { Axis().SetRate(iOld); });
}

void VelkAxis::WriteDeceleration(Tango::WAttribute &attr)
{
    const int iOld = Axis().Rate();
    WriteMemorised(
        attr, "Acceleration", [this](double dValue) { AxisToChange().SetRate(dValue); },
        [this, iOld] { Axis().SetRate(iOld); });
}

// Tango stores a memorised value after the write has taken effect and tells the client of a
// database that failed to, though the new value then runs until the next start. So the value is
// stored here first, as soon as it has been taken, and put back if the store fails: the client is
// refused and nothing changed. Tango's own store that follows writes the same value again.
void VelkAxis::WriteMemorised(Tango::WAttribute &attr, const char *strTwin, const std::function<void(double)> &fnApply,
                              const std::function<void()> &fnRestore)
{
    Tango::DevDouble dValue = 0.0;
    attr.get_write_value(dValue);
    Request("VelkAxis::WriteMemorised", [&] { fnApply(dValue); });
    if (Tango::Util::_UseDb) {
        Tango::DbData aData;
        for (const char *strName : {attr.get_name().c_str(), strTwin}) {
            if (strName == nullptr)
                continue;
            Tango::DbDatum attribute(strName);
            attribute << static_cast<short>(1);
            Tango::DbDatum value("__value");
            value << dValue;
            aData.push_back(attribute);
            aData.push_back(value);
        }
        try {
            get_db_device()->put_attribute_property(aData);
        } catch (const Tango::DevFailed &error) {
            std::string strWhy = "no answer";
            if (error.errors.length() > 0)
                strWhy = std::string(error.errors[0].reason.in()) + ": " + error.errors[0].desc.in();
            std::string strTaken = "nothing was changed";
            try {
                fnRestore();
            } catch (const AxisError &) {
                strTaken = "the new value has taken effect all the same";
            }
            Refuse("VelkAxis_Database",
                   "Refused: the Tango database did not store " + attr.get_name() + " (" + strWhy + "); " + strTaken
                       + ".",
                   "VelkAxis::WriteMemorised");
        }
    }
    if (strTwin != nullptr)
        get_device_attr()->get_w_attr_by_name(strTwin).set_write_value(dValue);
}

void VelkAxis::ReadBaseRate(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadBaseRate", [&] { m_dBaseRate = Axis().BaseRate(); });
    attr.set_value(&m_dBaseRate);
}

void VelkAxis::WriteBaseRate(Tango::WAttribute &attr)
{
    const int iOld = Axis().BaseRate();
    WriteMemorised(
        attr, nullptr, [this](double dValue) { AxisToChange().SetBaseRate(dValue); },
        [this, iOld] { Axis().SetBaseRate(iOld); });
}

void VelkAxis::ReadLimitSwitches(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadLimitSwitches", [&] {
        const Velk::AxisReading &reading = RequestSample(false).reading;
        // The switches are the status byte's, which an unplugged stage still sends.
        if (!reading.Replied())
            throw AxisError("VelkAxis_Fault", reading.strStatus);
        const Velk::LimitSwitches &switches = reading.status.switches;
        m_aLimitSwitches[0] = switches.bHome;
        m_aLimitSwitches[1] = switches.bCwLimit;
        m_aLimitSwitches[2] = switches.bCcwLimit;
    });
    attr.set_value(m_aLimitSwitches, 3);
}

// ---- Simulated stage --------------------------------------------------------------------

void VelkAxis::AddSimulationAttributes()
{
    // Each Init of a simulated device comes through here, but the attributes belong to the device
    // and outlast the axis, so they are added once.
    if (m_bSimulationAttributes)
        return;
    m_bSimulationAttributes = true;
    auto *pFault = new AxisAttribute<Tango::Attr>(&VelkAxis::ReadSimulatedFault, &VelkAxis::WriteSimulatedFault,
                                                  "SimulatedFault", Tango::DEV_STRING, Tango::READ_WRITE);
    Tango::UserDefaultAttrProp faultProps;
    faultProps.set_description("Simulated stage only: none, silent (the controller never answers), absent "
                               "(nothing answers at the address) or no stage (this axis's stage unplugged).");
    pFault->set_default_properties(faultProps);
    // Tango owns the attribute object from here on, so it is not deleted in this class.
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
        Velk::StageAxis &stage = Axis().Stage();
        eFault = StageRegistry::Fault(stage.Link(), stage.Link().LockBus(), stage.AxisNo());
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
    Request("VelkAxis::WriteSimulatedFault", [&] {
        AxisToChange().RefuseIfReadOnly();
        for (const auto &[eFault, strName] : kFaultNames) {
            if (strWanted == strName) {
                Velk::StageAxis &stage = Axis().Stage();
                StageRegistry::SetFault(stage.Link(), stage.Link().LockBus(), stage.AxisNo(), eFault);
                return;
            }
        }
        throw AxisError("VelkAxis_OutOfRange", "Refused: SimulatedFault is one of none, silent, absent, no stage.");
    });
}

void VelkAxis::ReadSimulatedLimits(Tango::Attribute &attr)
{
    Request("VelkAxis::ReadSimulatedLimits", [&] {
        Velk::StageAxis &stage = Axis().Stage();
        const auto [iCcw, iCw] = StageRegistry::Limits(stage.Link(), stage.Link().LockBus(), stage.AxisNo());
        m_aSimulatedLimits[0] = iCcw;
        m_aSimulatedLimits[1] = iCw;
    });
    attr.set_value(m_aSimulatedLimits, 2);
}

void VelkAxis::WriteSimulatedLimits(Tango::WAttribute &attr)
{
    const Tango::DevLong64 *pValues = nullptr;
    attr.get_write_value(pValues);
    const bool bPair = pValues != nullptr && attr.get_write_value_length() == 2;
    Request("VelkAxis::WriteSimulatedLimits", [&] {
        AxisToChange().RefuseIfReadOnly();
        if (!bPair)
            throw AxisError("VelkAxis_OutOfRange",
                            "Refused: SimulatedLimits takes two values, the CCW and the CW limit.");
        Velk::StageAxis &stage = Axis().Stage();
        if (!StageRegistry::SetLimits(stage.Link(), stage.Link().LockBus(), stage.AxisNo(), pValues[0], pValues[1]))
            throw AxisError("VelkAxis_OutOfRange", "Refused: the CCW limit must lie below the CW limit, within 2^40 "
                                                   "pulses of the origin, and the axis must stand still.");
    });
}

// ---- Commands ---------------------------------------------------------------------------

void VelkAxis::Stop()
{
    Request("VelkAxis::Stop", [&] { Axis().Stage().Stop(); });
}

void VelkAxis::DefinePosition(Tango::DevDouble dValue)
{
    Request("VelkAxis::DefinePosition", [&] {
        AxisToChange().DefinePosition(dValue);
        Tango::DevDouble dDial = Axis().ReadDial();
        Tango::DevDouble dUser = dDial / Axis().StepPerUnit();
        push_change_event("Position", &dUser);
        push_change_event("DialPosition", &dDial);
    });
}

void VelkAxis::Home()
{
    bool bDriven = false;
    Request("VelkAxis::Home", [&] { bDriven = AxisToChange().Home(); });
    PushMoveStart(bDriven);
}

void VelkAxis::MoveRelative(Tango::DevDouble dDistance)
{
    bool bDriven = false;
    Request("VelkAxis::MoveRelative", [&] { bDriven = AxisToChange().MoveBy(dDistance); });
    PushMoveStart(bDriven);
}

void VelkAxis::JogPlus()
{
    bool bStarted = false;
    Request("VelkAxis::JogPlus", [&] { bStarted = AxisToChange().Jog(1); });
    if (bStarted)
        PushMoveStart(true);
}

void VelkAxis::JogMinus()
{
    bool bStarted = false;
    Request("VelkAxis::JogMinus", [&] { bStarted = AxisToChange().Jog(-1); });
    if (bStarted)
        PushMoveStart(true);
}
