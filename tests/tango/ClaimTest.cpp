#include "AxisClient.h"
#include "ProgramProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Programs that open the controller at address 7 of board 0, each with the project's stand-in
// GPIB library and one claim directory for all of them, as the system's lock directory is.
enum class Kind {
    Server,          // velkcontrol-tango, its two devices on the real controller
    SimulatedServer, // velkcontrol-tango, its device on its own simulated controller
    Panel,           // velkcontrol
    SimulatedPanel,  // velkcontrol-sim
};

const char *NameOf(Kind eKind)
{
    switch (eKind) {
    case Kind::Server:
        return "Server";
    case Kind::SimulatedServer:
        return "SimulatedServer";
    case Kind::Panel:
        return "Panel";
    case Kind::SimulatedPanel:
        return "SimulatedPanel";
    }
    return "";
}

bool IsServer(Kind eKind)
{
    return eKind == Kind::Server || eKind == Kind::SimulatedServer;
}

class Program
{
public:
    Program(Kind eKind, const std::string &strClaims) : m_eKind(eKind), m_strClaims(strClaims)
    {
        if (IsServer(eKind)) {
            std::string strDatabase = R"(velkcontrol-tango/test/DEVICE/VelkAxis: "lab/velk/1", "lab/velk/2"
)";
            if (eKind == Kind::SimulatedServer)
                strDatabase += "lab/velk/1->Simulated: true\nlab/velk/2->Simulated: true\n";
            m_pServer = std::make_unique<ServerProcess>(strDatabase);
            m_pServer->SetVariable("VELK_STANDIN_CLAIMS", strClaims);
        }
    }

    // Started, and its controller opened: a server's on the first state read, a panel's at start.
    bool Start()
    {
        if (m_pServer) {
            if (!m_pServer->Start())
                return false;
            m_pFirst = Proxy("lab/velk/1", *m_pServer);
            m_pSecond = Proxy("lab/velk/2", *m_pServer);
            m_pFirst->state();
            m_pSecond->state();
            return true;
        }
        const char *strProgram = m_eKind == Kind::Panel ? VELK_PROGRAM : VELK_PROGRAM_SIM;
        m_pPanel = std::make_unique<ProgramProcess>(
            strProgram, std::vector<std::string>{},
            ProgramProcess::Environment{{"LD_LIBRARY_PATH", VELK_STANDIN_DIR},
                                        {"QT_QPA_PLATFORM", "offscreen"},
                                        {"VELK_STANDIN_CLAIMS", m_strClaims},
                                        {"VELK_STANDIN_LOG", m_strClaims + "/panel-" + std::to_string(++s_iPanels)}});
        if (!m_pPanel->Started())
            return false;
        // The panel opens the controller at start: the stand-in's log shows the device opened, or
        // standard error the refusal. The simulated panel has no GPIB library to watch.
        if (m_eKind == Kind::SimulatedPanel) {
            std::this_thread::sleep_for(500ms);
            return true;
        }
        const std::string strLog = m_strClaims + "/panel-" + std::to_string(s_iPanels);
        const auto tGiveUp = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < tGiveUp) {
            if (FileText(strLog).find("ibdev 0 7") != std::string::npos
                || m_pPanel->Output().find("not opened") != std::string::npos)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // "velkcontrol-tango (process 4242)", as a refusal names the program.
    std::string Holder() const
    {
        const bool bServer = IsServer(m_eKind);
        return std::string(bServer ? "velkcontrol-tango" : "velkcontrol") + " (process "
               + std::to_string(bServer ? m_pServer->Pid() : m_pPanel->Pid()) + ")";
    }

    // A server's devices both at work, a panel with no refusal on its standard error.
    void ExpectWorking() const
    {
        if (m_pServer) {
            EXPECT_EQ(m_pFirst->state(), Tango::ON) << m_pFirst->status();
            EXPECT_EQ(m_pSecond->state(), Tango::ON) << m_pSecond->status();
        } else {
            EXPECT_EQ(m_pPanel->Output().find("not opened"), std::string::npos) << m_pPanel->Output();
        }
    }

    // Refused by holder: a server's devices in FAULT with a status that names it, a panel's
    // diagnostic line naming it beside its status box's "GPIB connection error".
    void ExpectRefusedBy(const std::string &strHolder) const
    {
        if (m_pServer) {
            const std::string strStatus = "GPIB connection error: the device at address 7 of board 0 was not opened, "
                                          + strHolder + " drives it; one program at a time drives a controller.";
            for (Tango::DeviceProxy *pDevice : {m_pFirst.get(), m_pSecond.get()}) {
                EXPECT_EQ(pDevice->state(), Tango::FAULT);
                EXPECT_EQ(pDevice->status(), strStatus);
            }
            EXPECT_NE(m_pServer->Output().find(
                          "velkcontrol-tango: device at address 7 of board 0 not opened: " + strHolder + " drives it"),
                      std::string::npos)
                << m_pServer->Output();
        } else {
            EXPECT_NE(m_pPanel->Output().find("velkcontrol: device at address 7 of board 0 not opened: " + strHolder
                                              + " drives it; one program at a time drives a controller"),
                      std::string::npos)
                << m_pPanel->Output();
        }
    }

    // Ended at once, as by a crash or the out-of-memory killer.
    void Kill()
    {
        if (m_pServer) {
            m_pServer->Terminate(SIGKILL);
        } else {
            m_pPanel->Signal(SIGKILL);
            m_pPanel->Wait(10s);
        }
    }

    // A refused server's devices open by themselves once the claim is free.
    bool RecoversWithin(std::chrono::milliseconds tLimit) const
    {
        return WaitUntil(
            *m_pFirst, [](Tango::DevState eState) { return eState == Tango::ON; }, tLimit);
    }

    Kind Which() const { return m_eKind; }

private:
    static std::string FileText(const std::string &strPath)
    {
        std::ifstream file(strPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static inline int s_iPanels = 0;
    Kind m_eKind;
    std::string m_strClaims;
    std::unique_ptr<ServerProcess> m_pServer;
    std::unique_ptr<Tango::DeviceProxy> m_pFirst;
    std::unique_ptr<Tango::DeviceProxy> m_pSecond;
    std::unique_ptr<ProgramProcess> m_pPanel;
};

struct ClaimCase
{
    Kind eFirst;
    Kind eSecond;
    bool bRefused; // the second program is refused while the first runs
};

void PrintTo(const ClaimCase &row, std::ostream *pStream)
{
    *pStream << NameOf(row.eFirst) << " then " << NameOf(row.eSecond);
}

class ControllerClaims : public testing::TestWithParam<ClaimCase>
{
public:
    ~ControllerClaims() override { std::filesystem::remove_all(m_strClaims); }

protected:
    ControllerClaims()
    {
        char aTemplate[] = "/tmp/velk-claims-XXXXXX";
        m_strClaims = mkdtemp(aTemplate);
    }

    std::string m_strClaims;
};

TEST_P(ControllerClaims, OneProgramDrivesAControllerAndTheOtherIsRefusedNamingIt)
{
    const ClaimCase &row = GetParam();
    Program first(row.eFirst, m_strClaims);
    ASSERT_TRUE(first.Start());
    Program second(row.eSecond, m_strClaims);
    ASSERT_TRUE(second.Start());

    first.ExpectWorking();
    if (row.bRefused)
        second.ExpectRefusedBy(first.Holder());
    else
        second.ExpectWorking();
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerClaims,
                         testing::Values(ClaimCase{Kind::Server, Kind::Server, true},
                                         ClaimCase{Kind::Panel, Kind::Server, true},
                                         ClaimCase{Kind::Server, Kind::Panel, true},
                                         ClaimCase{Kind::Panel, Kind::Panel, true},
                                         ClaimCase{Kind::SimulatedServer, Kind::Server, false},
                                         ClaimCase{Kind::Server, Kind::SimulatedServer, false},
                                         ClaimCase{Kind::SimulatedPanel, Kind::Server, false},
                                         ClaimCase{Kind::Server, Kind::SimulatedPanel, false},
                                         ClaimCase{Kind::SimulatedPanel, Kind::Panel, false}),
                         [](const testing::TestParamInfo<ClaimCase> &info) {
                             return std::string(NameOf(info.param.eFirst)) + "Then" + NameOf(info.param.eSecond);
                         });

// A claim is the holder's lock, which the system drops with the process however it ends: a
// refused server opens by itself within its retry period.
class KilledHolder : public ControllerClaims
{
};

TEST_P(KilledHolder, LeavesNoClaimBehind)
{
    Program holder(GetParam().eFirst, m_strClaims);
    ASSERT_TRUE(holder.Start());
    Program server(Kind::Server, m_strClaims);
    ASSERT_TRUE(server.Start());
    server.ExpectRefusedBy(holder.Holder());

    holder.Kill();

    EXPECT_TRUE(server.RecoversWithin(3s));
    server.ExpectWorking();
}

INSTANTIATE_TEST_SUITE_P(Holders, KilledHolder,
                         testing::Values(ClaimCase{Kind::Server, Kind::Server, true},
                                         ClaimCase{Kind::Panel, Kind::Server, true}),
                         [](const testing::TestParamInfo<ClaimCase> &info) {
                             return std::string(NameOf(info.param.eFirst));
                         });

} // namespace
