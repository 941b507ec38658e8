#include "AxisClient.h"
#include "SignalTable.h"
#include "TableSignals.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Strings = std::vector<std::string>;
using Action = std::function<void(Tango::DeviceProxy &)>;

void FastDrive(Tango::DeviceProxy &axis, double dVelocity)
{
    Write(axis, "Velocity", dVelocity);
    Write(axis, "Acceleration", 0);
}

// ---- FAULT and its recovery -----------------------------------------------------------------

struct FaultCase
{
    const char *strName;
    bool bOpenFirst; // the link is opened before the fault comes
    const char *strFault;
    const char *strStatus;
    // The server's lines on standard error, as the panel writes them; "" for none.
    std::string strDiagnostic;
    std::string strRecoveryDiagnostic;
    // Limit_Switches during the fault: the status byte's, which an unplugged stage still sends;
    // nothing without a reply.
    std::optional<std::vector<Tango::DevBoolean>> aSwitches;
};

// Limit_Switches as a client reads it; nothing when the read failed or its quality is INVALID.
std::optional<std::vector<Tango::DevBoolean>> LimitSwitches(Tango::DeviceProxy &axis)
{
    try {
        Tango::DeviceAttribute value = axis.read_attribute("Limit_Switches");
        if (value.get_quality() == Tango::ATTR_INVALID)
            return std::nullopt;
        std::vector<Tango::DevBoolean> aSwitches;
        value >> aSwitches;
        return aSwitches;
    } catch (const Tango::DevFailed &) {
        return std::nullopt;
    }
}

const std::string kDeviceFailed = "velkcontrol-tango: exchange with the device at address 7 of board 0 failed: ";
constexpr const char *kDeviceWorks =
    "velkcontrol-tango: exchanges with the device at address 7 of board 0 work again\n";

// The server's output since iFrom.
std::string OutputSince(size_t iFrom)
{
    const std::string strOutput = Server().Output();
    return iFrom < strOutput.size() ? strOutput.substr(iFrom) : "";
}

void ExpectDiagnostic(const std::string &strOutput, const std::string &strLine)
{
    if (strLine.empty())
        EXPECT_EQ(strOutput.find("velkcontrol-tango:"), std::string::npos) << strOutput;
    else
        EXPECT_NE(strOutput.find(strLine), std::string::npos) << strOutput;
}

void PrintTo(const FaultCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class Fault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(Fault, GivesFaultWithThePanelsTextRefusesMovesAndRecovers)
{
    const FaultCase &fault = GetParam();
    auto pAxis = Proxy("lab/velk/1");
    if (fault.bOpenFirst) {
        ASSERT_EQ(pAxis->state(), Tango::ON);
    }

    const size_t iOutputBefore = Server().Output().size();

    Write(*pAxis, "SimulatedFault", std::string(fault.strFault));

    EXPECT_EQ(pAxis->state(), Tango::FAULT);
    EXPECT_EQ(pAxis->status(), fault.strStatus);
    EXPECT_EQ(LimitSwitches(*pAxis), fault.aSwitches);
    const Strings aBefore = Server().Commands();
    EXPECT_EQ(RefusalOf([&] { Write(*pAxis, "Position", 100); }), "VelkAxis_Fault");
    EXPECT_EQ(Server().Commands(), aBefore);
    const size_t iOutputAtFault = Server().Output().size();
    ExpectDiagnostic(OutputSince(iOutputBefore), fault.strDiagnostic);

    Write(*pAxis, "SimulatedFault", std::string("none"));

    EXPECT_EQ(pAxis->state(), Tango::ON);
    EXPECT_EQ(pAxis->status(), "Stoppage");
    ExpectDiagnostic(OutputSince(iOutputAtFault), fault.strRecoveryDiagnostic);
    FastDrive(*pAxis, 16000);
    Write(*pAxis, "Position", 100);
    ASSERT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(ReadDouble(*pAxis, "Position"), 100);
}

INSTANTIATE_TEST_SUITE_P(Controller, Fault,
                         testing::Values(FaultCase{"Silent", true, "silent", "GPIB receiving error has occurred.",
                                                   kDeviceFailed + "ibrd ended with EABO", kDeviceWorks, std::nullopt},
                                         FaultCase{"Absent", true, "absent", "GPIB transmission error has occurred.",
                                                   kDeviceFailed + "ibwrt ended with ENOL", kDeviceWorks, std::nullopt},
                                         FaultCase{"AbsentAtTheFirstOpen", false, "absent", "The device is not found.",
                                                   "velkcontrol-tango: no listener at address 7 of board 0 after 10 "
                                                   "tries\n",
                                                   "", std::nullopt},
                                         FaultCase{"NoStage", true, "no stage", "The stage has not been connected.", "",
                                                   "", std::vector<Tango::DevBoolean>{false, true, true}}),
                         [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.strName); });

