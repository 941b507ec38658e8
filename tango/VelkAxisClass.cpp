#include "VelkAxisClass.h"

#include "AxisAttribute.h"
#include "AxisProperties.h"
#include "DriveFields.h"
#include "VelkAxis.h"

#include <string>

namespace {

using ScalarAttribute = AxisAttribute<Tango::Attr>;
using SpectrumAttribute = AxisAttribute<Tango::SpectrumAttr>;

struct Appearance
{
    const char *strUnit;
    const char *strFormat;
    std::string strMinimum; // empty: none
    std::string strMaximum;
    std::string strDescription;
};

// The bounds of a drive field, as an attribute's minimum and maximum.
Appearance Bounded(const char *strUnit, Velk::DriveField eField, const char *strDescription)
{
    // Taking the limits from the field's rule keeps the attribute's range in step with it. They
    // are whole numbers, so a format without decimals shows them exactly.
    const Velk::FieldRule &rule = Velk::RuleOf(eField);
    return {strUnit, "%.0f", std::to_string(rule.lLow), std::to_string(rule.lHigh), strDescription};
}

// Written back to the database and applied again at start-up and at Init, as Sardana and
// Taurus users expect of a motor's settings. Position is not: a start must not move the stage.
template <class TAttribute>
TAttribute *Memorised(TAttribute *pAttribute)
{
    // The first call has Tango store each value a client writes; the second has it call the write
    // member with the stored value, so that member also runs without a client's request.
    pAttribute->set_memorized();
    pAttribute->set_memorized_init(true);
    return pAttribute;
}

template <class TAttribute>
TAttribute *Described(TAttribute *pAttribute, const Appearance &look)
{
    // Without a database these are the only place the properties can come from.
    Tango::UserDefaultAttrProp props;
    props.set_unit(look.strUnit);
    props.set_format(look.strFormat);
    if (!look.strMinimum.empty())
        props.set_min_value(look.strMinimum.c_str());
    if (!look.strMaximum.empty())
        props.set_max_value(look.strMaximum.c_str());
    props.set_description(look.strDescription.c_str());
    pAttribute->set_default_properties(props);
    return pAttribute;
}

// Tango's command templates take members of DeviceImpl, hence the casts below. Calling through
// such a pointer is valid only on a VelkAxis, the one kind of device that device_factory creates.
template <class TArgument>
using CommandMember = void (Tango::DeviceImpl::*)(TArgument);

} // namespace

VelkAxisClass::VelkAxisClass(std::string &strName) : Tango::DeviceClass(strName)
{
    set_type(strName);
    // Declared, so that Jive and the admin device's QueryWizardDevProperty show them.
    for (const PropertyDeclaration &declaration : AxisPropertyDeclarations()) {
        // Named copies, because the call takes its strings by reference; they bind whether or not
        // that reference is const.
        std::string strProperty = declaration.strName;
        std::string strDescription = declaration.strDescription;
        std::string strDefault = declaration.strDefault;
        add_wiz_dev_prop(strProperty, strDescription, strDefault);
    }
}

VelkAxisClass *VelkAxisClass::Create()
{
    // A variable, since the constructor takes a non-const reference, to which a literal cannot
    // bind.
    std::string strName = "VelkAxis";
    return new VelkAxisClass(strName);
}

