/*
 * Checks how device properties and written settings reach a device, with a file database behind
 * the server. The property table is turned into one database with a device for each row, so one
 * server start serves the whole table, and a row is judged by state, status and the reason that
 * refuses a write. A further test compares the property defaults that the admin device reports.
 * The settings test writes attributes, then reads them back after Init, DevRestart and a new
 * server process, and ends with a move that shows them in the command sent.
 */
#include "AxisClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// How a device of the table is to come up.
enum class Outcome {
    Writable, // simulated, ON, its settings may be written
    ReadOnly, // simulated, ON, a write of its settings refused as read-only
    Real,     // on the GPIB library, which has no board here
    Fault,    // in FAULT with the row's status
};

// One device of the table: a single property with one value, and how the device must come up with
// it. The row's index also gives the device its name.
struct PropertyRow
{
    const char *strProperty;
    const char *strValue; // as the file database holds it
    Outcome eOutcome;
    std::string strStatus; // Fault: the status
};

// The status expected for a Boolean that does not parse. The value is quoted as the database holds
// it, so "truee" must come back with its spelling untouched.
std::string NoBoolean(const std::string &strProperty, const std::string &strValue)
{
    return "Property " + strProperty + " is \"" + strValue
           + "\", which is no Boolean: it must be true or false (also 1 or 0, yes or no, on or off).";
}

// Every Boolean spelling for both Boolean properties, and values that must not be taken.
const std::vector<PropertyRow> kRows = {
    {"ReadOnly", "true", Outcome::ReadOnly, ""},
    {"ReadOnly", "TRUE", Outcome::ReadOnly, ""},
    {"ReadOnly", "1", Outcome::ReadOnly, ""},
    {"ReadOnly", "yes", Outcome::ReadOnly, ""},
    {"ReadOnly", "Yes", Outcome::ReadOnly, ""},
    {"ReadOnly", "on", Outcome::ReadOnly, ""},
    {"ReadOnly", "ON", Outcome::ReadOnly, ""},
    {"ReadOnly", "false", Outcome::Writable, ""},
    {"ReadOnly", "False", Outcome::Writable, ""},
    {"ReadOnly", "0", Outcome::Writable, ""},
    {"ReadOnly", "no", Outcome::Writable, ""},
    {"ReadOnly", "NO", Outcome::Writable, ""},
    {"ReadOnly", "off", Outcome::Writable, ""},
    {"ReadOnly", "maybe", Outcome::Fault, NoBoolean("ReadOnly", "maybe")},
    {"ReadOnly", "2", Outcome::Fault, NoBoolean("ReadOnly", "2")},
    {"ReadOnly", "truee", Outcome::Fault, NoBoolean("ReadOnly", "truee")},
    {"ReadOnly", "true, false", Outcome::Fault, "Property ReadOnly has 2 values (\"true\", \"false\"); it takes one."},
    {"Simulated", "1", Outcome::Writable, ""},
    {"Simulated", "yes", Outcome::Writable, ""},
    {"Simulated", "On", Outcome::Writable, ""},
    {"Simulated", "TrUe", Outcome::Writable, ""},
    {"Simulated", "0", Outcome::Real, ""},
    {"Simulated", "no", Outcome::Real, ""},
    {"Simulated", "off", Outcome::Real, ""},
    {"Simulated", "FALSE", Outcome::Real, ""},
    {"Simulated", "y", Outcome::Fault, NoBoolean("Simulated", "y")},
    {"Simulated", "enabled", Outcome::Fault, NoBoolean("Simulated", "enabled")},
    {"BoardNumber", "16", Outcome::Fault, "Property BoardNumber is \"16\": it must be a whole number from 0 to 15."},
    {"BoardNumber", "-1", Outcome::Fault, "Property BoardNumber is \"-1\": it must be a whole number from 0 to 15."},
    {"BoardNumber", "1.5", Outcome::Fault, "Property BoardNumber is \"1.5\": it must be a whole number from 0 to 15."},
    {"BoardNumber", "zero", Outcome::Fault,
     "Property BoardNumber is \"zero\": it must be a whole number from 0 to 15."},
    {"Address", "31", Outcome::Fault, "Property Address is \"31\": it must be a whole number from 0 to 30."},
    {"Axis", "3", Outcome::Fault, "Property Axis is \"3\": it must be a whole number from 1 to 2."},
    {"Step_per_unit", "0", Outcome::Fault, "Property Step_per_unit is \"0\": it must be a finite number other than 0."},
    {"Step_per_unit", "abc", Outcome::Fault,
     "Property Step_per_unit is \"abc\": it must be a finite number other than 0."},
    {"Step_per_unit", "inf", Outcome::Fault,
     "Property Step_per_unit is \"inf\": it must be a finite number other than 0."},
    {"Step_per_unit", "2.5", Outcome::Writable, ""},
};

