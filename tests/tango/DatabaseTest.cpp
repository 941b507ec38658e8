#include "AxisClient.h"
#include "TangoDatabase.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The local addresses that the process listens on over TCP, IPv4 and IPv6, in /proc's hex.
std::vector<std::string> ListeningAddresses(pid_t iPid)
{
    // /proc/net/tcp lists the sockets of all processes, so the process's own socket inodes are
    // gathered first and then matched against it.
    std::set<std::string> setSockets;
    const std::string strFds = "/proc/" + std::to_string(iPid) + "/fd";
    if (DIR *pDir = opendir(strFds.c_str())) {
        while (const dirent *pEntry = readdir(pDir)) {
            char aTarget[64] = {};
            // readlink adds no terminator: the zeroed buffer and the byte held back do. In
            // "socket:[4242]" the number starts at 8 and the bracket is at 12, which leaves 4
            // digits.
            if (readlink((strFds + "/" + pEntry->d_name).c_str(), aTarget, sizeof aTarget - 1) > 0
                && std::string_view(aTarget).starts_with("socket:["))
                setSockets.insert(std::string(aTarget + 8, std::string_view(aTarget).find(']') - 8));
        }
        closedir(pDir);
    }
    std::vector<std::string> aAddresses;
    for (const char *strTable : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table(strTable);
        std::string strLine;
        // The first line holds the column titles.
        std::getline(table, strLine);
        while (std::getline(table, strLine)) {
            std::istringstream fields(strLine);
            std::string strSlot, strLocal, strRemote, strState, strQueues, strTimer, strRetransmits, strUid, strTimeout,
                strInode;
            fields >> strSlot >> strLocal >> strRemote >> strState >> strQueues >> strTimer >> strRetransmits >> strUid
                >> strTimeout >> strInode;
            // State 0A is a listening socket. "0100007F:1F90" is cut at the colon, and an address
            // is kept once per socket, so the list's size counts listening sockets.
            if (strState == "0A" && setSockets.contains(strInode))
                aAddresses.push_back(strLocal.substr(0, strLocal.find(':')));
        }
    }
    return aAddresses;
}

bool Loopback(const std::string &strAddress)
{
    return strAddress == "0100007F" || strAddress == "00000000000000000000000001000000";
}

class WithADatabase : public testing::Test
{
protected:
    void SetUp() override
    {
        // A reason that starts with FAILED fails the test, another reason skips it, and an empty
        // one lets it run.
        ASSERT_FALSE(database.WhyNot().starts_with("FAILED")) << database.WhyNot();
        if (!database.WhyNot().empty())
            GTEST_SKIP() << "no Tango database of the test's own: " << database.WhyNot();
        database.Register("lab/velk/1", {{"Simulated", "true"}});
        server.UseDatabase(database.TangoHost(), "");
    }

    // Members are destroyed in reverse order, so the server is gone before its database.
    TangoDatabase database;
    ServerProcess server{""};
};

// Whoever reaches the port can move the stage: with a database and no endpoint named, the
// server, its event sockets included, listens on loopback, which is also what it publishes.
TEST_F(WithADatabase, TheServerListensOnLoopbackUnlessTheOperatorNamesAnEndpoint)
{
    ASSERT_TRUE(server.Start());
    auto pAxis = Proxy("lab/velk/1", server);
    EXPECT_EQ(pAxis->state(), Tango::ON);
    {
        // The event sockets open with the first subscription.
        struct Ignore final : Tango::CallBack
        {
            void push_event(Tango::EventData *) override {}
        } ignore;
        const int iEvents = pAxis->subscribe_event("Position", Tango::CHANGE_EVENT, &ignore);
        pAxis->unsubscribe_event(iEvents);
    }
    const std::vector<std::string> aAddresses = ListeningAddresses(server.Pid());
    // Also keeps the loop below from passing on an empty list.
    EXPECT_GE(aAddresses.size(), 2u) << "the device port and the event port";
    for (const std::string &strAddress : aAddresses)
        EXPECT_TRUE(Loopback(strAddress)) << strAddress;
    // The IOR is hexadecimal text, so the address is sought as its ASCII codes: 31 32 37 for
    // "127", 2e for the dot.
    EXPECT_NE(pAxis->import_info().ior.find("3132372e302e302e31"), std::string::npos)
        << "127.0.0.1 is not what the database publishes";
    pAxis.reset();
    ASSERT_EQ(server.Terminate(), 0);

    server.UseDatabase(database.TangoHost(), "giop:tcp::");
    ASSERT_TRUE(server.Start());
    const std::vector<std::string> aOpened = ListeningAddresses(server.Pid());
    EXPECT_TRUE(std::any_of(aOpened.begin(), aOpened.end(), [](const std::string &s) { return !Loopback(s); }))
        << "giop:tcp:: names every interface";
    EXPECT_EQ(server.Terminate(), 0);
}