// ---- A real board's link and IB_CONFIG --------------------------------------------------------

// A device that is not simulated, on the stand-in GPIB library with no board: what IB_CONFIG
// names when that is no file is never given to the library, which would end the server or block
// it inside ibfind; the one line says why. Anything else is the library's to read.
struct ConfigurationCase
{
    const char *strName;
    std::function<void(const std::string &strPath)> fnMake; // nullptr: IB_CONFIG not set
    bool bSearched;
    const char *strKind; // what the line says stands at the path
};

void PrintTo(const ConfigurationCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class RealBoard : public testing::TestWithParam<ConfigurationCase>
{
};

TEST_P(RealBoard, IbConfigThatIsNoFileGivesFaultWithoutAskingTheLibrary)
{
    const ConfigurationCase &configuration = GetParam();
    ServerProcess server(R"(velkcontrol-tango/test/DEVICE/VelkAxis: "lab/velk/1"
)");
    char aTemplate[] = "/tmp/velk-ibconfig-XXXXXX";
    const std::string strPath = std::string(mkdtemp(aTemplate)) + "/gpib.conf";
    if (configuration.fnMake) {
        configuration.fnMake(strPath);
        server.SetVariable("IB_CONFIG", strPath);
    }
    server.SetVariable("VELK_STANDIN_SETUP", "no-board");
    ASSERT_TRUE(server.Start());
    auto pAxis = Proxy("lab/velk/1", server);
    for (int iRead = 0; iRead < 3; ++iRead) {
        EXPECT_EQ(pAxis->state(), Tango::FAULT);
        EXPECT_EQ(pAxis->status(), "GPIB board is not found.");
    }
    EXPECT_EQ(RefusalOf([&] { Write(*pAxis, "Position", 100); }), "VelkAxis_Fault");
    const Strings aCalls = server.GpibCalls();
    EXPECT_EQ(std::count(aCalls.begin(), aCalls.end(), "ibfind GPIB0"), configuration.bSearched ? 1 : 0);
    const std::string strOutput = server.Output();
    const std::string strNotLookedFor = "velkcontrol-tango: board \"GPIB0\" not looked for: IB_CONFIG names " + strPath;
    if (configuration.bSearched) {
        EXPECT_EQ(strOutput.find(strNotLookedFor), std::string::npos) << strOutput;
    } else {
        const std::string strLine =
            strNotLookedFor + ", which is " + configuration.strKind + ", not a configuration file";
        const size_t iLine = strOutput.find(strLine);
        EXPECT_NE(iLine, std::string::npos) << strOutput;
        EXPECT_EQ(strOutput.find(strLine, iLine + 1), std::string::npos) << "told more than once:\n" << strOutput;
    }
    EXPECT_EQ(server.Terminate(), 0);
    std::filesystem::remove_all(std::filesystem::path(strPath).parent_path());
}

INSTANTIATE_TEST_SUITE_P(
    IbConfig, RealBoard,
    testing::Values(
        ConfigurationCase{"Directory", [](const std::string &strPath) { std::filesystem::create_directory(strPath); },
                          false, "a directory"},
        ConfigurationCase{"Fifo", [](const std::string &strPath) { mkfifo(strPath.c_str(), 0600); }, false, "a FIFO"},
        ConfigurationCase{"Missing", [](const std::string &) {}, true, nullptr},
        ConfigurationCase{"Unreadable",
                          [](const std::string &strPath) {
                              std::ofstream(strPath) << "interface {\n}\n";
                              chmod(strPath.c_str(), 0);
                          },
                          true, nullptr},
        ConfigurationCase{"Unset", nullptr, true, nullptr}),
    [](const testing::TestParamInfo<ConfigurationCase> &info) { return std::string(info.param.strName); });

Action Writing(const char *strAttribute, double dValue)
{
    return [=](Tango::DeviceProxy &axis) { Write(axis, strAttribute, dValue); };
}

Action Commanding(const char *strCommand)
{
    return [=](Tango::DeviceProxy &axis) { Command(axis, strCommand); };
}

Action Commanding(const char *strCommand, double dArgument)
{
    return [=](Tango::DeviceProxy &axis) { Command(axis, strCommand, dArgument); };
}

// ---- A drive line whose write fails ------------------------------------------------------------

// The library says the line did not go out, yet the controller may have taken it: the stop line
// follows at once, and the request is refused as in FAULT.
struct FailedDriveCase
{
    const char *strName;
    Action fnRequest;
};

void PrintTo(const FailedDriveCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class FailedDrive : public testing::TestWithParam<FailedDriveCase>
{
};

TEST_P(FailedDrive, IsFollowedByTheStopLine)
{
    ServerProcess server(R"(velkcontrol-tango/test/DEVICE/VelkAxis: "lab/velk/1"
)");
    server.SetVariable("VELK_STANDIN_SETUP", "drive-write-fails");
    ASSERT_TRUE(server.Start());
    auto pAxis = Proxy("lab/velk/1", server);
    ASSERT_EQ(pAxis->state(), Tango::ON) << pAxis->status();

    EXPECT_EQ(RefusalOf([&] { GetParam().fnRequest(*pAxis); }), "VelkAxis_Fault");

    Strings aWrites;
    for (const std::string &strCall : server.GpibCalls())
        if (strCall.starts_with("ibwrt "))
            aWrites.push_back(strCall.substr(strCall.find(' ', 6) + 1));
    const auto itDrive = std::find_if(aWrites.begin(), aWrites.end(), [](const std::string &strLine) {
        return strLine.ends_with("G") || strLine.ends_with("O");
    });
    ASSERT_NE(itDrive, aWrites.end());
    ASSERT_NE(itDrive + 1, aWrites.end()) << "nothing after the drive line";
    EXPECT_EQ(*(itDrive + 1), "E");
    EXPECT_EQ(server.Terminate(), 0);
}

// A crash while the drive line is being written: the controller may already have taken it.
TEST_P(FailedDrive, ACrashDuringItsWriteStillSendsTheStopLine)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    ServerProcess server(R"(velkcontrol-tango/test/DEVICE/VelkAxis: "lab/velk/1"
)");
    server.SetVariable("VELK_STANDIN_SETUP", "crash-in-drive");
    ASSERT_TRUE(server.Start());
    auto pAxis = Proxy("lab/velk/1", server);
    ASSERT_EQ(pAxis->state(), Tango::ON) << pAxis->status();
    EXPECT_THROW(GetParam().fnRequest(*pAxis), Tango::DevFailed);
    EXPECT_EQ(server.Terminate(0), 128 + SIGSEGV);
    const Strings aCalls = server.GpibCalls();
    ASSERT_GE(aCalls.size(), 2u);
    EXPECT_TRUE(aCalls[aCalls.size() - 2].ends_with("G") || aCalls[aCalls.size() - 2].ends_with("O"))
        << aCalls[aCalls.size() - 2];
    EXPECT_TRUE(aCalls.back().ends_with(" E")) << aCalls.back();
}

INSTANTIATE_TEST_SUITE_P(Requests, FailedDrive,
                         testing::Values(FailedDriveCase{"Position", Writing("Position", 500)},
                                         FailedDriveCase{"MoveRelative", Commanding("MoveRelative", -500)},
                                         FailedDriveCase{"Home", Commanding("Home")},
                                         FailedDriveCase{"JogPlus", Commanding("JogPlus")}),
                         [](const testing::TestParamInfo<FailedDriveCase> &info) {
                             return std::string(info.param.strName);
                         });

// ---- Refused inputs send nothing ------------------------------------------------------------

enum class Setup { Idle, Moving, NoStage };

struct RefusalCase
{
    const char *strName;
    const char *strDevice;
    Setup eSetup;
    Action fnRequest;
    const char *strReason;
};

void PrintTo(const RefusalCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class Refused : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(Refused, WithItsReasonAndNothingThatDrivesStopsOrPresetsIsSent)
{
    const RefusalCase &refusal = GetParam();
    auto pFirst = Proxy("lab/velk/1");
    if (refusal.eSetup == Setup::Moving) {
        FastDrive(*pFirst, 100);
        Write(*pFirst, "Position", 100000);
        ASSERT_EQ(pFirst->state(), Tango::MOVING);
    } else if (refusal.eSetup == Setup::NoStage) {
        Write(*pFirst, "SimulatedFault", std::string("no stage"));
    }
    auto pAxis = Proxy(refusal.strDevice);
    const Strings aBefore = Server().Commands();

    EXPECT_EQ(RefusalOf([&] { refusal.fnRequest(*pAxis); }), refusal.strReason);

    EXPECT_EQ(Server().Commands(), aBefore);
    if (refusal.eSetup == Setup::Moving) {
        EXPECT_EQ(pFirst->state(), Tango::MOVING);
    }
}

constexpr const char *kReadOnly = "VelkAxis_ReadOnly";
constexpr const char *kOutOfRange = "VelkAxis_OutOfRange";
constexpr const char *kOutsideLimit = "API_WAttrOutsideLimit";
constexpr const char *kMoving = "VelkAxis_Moving";
constexpr const char *kFault = "VelkAxis_Fault";

INSTANTIATE_TEST_SUITE_P(
    Inputs, Refused,
    testing::Values(
        RefusalCase{"ReadOnlyPosition", "lab/velk/ro", Setup::Idle, Writing("Position", 10), kReadOnly},
        RefusalCase{"ReadOnlyMoveRelative", "lab/velk/ro", Setup::Idle, Commanding("MoveRelative", 10), kReadOnly},
        RefusalCase{"ReadOnlyDefinePosition", "lab/velk/ro", Setup::Idle, Commanding("DefinePosition", 5), kReadOnly},
        RefusalCase{"ReadOnlyHome", "lab/velk/ro", Setup::Idle, Commanding("Home"), kReadOnly},
        RefusalCase{"ReadOnlyJogPlus", "lab/velk/ro", Setup::Idle, Commanding("JogPlus"), kReadOnly},
        RefusalCase{"ReadOnlyJogMinus", "lab/velk/ro", Setup::Idle, Commanding("JogMinus"), kReadOnly},
        RefusalCase{"ReadOnlyVelocity", "lab/velk/ro", Setup::Idle, Writing("Velocity", 500), kReadOnly},
        RefusalCase{"ReadOnlyAcceleration", "lab/velk/ro", Setup::Idle, Writing("Acceleration", 10), kReadOnly},
        RefusalCase{"ReadOnlyDeceleration", "lab/velk/ro", Setup::Idle, Writing("Deceleration", 10), kReadOnly},
        RefusalCase{"ReadOnlyBaseRate", "lab/velk/ro", Setup::Idle, Writing("Base_rate", 10), kReadOnly},
        RefusalCase{"ReadOnlyStepPerUnit", "lab/velk/ro", Setup::Idle, Writing("Step_per_unit", 2), kReadOnly},
        RefusalCase{"MoveBeyondTheCount", "lab/velk/1", Setup::Idle, Writing("Position", 10000000), kOutOfRange},
        RefusalCase{"MoveBeyondTheCountInUnits", "lab/velk/mm", Setup::Idle, Writing("Position", 25000.01),
                    kOutOfRange},
        RefusalCase{"RelativeBeyondTheCount", "lab/velk/1", Setup::Idle, Commanding("MoveRelative", -10000000),
                    kOutOfRange},
        RefusalCase{"PositionBeyondTheCounter", "lab/velk/1", Setup::Idle, Writing("Position", 3e9), kOutOfRange},
        RefusalCase{"PositionNotANumber", "lab/velk/1", Setup::Idle, Writing("Position", std::nan("")), kOutsideLimit},
        RefusalCase{"PresetBeyondTheCounter", "lab/velk/1", Setup::Idle, Commanding("DefinePosition", -3e9),
                    kOutOfRange},
        RefusalCase{"VelocityAbove", "lab/velk/1", Setup::Idle, Writing("Velocity", 16001), kOutsideLimit},
        RefusalCase{"VelocityBelow", "lab/velk/1", Setup::Idle, Writing("Velocity", 0), kOutsideLimit},
        RefusalCase{"VelocityFraction", "lab/velk/1", Setup::Idle, Writing("Velocity", 2.5), kOutOfRange},
        RefusalCase{"AccelerationAbove", "lab/velk/1", Setup::Idle, Writing("Acceleration", 1000), kOutsideLimit},
        RefusalCase{"DecelerationBelow", "lab/velk/1", Setup::Idle, Writing("Deceleration", -1), kOutsideLimit},
        RefusalCase{"BaseRateAbove", "lab/velk/1", Setup::Idle, Writing("Base_rate", 1000), kOutsideLimit},
        RefusalCase{"StepPerUnitZero", "lab/velk/1", Setup::Idle, Writing("Step_per_unit", 0), kOutOfRange},
        RefusalCase{"MovingPosition", "lab/velk/1", Setup::Moving, Writing("Position", 5), kMoving},
        RefusalCase{"MovingRelative", "lab/velk/1", Setup::Moving, Commanding("MoveRelative", 5), kMoving},
        RefusalCase{"MovingHome", "lab/velk/1", Setup::Moving, Commanding("Home"), kMoving},
        RefusalCase{"MovingDefinePosition", "lab/velk/1", Setup::Moving, Commanding("DefinePosition", 0), kMoving},
        RefusalCase{"MovingJog", "lab/velk/1", Setup::Moving, Commanding("JogMinus"), kMoving},
        RefusalCase{"MovingStepPerUnit", "lab/velk/1", Setup::Moving, Writing("Step_per_unit", 2), kMoving},
        RefusalCase{"MovingThroughTheOtherDevice", "lab/velk/mm", Setup::Moving, Writing("Position", 1), kMoving},
        RefusalCase{"FaultPosition", "lab/velk/1", Setup::NoStage, Writing("Position", 5), kFault},
        RefusalCase{"FaultHome", "lab/velk/1", Setup::NoStage, Commanding("Home"), kFault},
        RefusalCase{"FaultJog", "lab/velk/1", Setup::NoStage, Commanding("JogPlus"), kFault},
        RefusalCase{"FaultDefinePosition", "lab/velk/1", Setup::NoStage, Commanding("DefinePosition", 1), kFault}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.strName); });

TEST(ReadOnly, DeviceStillReadsAndStops)
{
    auto pAxis = Proxy("lab/velk/1");
    auto pReadOnly = Proxy("lab/velk/ro");
    FastDrive(*pAxis, 2000);
    Write(*pAxis, "Position", 100000);
    ASSERT_TRUE(WaitUntil(*pReadOnly, [&](Tango::DevState) { return ReadDouble(*pReadOnly, "Position") > 100; }));
    EXPECT_EQ(pReadOnly->state(), Tango::MOVING);

    Command(*pReadOnly, "Stop");

    ASSERT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(pAxis->state(), Tango::ON);
    EXPECT_EQ(Server().Commands().back(), "0 7 E");
}

TEST(ReadOnly, RefusesTheSimulationsWritesAndLeavesItAsItWas)
{
    auto pAxis = Proxy("lab/velk/1");
    auto pReadOnly = Proxy("lab/velk/ro");
    Tango::DeviceAttribute limitsBefore = pReadOnly->read_attribute("SimulatedLimits");
    std::vector<Tango::DevLong64> aBefore;
    limitsBefore >> aBefore;

    EXPECT_EQ(RefusalOf([&] { Write(*pReadOnly, "SimulatedFault", std::string("silent")); }), kReadOnly);
    EXPECT_EQ(RefusalOf([&] {
                  std::vector<Tango::DevLong64> aLimits = {-10, 10};
                  Tango::DeviceAttribute value("SimulatedLimits", aLimits);
                  pReadOnly->write_attribute(value);
              }),
              kReadOnly);

    EXPECT_EQ(ReadString(*pReadOnly, "SimulatedFault"), "none");
    Tango::DeviceAttribute limitsAfter = pReadOnly->read_attribute("SimulatedLimits");
    std::vector<Tango::DevLong64> aAfter;
    limitsAfter >> aAfter;
    EXPECT_EQ(aAfter, aBefore);
    EXPECT_EQ(pAxis->state(), Tango::ON);
}

// ---- Under load -------------------------------------------------------------------------------

// Clients that read the device as fast as they can, each with a proxy of its own, until they
// are told to end; what they saw go wrong is counted by reason.
class Readers
{
public:
    Readers(const std::string &strDevice, int iCount)
    {
        for (int i = 0; i < iCount; ++i)
            m_aThreads.emplace_back([this, strDevice] {
                auto pProxy = Proxy(strDevice);
                while (m_bReading) {
                    const std::string strReason = RefusalOf([&] {
                        ReadDouble(*pProxy, "Position");
                        pProxy->state();
                    });
                    const std::lock_guard lock(m_mtxReasons);
                    ++m_mapReasons[strReason];
                }
            });
    }

    ~Readers() { End(); }
    Readers(const Readers &) = delete;
    Readers &operator=(const Readers &) = delete;

    // The reasons of the reads that failed, with their counts.
    std::map<std::string, int> End()
    {
        m_bReading = false;
        for (std::thread &thread : m_aThreads)
            if (thread.joinable())
                thread.join();
        std::map<std::string, int> mapFailed = m_mapReasons;
        mapFailed.erase("");
        return mapFailed;
    }

private:
    std::atomic<bool> m_bReading{true};
    std::mutex m_mtxReasons;
    std::map<std::string, int> m_mapReasons;
    std::vector<std::thread> m_aThreads;
};

std::string Reasons(const std::map<std::string, int> &mapFailed)
{
    std::string strReasons;
    for (const auto &[strReason, iCount] : mapFailed)
        strReasons += strReason + " " + std::to_string(iCount) + "; ";
    return strReasons;
}

bool TimedOut(const std::map<std::string, int> &mapFailed)
{
    return mapFailed.contains("API_CommandTimedOut") || mapFailed.contains("API_DeviceTimedOut");
}

// What the stop waits for is the one exchange in flight: with the controller silent that is one
// read time-out (1 s), whatever the number of readers.
TEST(StopUnderLoad, WithASilentControllerAndEightReadersGoesOutWithinOnePointThreeSeconds)
{
    auto pAxis = Proxy("lab/velk/1");
    auto pOther = Proxy("lab/velk/2");
    FastDrive(*pAxis, 1000);
    Write(*pAxis, "Position", 100000);
    ASSERT_EQ(pAxis->state(), Tango::MOVING);
    Readers readers("lab/velk/1", 8);
    Write(*pOther, "SimulatedFault", std::string("silent"));
    // The readers meet the failure and its retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const size_t nBefore = Server().Commands().size();

    const auto tAsked = std::chrono::steady_clock::now();
    Command(*pAxis, "Stop");
    const auto tTaken = std::chrono::steady_clock::now() - tAsked;

    const Strings aCommands = Server().Commands();
    ASSERT_GT(aCommands.size(), nBefore);
    EXPECT_EQ(aCommands.back(), "0 7 E");
    EXPECT_LT(tTaken, std::chrono::milliseconds(1300));
    EXPECT_FALSE(TimedOut(readers.End()));
    Write(*pOther, "SimulatedFault", std::string("none"));
    EXPECT_TRUE(WaitForRest(*pAxis));
}

// Init and the admin device's DevRestart during a move, with 12 clients reading the device back
// to back all the while: the stop goes out before the command returns, neither the command nor any
// reader waits for the device's monitor past a client's time-out, and no read fails because of an
// Init. DevRestart makes the new device, whose start stops the axis, before it lets the old one go
// once no request runs in it; a stop left to the old device's end would come after the command had
// returned. What holds on a loaded machine is that order, not a time: the readers go on until the
// stop line has gone out or the command has returned, ten seconds at most.
struct Reinit
{
    bool bStoppedOnReturn = false; // the stop line had gone out when the command returned
    std::string strRefusal;        // of the command, a client's time-out included
    std::map<std::string, int> mapReadsFailed;
};

Reinit ReinitDuringAMove(Tango::DeviceProxy &axis, const std::function<void()> &fnCommand)
{
    FastDrive(axis, 2000);
    Write(axis, "Position", ReadDouble(axis, "Position") + 100000);
    EXPECT_EQ(axis.state(), Tango::MOVING);
    Readers readers("lab/velk/1", 12);
    // Into the watch's sampling, at a different point each time.
    static int s_iTry = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 13 * s_iTry++ % 60));
    const size_t nBefore = Server().Commands().size();
    const auto Stopped = [nBefore] {
        const Strings aCommands = Server().Commands();
        return aCommands.size() > nBefore && aCommands.back() == "0 7 E";
    };

    Reinit reinit;
    std::atomic<bool> bReturned{false};
    std::thread command([&] {
        reinit.strRefusal = RefusalOf(fnCommand);
        reinit.bStoppedOnReturn = Stopped();
        bReturned = true;
    });
    const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bReturned && !Stopped() && std::chrono::steady_clock::now() < tGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reinit.mapReadsFailed = readers.End();
    command.join();
    EXPECT_TRUE(WaitForRest(axis));
    return reinit;
}