// Row 0 is lab/prop/r0. RowDatabase and the test both take the name from here, which keeps a row
// and its device together.
std::string DeviceOf(size_t iRow)
{
    return "lab/prop/r" + std::to_string(iRow);
}

// One server with a device for each row, every one simulated unless its row says otherwise.
std::string RowDatabase()
{
    // Gathered apart because the devices share one line at the top of the database, while the
    // properties follow with a line for each.
    std::string strDevices;
    std::string strProperties;
    for (size_t iRow = 0; iRow < kRows.size(); ++iRow) {
        const std::string strDevice = DeviceOf(iRow);
        // Gives "lab/prop/r0", "lab/prop/r1" and so on, with no comma before the first.
        strDevices += (strDevices.empty() ? "" : ", ") + ("\"" + strDevice + "\"");
        // A row about Simulated brings its own line below, and a second one for the same device
        // would compete with the value under test.
        if (std::string(kRows[iRow].strProperty) != "Simulated")
            strProperties += strDevice + "->Simulated: true\n";
        // The value goes in without quotes, so that "true, false" reaches the device as two
        // values, as its row expects.
        strProperties += strDevice + "->" + kRows[iRow].strProperty + ": " + kRows[iRow].strValue + "\n";
    }
    return "velkcontrol-tango/test/DEVICE/VelkAxis: " + strDevices + "\n" + strProperties;
}

TEST(Properties, AreReadStrictlyAndAValueThatDoesNotParseGivesFaultNamingIt)
{
    ServerProcess server(RowDatabase());
    // Must come before Start, which hands the variables to the new process. With no board, the
    // rows that leave simulation end in a status that can be told from a property's fault.
    server.SetVariable("VELK_STANDIN_SETUP", "no-board");
    ASSERT_TRUE(server.Start());
    for (size_t iRow = 0; iRow < kRows.size(); ++iRow) {
        const PropertyRow &row = kRows[iRow];
        SCOPED_TRACE(std::string(row.strProperty) + ": " + row.strValue);
        auto pAxis = Proxy(DeviceOf(iRow), server);
        // Tried for every row before its state is looked at. An empty string means that the write
        // was taken, otherwise it is the reason of the refusal.
        const std::string strWrite = RefusalOf([&] { Write(*pAxis, "Velocity", 2000); });
        switch (row.eOutcome) {
        case Outcome::Writable:
            EXPECT_EQ(pAxis->state(), Tango::ON);
            EXPECT_EQ(strWrite, "");
            break;
        case Outcome::ReadOnly:
            EXPECT_EQ(pAxis->state(), Tango::ON);
            EXPECT_EQ(strWrite, "VelkAxis_ReadOnly");
            break;
        // FAULT here comes from the GPIB library and shows that the value was understood as false:
        // a value that did not parse would give the property's own status instead.
        case Outcome::Real:
            EXPECT_EQ(pAxis->state(), Tango::FAULT);
            EXPECT_EQ(pAxis->status(), "GPIB board is not found.");
            break;
        case Outcome::Fault:
            EXPECT_EQ(pAxis->state(), Tango::FAULT);
            EXPECT_EQ(pAxis->status(), row.strStatus);
            EXPECT_EQ(strWrite, "VelkAxis_Fault");
            break;
        }
    }
    EXPECT_EQ(server.Terminate(), 0);
}

TEST(Properties, AreDeclaredWithTheirDefaultsForJive)
{
    auto pAdmin = Proxy("dserver/velkcontrol-tango/test");
    Tango::DeviceData argument;
    std::string strClass = "VelkAxis";
    argument << strClass;
    // The reply is a flat list with three strings for a property: name, description and default
    // value.
    Tango::DeviceData reply = pAdmin->command_inout("QueryWizardDevProperty", argument);
    std::vector<std::string> aWizard;
    reply >> aWizard;
    // The loop reads up to i + 2, which stays within the list only if its size is a multiple of
    // three.
    ASSERT_EQ(aWizard.size() % 3, 0u);
    std::vector<std::pair<std::string, std::string>> aDefaults;
    for (size_t i = 0; i < aWizard.size(); i += 3) {
        EXPECT_FALSE(aWizard[i + 1].empty()) << aWizard[i] << " has no description";
        aDefaults.emplace_back(aWizard[i], aWizard[i + 2]);
    }
    // Compared as a whole, so a property that is missing, added or in another order fails too.
    EXPECT_EQ(aDefaults, (std::vector<std::pair<std::string, std::string>>{{"BoardNumber", "0"},
                                                                           {"Address", "7"},
                                                                           {"Axis", "1"},
                                                                           {"Simulated", "false"},
                                                                           {"Step_per_unit", "1"},
                                                                           {"ReadOnly", "false"}}));
}

} // namespace