void VelkAxisClass::attribute_factory(std::vector<Tango::Attr *> &aAttributes)
{
    auto *pPosition = Described(
        new ScalarAttribute(&VelkAxis::ReadPosition, &VelkAxis::WritePosition, "Position", Tango::DEV_DOUBLE,
                            Tango::READ_WRITE),
        {"", "%.6g", "", "",
         "In user units, DialPosition / Step_per_unit. Writing starts a step move to it; refused while MOVING or "
         "in FAULT and when the move exceeds "
             + std::to_string(Velk::RuleOf(Velk::DriveField::Amount).lHigh) + " pulses."});
    pPosition->set_change_event(true, false);
    aAttributes.push_back(pPosition);

    auto *pDial = Described(
        new ScalarAttribute(&VelkAxis::ReadDialPosition, nullptr, "DialPosition", Tango::DEV_DOUBLE, Tango::READ),
        {"pulses", "%.0f", "", "", "The controller's pulse counter."});
    pDial->set_change_event(true, false);
    aAttributes.push_back(pDial);

    aAttributes.push_back(Memorised(Described(
        new ScalarAttribute(&VelkAxis::ReadStepPerUnit, &VelkAxis::WriteStepPerUnit, "Step_per_unit", Tango::DEV_DOUBLE,
                            Tango::READ_WRITE),
        {"pulses/unit", "%.6g", "", "",
         "Pulses per user unit, from the device property of that name until it is written; not 0, and refused "
         "while MOVING."})));
    aAttributes.push_back(Memorised(Described(
        new ScalarAttribute(&VelkAxis::ReadVelocity, &VelkAxis::WriteVelocity, "Velocity", Tango::DEV_DOUBLE,
                            Tango::READ_WRITE),
        Bounded("pps", Velk::DriveField::DrivingSpeed, "Driving speed of the moves that start after it is written."))));
    aAttributes.push_back(Memorised(
        Described(new ScalarAttribute(&VelkAxis::ReadAcceleration, &VelkAxis::WriteAcceleration, "Acceleration",
                                      Tango::DEV_DOUBLE, Tango::READ_WRITE),
                  Bounded("ms/kpps", Velk::DriveField::Rate,
                          "The controller's one acceleration and deceleration rate, shared with Deceleration."))));
    aAttributes.push_back(Memorised(
        Described(new ScalarAttribute(&VelkAxis::ReadAcceleration, &VelkAxis::WriteDeceleration, "Deceleration",
                                      Tango::DEV_DOUBLE, Tango::READ_WRITE),
                  Bounded("ms/kpps", Velk::DriveField::Rate,
                          "The controller's one acceleration and deceleration rate, shared with Acceleration."))));
    aAttributes.push_back(
        Memorised(Described(new ScalarAttribute(&VelkAxis::ReadBaseRate, &VelkAxis::WriteBaseRate, "Base_rate",
                                                Tango::DEV_DOUBLE, Tango::READ_WRITE),
                            Bounded("pps", Velk::DriveField::InitialSpeed, "Initial speed of the moves."))));
    aAttributes.push_back(Described(new SpectrumAttribute(&VelkAxis::ReadLimitSwitches, nullptr, "Limit_Switches",
                                                          Tango::DEV_BOOLEAN, Tango::READ, 3),
                                    {"", "%d", "", "",
                                     "Home (origin sensor), upper (CW) and lower (CCW) limit, from the status "
                                     "byte."}));
}

void VelkAxisClass::command_factory()
{
    // The controller has one stop line, which halts both axes of the stage.
    const auto pStop = static_cast<Tango::CmdMethPtr>(&VelkAxis::Stop);
    // Both names run one member. No command here is given a state check, so Tango calls the member
    // in every state and a refusal has to come from the member itself.
    command_list.push_back(new Tango::TemplCommand("Stop", pStop));
    command_list.push_back(new Tango::TemplCommand("Abort", pStop));
    command_list.push_back(new Tango::TemplCommandIn<Tango::DevDouble>(
        "DefinePosition", static_cast<CommandMember<Tango::DevDouble>>(&VelkAxis::DefinePosition),
        "The position, in user units, that the counter is preset to", ""));
    command_list.push_back(new Tango::TemplCommand("Home", static_cast<Tango::CmdMethPtr>(&VelkAxis::Home)));
    command_list.push_back(new Tango::TemplCommandIn<Tango::DevDouble>(
        "MoveRelative", static_cast<CommandMember<Tango::DevDouble>>(&VelkAxis::MoveRelative),
        "The distance, in user units, to move by", ""));
    command_list.push_back(new Tango::TemplCommand("JogPlus", static_cast<Tango::CmdMethPtr>(&VelkAxis::JogPlus)));
    command_list.push_back(new Tango::TemplCommand("JogMinus", static_cast<Tango::CmdMethPtr>(&VelkAxis::JogMinus)));
}

void VelkAxisClass::device_factory(const Tango::DevVarStringArray *pNames)
{
    for (CORBA::ULong i = 0; i < pNames->length(); ++i) {
        const std::string strName((*pNames)[i].in());
        auto *pDevice = new VelkAxis(this, strName);
        // From here Tango's list owns the device and deletes it at shutdown; exporting only makes
        // it reachable for clients.
        device_list.push_back(pDevice);
        // A file database, like none, knows the device only by the name it was given.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(pDevice);
        else
            export_device(pDevice, pDevice->get_name().c_str());
    }
}