TEST(InitUnderLoad, StopsTheAxisBeforeItReturnsWithoutATimeOut)
{
    auto pAxis = Proxy("lab/velk/1");
    for (int iTry = 0; iTry < 40; ++iTry) {
        SCOPED_TRACE("try " + std::to_string(iTry));
        const Reinit reinit = ReinitDuringAMove(*pAxis, [&] { Command(*pAxis, "Init"); });
        EXPECT_EQ(reinit.strRefusal, "");
        EXPECT_TRUE(reinit.bStoppedOnReturn) << "no stop line when Init returned";
        // A read that comes while the watch ends is answered by the axis, which still reads.
        EXPECT_TRUE(reinit.mapReadsFailed.empty()) << Reasons(reinit.mapReadsFailed);
        EXPECT_EQ(pAxis->state(), Tango::ON);
    }
}

TEST(DevRestartUnderLoad, StopsTheAxisBeforeItReturns)
{
    auto pAxis = Proxy("lab/velk/1");
    auto pAdmin = Proxy("dserver/velkcontrol-tango/test");
    pAdmin->set_timeout_millis(60000);
    for (int iTry = 0; iTry < 10; ++iTry) {
        SCOPED_TRACE("try " + std::to_string(iTry));
        const Reinit reinit = ReinitDuringAMove(*pAxis, [&] {
            Tango::DeviceData argument;
            std::string strDevice = "lab/velk/1";
            argument << strDevice;
            pAdmin->command_inout("DevRestart", argument);
        });
        EXPECT_EQ(reinit.strRefusal, "");
        EXPECT_TRUE(reinit.bStoppedOnReturn) << "no stop line when DevRestart returned";
        EXPECT_FALSE(TimedOut(reinit.mapReadsFailed));
        EXPECT_EQ(pAxis->state(), Tango::ON);
    }
}