namespace {

// The settings of an axis as its attributes show them. The order of the fields matters, since the
// tests fill them by position: {3000, 70, 70, 20, 4} is velocity 3000, both rates 70, base rate 20
// and 4 steps per unit. Equality is exact, with no tolerance.
struct Settings
{
    double dVelocity;
    double dAcceleration;
    double dDeceleration;
    double dBaseRate;
    double dStepPerUnit;

    bool operator==(const Settings &other) const = default;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// Settings.
void PrintTo(const Settings &settings, std::ostream *pStream)
{
    *pStream << "Velocity " << settings.dVelocity << ", Acceleration " << settings.dAcceleration << ", Deceleration "
             << settings.dDeceleration << ", Base_rate " << settings.dBaseRate << ", Step_per_unit "
             << settings.dStepPerUnit;
}

Settings SettingsOf(Tango::DeviceProxy &axis)
{
    return {ReadDouble(axis, "Velocity"), ReadDouble(axis, "Acceleration"), ReadDouble(axis, "Deceleration"),
            ReadDouble(axis, "Base_rate"), ReadDouble(axis, "Step_per_unit")};
}

// Tango's memorised attributes: each written value goes to the database (here the file database,
// which keeps them in its file) and is applied again when the device starts or is initialised.
// Acceleration and Deceleration are the controller's one rate: the last write counts, whichever
// name it took and in whichever order a start applies the two.
TEST(Settings, WrittenOnesSurviveInitDevRestartAndARestartOnTheSameDatabase)
{
    // The Step_per_unit property is 2 and the test later writes 4: reading 4 after a restart shows
    // that the written value wins over the property.
    ServerProcess server(R"(velkcontrol-tango/test/DEVICE/VelkAxis: "lab/velk/1", "lab/velk/b"
lab/velk/1->Simulated: true
lab/velk/1->Step_per_unit: 2
lab/velk/b->Simulated: true
lab/velk/b->Step_per_unit: 2
)");
    ASSERT_TRUE(server.Start());
    const Settings written{3000, 70, 70, 20, 4};
    // The two devices write the rate's two names in opposite order, so a start that applies them
    // in a fixed order would get one device wrong if it simply let the later name win.
    const std::vector<std::pair<std::string, std::vector<const char *>>> aDevices = {
        {"lab/velk/1", {"Acceleration", "Deceleration"}}, {"lab/velk/b", {"Deceleration", "Acceleration"}}};
    auto pAdmin = Proxy("dserver/velkcontrol-tango/test", server);
    for (const auto &[strDevice, aRateNames] : aDevices) {
        SCOPED_TRACE(strDevice);
        auto pAxis = Proxy(strDevice, server);
        EXPECT_EQ(SettingsOf(*pAxis), (Settings{1000, 200, 200, 100, 2})) << "the defaults and the property";
        Write(*pAxis, "Velocity", written.dVelocity);
        // This 50 is replaced by the 70 written next under the other name. If it came back after
        // Init or a restart, both rates would read 50.
        Write(*pAxis, aRateNames[0], 50);
        Write(*pAxis, aRateNames[1], written.dAcceleration);
        Write(*pAxis, "Base_rate", written.dBaseRate);
        Write(*pAxis, "Step_per_unit", written.dStepPerUnit);
        Command(*pAxis, "Init");
        EXPECT_EQ(SettingsOf(*pAxis), written) << "after Init";
        Tango::DeviceData argument;
        std::string strName = strDevice;
        argument << strName;
        // DevRestart is a command of the admin device and takes the device's name.
        pAdmin->command_inout("DevRestart", argument);
        EXPECT_EQ(SettingsOf(*pAxis), written) << "after DevRestart";
    }
    pAdmin.reset();
    ASSERT_EQ(server.Terminate(), 0);
    // The same object starts a second process on the same folder, so the database file with the
    // written values is still there. The port is a new one, which is why the proxies below are
    // made again.
    ASSERT_TRUE(server.Start());
    for (const auto &[strDevice, aRateNames] : aDevices) {
        auto pAxis = Proxy(strDevice, server);
        EXPECT_EQ(SettingsOf(*pAxis), written) << strDevice << " after a restart of the server";
    }

    // The axis drives with them, not only the attributes show them.
    auto pAxis = Proxy("lab/velk/1", server);
    // 10 units at 4 steps per unit are 40 steps, hence P40 below. L20, R70 and F3000 are the base
    // rate, the common rate and the velocity written before the restart.
    Command(*pAxis, "MoveRelative", 10);
    EXPECT_EQ(server.Commands().back(), "0 7 A1L20R70F3000P40UG");
    // Lets the move end before the server is told to.
    EXPECT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(server.Terminate(), 0);
}

} // namespace
