/*
 * Checks that a claim on a board and address, kept in a directory, shuts out other claims until it
 * is released or its holder dies. Each test works in a temporary directory of its own, which goes
 * with the fixture. A claim that cannot be taken is still returned, not held and with the reason
 * in Refusal.
 */
#include "ControllerClaim.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class Claims : public testing::Test
{
public:
    ~Claims() override { std::filesystem::remove_all(m_strDirectory); }

protected:
    Claims()
    {
        char aTemplate[] = "/tmp/velk-claims-XXXXXX";
        m_strDirectory = mkdtemp(aTemplate);
    }

    std::string m_strDirectory;
};

TEST_F(Claims, AHeldClaimRefusesEveryOtherAndNamesItsHolder)
{
    Velk::ControllerClaim first = Velk::ControllerClaim::Take(m_strDirectory, 0, 7);
    ASSERT_TRUE(first.Held());
    const Velk::ControllerClaim second = Velk::ControllerClaim::Take(m_strDirectory, 0, 7);
    EXPECT_FALSE(second.Held());
    // Both claims belong to this process, so the holder named is the test itself.
    EXPECT_EQ(second.Refusal(),
              std::string(program_invocation_short_name) + " (process " + std::to_string(getpid()) + ") drives it");
    EXPECT_TRUE(Velk::ControllerClaim::Take(m_strDirectory, 1, 7).Held()) << "another board";

    first = Velk::ControllerClaim();
    EXPECT_TRUE(Velk::ControllerClaim::Take(m_strDirectory, 0, 7).Held()) << "let go when released";
}

TEST_F(Claims, AHolderKilledOutrightLeavesNoClaimBehind)
{
    int aReady[2];
    ASSERT_EQ(pipe(aReady), 0);
    const pid_t iChild = fork();
    if (iChild == 0) {
        const Velk::ControllerClaim claim = Velk::ControllerClaim::Take(m_strDirectory, 0, 7);
        const char cHeld = claim.Held() ? 'y' : 'n';
        if (write(aReady[1], &cHeld, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char cHeld = 0;
    // Blocks until the child has tried to take the claim, so the check below cannot run too early.
    ASSERT_EQ(read(aReady[0], &cHeld, 1), 1);
    ASSERT_EQ(cHeld, 'y');
    EXPECT_FALSE(Velk::ControllerClaim::Take(m_strDirectory, 0, 7).Held());

    // SIGKILL gives the child no chance to run a destructor. The waitpid makes sure it is gone
    // before the claim is tried again.
    kill(iChild, SIGKILL);
    waitpid(iChild, nullptr, 0);
    EXPECT_TRUE(Velk::ControllerClaim::Take(m_strDirectory, 0, 7).Held());
}

TEST_F(Claims, ADirectoryThatCannotHoldTheFileRefusesWithTheReason)
{
    const Velk::ControllerClaim claim = Velk::ControllerClaim::Take(m_strDirectory + "/missing", 0, 7);
    EXPECT_FALSE(claim.Held());
    EXPECT_NE(claim.Refusal().find("cannot be opened: No such file or directory"), std::string::npos)
        << claim.Refusal();
}

} // namespace