// Init during a move on a controller that has fallen silent: the watch's look in flight costs a
// read time-out, after which it waits for the device's monitor that Init holds. The stop line goes
// out before anything else, Init lets the watch's last look end and returns in time, and the device
// is in FAULT until the controller answers again. Each try comes at another point of the link's
// retry, the first two inside its first silent exchange.
TEST(InitOnASilentController, StopsTheAxisFirstAndLetsTheWatchsLastLookEnd)
{
    auto pAxis = Proxy("lab/velk/1");
    for (int iTry = 0; iTry < 3; ++iTry) {
        SCOPED_TRACE("try " + std::to_string(iTry));
        FastDrive(*pAxis, 2000);
        Write(*pAxis, "Position", ReadDouble(*pAxis, "Position") + 100000);
        ASSERT_EQ(pAxis->state(), Tango::MOVING);
        Write(*pAxis, "SimulatedFault", std::string("silent"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 400 * iTry));
        const size_t nBefore = Server().Commands().size();

        EXPECT_EQ(RefusalOf([&] { Command(*pAxis, "Init"); }), "");

        const Strings aCommands = Server().Commands();
        EXPECT_EQ(Strings(aCommands.begin() + static_cast<ptrdiff_t>(nBefore), aCommands.end()), (Strings{"0 7 E"}));
        EXPECT_EQ(pAxis->state(), Tango::FAULT);
        EXPECT_EQ(pAxis->status(), "GPIB receiving error has occurred.");
        Write(*pAxis, "SimulatedFault", std::string("none"));
        EXPECT_TRUE(WaitUntil(*pAxis, [](Tango::DevState eState) { return eState == Tango::ON; }));
        const double dRest = ReadDouble(*pAxis, "Position");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(ReadDouble(*pAxis, "Position"), dRest);
    }
}

