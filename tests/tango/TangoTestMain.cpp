#include "AxisClient.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<ServerProcess> pServer;

// Each test has a server of its own, started before it and ended by SIGTERM after it; a
// server that does not end with 0 fails the test.
class ServerEnvironment final : public testing::Environment
{
public:
    void SetUp() override
    {
        pServer = std::make_unique<ServerProcess>(kTestDevices);
        ASSERT_TRUE(pServer->Start()) << "velkcontrol-tango did not come up";
    }

    void TearDown() override
    {
        EXPECT_EQ(pServer->Terminate(), 0) << "velkcontrol-tango did not end with 0 on SIGTERM";
        pServer.reset();
    }
};

} // namespace

ServerProcess &Server()
{
    return *pServer;
}

int main(int argc, char *argv[])
{
    // An address where no database answers, so nothing depends on the machine's Tango set-up.
    setenv("TANGO_HOST", "127.0.0.1:1", 1);
    // The servers' GPIB library reads no configuration but the one a test names.
    unsetenv("IB_CONFIG");
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new ServerEnvironment);
    return RUN_ALL_TESTS();
}