TEST_F(WithADatabase, InitWhileItIsDownSaysWhatFailedAndTheDeviceRecoversOnceItAnswers)
{
    ASSERT_TRUE(server.Start());
    auto pAxis = Proxy("lab/velk/1", server);
    ASSERT_EQ(pAxis->state(), Tango::ON);
    Write(*pAxis, "Velocity", 3000);
    ASSERT_TRUE(database.StopServer());

    Command(*pAxis, "Init");

    EXPECT_EQ(pAxis->state(), Tango::FAULT);
    const std::string strStatus = pAxis->status();
    EXPECT_TRUE(strStatus.starts_with("Init could not read the device properties from the Tango database ("))
        << strStatus;
    EXPECT_TRUE(strStatus.ends_with("The device asks again once a second while its state is read, and at every Init."))
        << strStatus;
    ASSERT_TRUE(database.StartServer());
    EXPECT_TRUE(WaitUntil(
        *pAxis, [](Tango::DevState eState) { return eState == Tango::ON; }, 10s));
    EXPECT_EQ(ReadDouble(*pAxis, "Velocity"), 3000) << "the set point Init could not apply";
    pAxis.reset();
    EXPECT_EQ(server.Terminate(), 0);
}

// A memorised setting written while the database is down would run until the next start and then
// come back as it was: the write is refused and changes nothing, the set point included.
TEST_F(WithADatabase, AMemorisedWriteWhileItIsDownIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(server.Start());
    auto pAxis = Proxy("lab/velk/1", server);
    Write(*pAxis, "Velocity", 3000);
    Write(*pAxis, "Acceleration", 20);
    ASSERT_TRUE(database.StopServer());

    EXPECT_EQ(RefusalOf([&] { Write(*pAxis, "Velocity", 5000); }), "VelkAxis_Database");
    EXPECT_EQ(RefusalOf([&] { Write(*pAxis, "Deceleration", 40); }), "VelkAxis_Database");

    EXPECT_EQ(ReadDouble(*pAxis, "Velocity"), 3000);
    EXPECT_EQ(ReadDouble(*pAxis, "Acceleration"), 20);
    Tango::DeviceAttribute velocity = pAxis->read_attribute("Velocity");
    std::vector<double> aSetPoint;
    velocity.extract_set(aSetPoint);
    EXPECT_EQ(aSetPoint, std::vector<double>{3000}) << "the set point";
    Command(*pAxis, "MoveRelative", 10);
    ASSERT_TRUE(WaitForRest(*pAxis));
    EXPECT_EQ(server.Commands().back(), "0 7 A1L100R20F3000P10UG") << "the drive runs on the old settings";

    ASSERT_TRUE(database.StartServer());
    // The server's database client waits a second after a failed connection before it tries again.
    const auto tGiveUp = std::chrono::steady_clock::now() + 10s;
    while (RefusalOf([&] { Write(*pAxis, "Base_rate", 50); }) == "VelkAxis_Database") {
        ASSERT_LT(std::chrono::steady_clock::now(), tGiveUp);
        std::this_thread::sleep_for(100ms);
    }
    pAxis.reset();
    ASSERT_EQ(server.Terminate(), 0);
    ASSERT_TRUE(server.Start());
    pAxis = Proxy("lab/velk/1", server);
    EXPECT_EQ(ReadDouble(*pAxis, "Velocity"), 3000);
    EXPECT_EQ(ReadDouble(*pAxis, "Deceleration"), 20);
    EXPECT_EQ(ReadDouble(*pAxis, "Base_rate"), 50);
    pAxis.reset();
    EXPECT_EQ(server.Terminate(), 0);
}

// Without a database the devices run on the defaults, but for the axis: a name that ends in /2
// names the second axis, so that lab/velk/1 and lab/velk/2 drive the stage's two axes.
TEST(WithoutADatabase, EachDeviceOfTheListDrivesItsOwnAxis)
{
    ServerProcess server("");
    server.UseNoDatabase("lab/velk/1,lab/velk/2");
    ASSERT_TRUE(server.Start());
    for (const auto &[strDevice, dTarget] : {std::pair{"lab/velk/1", 300.0}, std::pair{"lab/velk/2", -200.0}}) {
        SCOPED_TRACE(strDevice);
        auto pAxis = Proxy(strDevice, server);
        Write(*pAxis, "Velocity", 16000);
        Write(*pAxis, "Acceleration", 0);
        Write(*pAxis, "Position", dTarget);
        EXPECT_TRUE(WaitForRest(*pAxis));
        EXPECT_EQ(ReadDouble(*pAxis, "Position"), dTarget);
    }
    std::vector<std::string> aDrives;
    for (const std::string &strCall : server.GpibCalls())
        if (strCall.starts_with("ibwrt ") && strCall.ends_with("G"))
            aDrives.push_back(strCall.substr(strCall.find(' ', 6) + 1));
    EXPECT_EQ(aDrives, (std::vector<std::string>{"A1L100R0F16000P300UG", "A2L100R0F16000P200DG"}));
    EXPECT_EQ(ReadDouble(*Proxy("lab/velk/1", server), "Position"), 300) << "the second device moved the first axis";
    EXPECT_EQ(server.Terminate(), 0);
}

} // namespace