// ---- Hold-to-run jog ------------------------------------------------------------------------

TEST(Jog, RunsWhileRenewedAndStopsWhenTheRenewalsStop)
{
    auto pAxis = Proxy("lab/velk/1");
    FastDrive(*pAxis, 1000);
    Command(*pAxis, "JogPlus");
    // Renewed well within the window for more than twice its length.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Command(*pAxis, "JogPlus");
    }
    EXPECT_EQ(pAxis->state(), Tango::MOVING);
    // The renewals go no further than the server.
    EXPECT_EQ(Server().Commands().back(), "0 7 A1L100R0F1000P8000000UG");

    ASSERT_TRUE(WaitForRest(*pAxis));

    EXPECT_EQ(Server().Commands().back(), "0 7 E");
    EXPECT_EQ(pAxis->state(), Tango::ON);
    const double dEnd = ReadDouble(*pAxis, "Position");
    EXPECT_GT(dEnd, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadDouble(*pAxis, "Position"), dEnd);
}

// A jog that reaches a limit switch has stopped pulsing, but it is not over until its stop line: the
// dead-man still sends it when the renewals stop, a crash sends it before, and afterwards the axis
// takes a move again. The limit lies 500 pulses out, reached in a thirtieth of the jog's window.
void JogIntoTheCwLimit(Tango::DeviceProxy &axis)
{
    FastDrive(axis, 16000);
    std::vector<Tango::DevLong64> aLimits = {-100000, 500};
    Tango::DeviceAttribute limits("SimulatedLimits", aLimits);
    axis.write_attribute(limits);
    Command(axis, "JogPlus");
    ASSERT_TRUE(WaitUntil(axis, [](Tango::DevState eState) { return eState == Tango::ALARM; }));
}

TEST(Jog, AtALimitIsStoppedWhenTheRenewalsStopAndAMoveGoesAfterwards)
{
    auto pAxis = Proxy("lab/velk/1");
    JogIntoTheCwLimit(*pAxis);
    EXPECT_TRUE(WaitUntil(*pAxis, [](Tango::DevState) { return Server().Commands().back() == "0 7 E"; }))
        << Server().Commands().back();
    EXPECT_EQ(pAxis->state(), Tango::ALARM);

    EXPECT_EQ(RefusalOf([&] { Command(*pAxis, "MoveRelative", -200); }), "");
    ASSERT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(pAxis->state(), Tango::ON);
    EXPECT_EQ(ReadDouble(*pAxis, "DialPosition"), 300);
}

TEST(Jog, AtALimitIsStoppedByACrashOfTheServer)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    ServerProcess server(kTestDevices);
    ASSERT_TRUE(server.Start());
    auto pAxis = Proxy("lab/velk/1", server);
    JogIntoTheCwLimit(*pAxis);
    EXPECT_EQ(server.Terminate(SIGSEGV), 128 + SIGSEGV);
    EXPECT_EQ(server.Commands().back(), "0 7 E");
}

// ---- Shutdown -------------------------------------------------------------------------------

enum class Motion { Move, Jog };

struct SignalCase
{
    int iSignal;
    Motion eMotion;
};

void PrintTo(const SignalCase &row, std::ostream *pStream)
{
    *pStream << SignalName(row.iSignal) << (row.eMotion == Motion::Jog ? " during a jog" : " during a move");
}

class ServerSignal : public testing::TestWithParam<SignalCase>
{
protected:
    // A crash must leave no core file behind.
    void SetUp() override
    {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }
};

TEST_P(ServerSignal, TheStopLineGoesOutBeforeTheServerEndsOrStops)
{
    const SignalCase &row = GetParam();
    ServerProcess server(kTestDevices);
    ASSERT_TRUE(server.Start());
    auto pAxis = Proxy("lab/velk/2", server);
    FastDrive(*pAxis, 1000);
    if (row.eMotion == Motion::Jog)
        Command(*pAxis, "JogMinus");
    else
        Write(*pAxis, "Position", 50000);
    ASSERT_EQ(pAxis->state(), Tango::MOVING);
    const size_t nBefore = server.Commands().size();

    switch (*Velk::ActionOf(row.iSignal)) {
    case Velk::SignalAction::Close:
        EXPECT_EQ(server.Terminate(row.iSignal), 0);
        EXPECT_EQ(server.Commands().back(), "0 7 E");
        break;
    case Velk::SignalAction::Suspend: {
        EXPECT_EQ(server.Suspend(row.iSignal), SIGSTOP);
        EXPECT_EQ(server.Commands().back(), "0 7 E");
        const size_t nAtSuspend = server.Commands().size();
        server.Continue();
        // Not a jog's renewal: after the stop the jog is over.
        EXPECT_TRUE(WaitForRest(*pAxis));
        EXPECT_EQ(server.Commands().size(), nAtSuspend) << "something moved after SIGCONT";
        EXPECT_EQ(server.Terminate(SIGTERM), 0);
        break;
    }
    case Velk::SignalAction::Ignore:
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(server.Running());
        EXPECT_EQ(server.Commands().size(), nBefore) << "the signal changed what the server does";
        EXPECT_EQ(server.Terminate(SIGTERM), 0);
        EXPECT_EQ(server.Commands().back(), "0 7 E");
        break;
    case Velk::SignalAction::Crash:
        EXPECT_EQ(server.Terminate(row.iSignal), 128 + row.iSignal);
        EXPECT_EQ(server.Commands().back(), "0 7 E");
        break;
    }
}

std::vector<SignalCase> EverySignalDuringBothMotions()
{
    std::vector<SignalCase> aRows;
    for (int iSignal : TableSignals())
        for (Motion eMotion : {Motion::Move, Motion::Jog})
            aRows.push_back({iSignal, eMotion});
    return aRows;
}

INSTANTIATE_TEST_SUITE_P(Table, ServerSignal, testing::ValuesIn(EverySignalDuringBothMotions()),
                         [](const testing::TestParamInfo<SignalCase> &info) {
                             return SignalName(info.param.iSignal)
                                    + (info.param.eMotion == Motion::Jog ? "DuringAJog" : "DuringAMove");
                         });

} // namespace
