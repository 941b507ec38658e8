#include "ProgramProcess.h"
#include "RfbInput.h"
#include "WaylandDesktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// velkcontrol and velkcontrol-sim on a Wayland compositor of the test's own (headless sway),
// with the operator's mouse and keyboard through wayvnc's virtual devices, driven over RFB: a
// hold and its release, and every way found that a hold or a wait can end there.

namespace {

using namespace std::chrono_literals;
using Kind = ProgramProcess::Outcome::Kind;

constexpr auto kPatience = 15s;

// X keysyms.
constexpr uint32_t kTab = 0xff09;
constexpr uint32_t kF4 = 0xffc1;

// Where the operator puts the pointer, in pixels from the panel's top-left corner: the middle
// of "(+) >>>", the circle of "Step movement", the movement amount's box.
struct Spot
{
    int iX;
    int iY;
};
constexpr Spot kPlusButton{400, 308};
constexpr Spot kStepMode{24, 288};
constexpr Spot kStepText{140, 289};

// A window as the compositor lists it: its app_id and where its client area starts.
struct ListedWindow
{
    std::string strAppId;
    int iX = 0;
    int iY = 0;
};

std::vector<ListedWindow> WindowsOf(const QJsonObject &node, int64_t iPid)
{
    std::vector<ListedWindow> aWindows;
    if (node.value(QLatin1String("pid")).toInteger(-1) == iPid) {
        const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
        const QJsonObject inner = node.value(QLatin1String("window_rect")).toObject();
        aWindows.push_back({node.value(QLatin1String("app_id")).toString().toStdString(),
                            rect.value(QLatin1String("x")).toInt() + inner.value(QLatin1String("x")).toInt(),
                            rect.value(QLatin1String("y")).toInt() + inner.value(QLatin1String("y")).toInt()});
    }
    for (const char *strChildren : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(strChildren)).toArray()) {
            const std::vector<ListedWindow> aMore = WindowsOf(child.toObject(), iPid);
            aWindows.insert(aWindows.end(), aMore.begin(), aMore.end());
        }
    return aWindows;
}

// The descriptor a logged call was made on: "ibwrt 17 E" gives "17".
std::string DescriptorOf(const std::string &strLine)
{
    const size_t iStart = strLine.find(' ') + 1;
    return strLine.substr(iStart, strLine.find(' ', iStart) - iStart);
}

// What the Wayland platform's own libraries leak must not fail a sanitizer build's every program;
// their stacks reach them only when unwound in full.
std::string LeakOptions(const std::string &strSuppressions)
{
    const char *strOptions = std::getenv("LSAN_OPTIONS");
    return "fast_unwind_on_malloc=0:suppressions=" + strSuppressions
           + (strOptions != nullptr ? std::string(":") + strOptions : "");
}

// The program on a desktop of its own, its GPIB library the project's stand-in with every call
// logged, and the operator's hands on that desktop. The program and the library are copies in
// the desktop's folder, where its user can reach them.
class WaylandPanel
{
public:
    explicit WaylandPanel(const char *strProgram = VELK_PROGRAM, const std::string &strSetup = "controller")
        : m_strProgram(strProgram), m_strSetup(strSetup)
    {
    }

    // Starts the desktop and the program on it; empty when they came up, else what failed.
    std::string Start()
    {
        if (!m_desktop.Failure().empty())
            return m_desktop.Failure();
        m_strLog = m_desktop.PathOf("bus.log");
        const std::string strProgram = m_desktop.Copied(m_strProgram);
        m_desktop.Copied(VELK_STANDIN_LIBRARY);
        m_program = m_desktop.Start(strProgram, {},
                                    {{"QT_QPA_PLATFORM", "wayland"},
                                     {"LD_LIBRARY_PATH", m_desktop.PathOf("")},
                                     {"IB_CONFIG", m_desktop.Copied(VELK_STANDIN_DIR "/gpib.conf")},
                                     {"VELK_STANDIN_LOG", m_strLog},
                                     {"VELK_STANDIN_SETUP", m_strSetup},
                                     {"LSAN_OPTIONS", LeakOptions(m_desktop.Copied(VELK_WAYLAND_LEAKS))}});
        m_input.emplace(m_desktop.RfbPort());
        if (!m_input->Connected())
            return m_input->Failure();
        const auto tGiveUp = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < tGiveUp) {
            const std::vector<ListedWindow> aWindows = Windows();
            if (!aWindows.empty()) {
                m_origin = aWindows.front();
                return {};
            }
            if (m_program->Wait(0ms).eKind != Kind::Running)
                return "the program ended: " + m_program->Output();
            std::this_thread::sleep_for(20ms);
        }
        return "no window came: " + m_program->Output();
    }

    WaylandDesktop &Desktop() { return m_desktop; }
    ProgramProcess &Program() { return *m_program; }
    RfbInput &Hands() { return *m_input; }

    // The program's windows, as the compositor lists them now.
    std::vector<ListedWindow> Windows() const
    {
        const std::optional<std::string> strTree = m_desktop.Message({"-t", "get_tree"});
        if (!strTree)
            return {};
        return WindowsOf(QJsonDocument::fromJson(QByteArray::fromStdString(*strTree)).object(), m_program->Pid());
    }

    // A compositor command for the program's windows.
    bool Command(const std::string &strCommand)
    {
        return m_desktop.Message({"[pid=" + std::to_string(m_program->Pid()) + "] " + strCommand}).has_value();
    }

    void MoveTo(Spot at) { m_input->MoveTo(m_origin.iX + at.iX, m_origin.iY + at.iY); }

    void Click(Spot at)
    {
        MoveTo(at);
        m_input->Press(1);
        m_input->Release(1);
    }

    std::vector<std::string> Log() const { return FileLines(m_strLog); }

    // Waits for a line written to the device that ends with strEnd; its place in the log.
    std::optional<size_t> AwaitWrite(const std::string &strEnd, size_t iFrom = 0) const
    {
        return AwaitLoggedWrite(m_strLog, iFrom, strEnd, kPatience);
    }

    // Waits until the display has been refreshed twice after the line at iFrom: the refresh
    // timer has come round, and whatever was due by then has been handled.
    bool AwaitRefreshes(size_t iFrom) const
    {
        const std::optional<size_t> iFirst = AwaitWrite(" %A1", iFrom + 1);
        return iFirst && AwaitWrite(" %A1", *iFirst + 1);
    }

    // Starts a continuous drive by holding "(+) >>>"; the drive line's place in the log.
    std::optional<size_t> Hold()
    {
        MoveTo(kPlusButton);
        m_input->Press(1);
        return AwaitWrite("P8000000UG");
    }

    // Starts a step move of 50000 pulses, whose wait lasts most of a minute.
    std::optional<size_t> StartWait()
    {
        Click(kStepMode);
        // A double click selects the whole "100", which the new amount replaces.
        Click(kStepText);
        Click(kStepText);
        for (const char c : std::string("50000"))
            m_input->Type(static_cast<uint32_t>(c));
        Click(kPlusButton);
        return AwaitWrite("P50000UG");
    }

    // The stop line on the drive's device after the drive at iDrive, and no drive line after
    // the stop; its place in the log.
    std::optional<size_t> StopAfter(size_t iDrive) const
    {
        const std::vector<std::string> aLog = Log();
        return AwaitWrite(DescriptorOf(aLog[iDrive]) + " E", iDrive + 1);
    }

private:
    const std::string m_strProgram;
    const std::string m_strSetup;
    WaylandDesktop m_desktop;
    std::string m_strLog;
    std::unique_ptr<ProgramProcess> m_program;
    std::optional<RfbInput> m_input;
    ListedWindow m_origin;
};

// No line that starts a move after iFrom, and none that takes a descriptor offline.
testing::AssertionResult NothingStartedOrClosedAfter(const std::vector<std::string> &aLog, size_t iFrom)
{
    for (size_t i = iFrom + 1; i < aLog.size(); ++i)
        if (aLog[i].ends_with("UG") || aLog[i].starts_with("ibonl"))
            return testing::AssertionFailure() << "\"" << aLog[i] << "\" after the stop line";
    return testing::AssertionSuccess();
}

// The stop line on the drive's device after the drive at iDrive, before any descriptor went
// offline, then the device and its board offline.
testing::AssertionResult StoppedThenOffline(const std::vector<std::string> &aLog, size_t iDrive)
{
    const std::string strDevice = DescriptorOf(aLog[iDrive]);
    size_t iStop = 0;
    std::vector<std::string> aOffline;
    for (size_t i = iDrive + 1; i < aLog.size(); ++i) {
        if (iStop == 0 && aLog[i] == "ibwrt " + strDevice + " E")
            iStop = i;
        if (!aLog[i].starts_with("ibonl"))
            continue;
        if (iStop == 0)
            return testing::AssertionFailure() << "\"" << aLog[i] << "\" before the stop line";
        aOffline.push_back(DescriptorOf(aLog[i]));
    }
    if (iStop == 0)
        return testing::AssertionFailure() << "no stop line on descriptor " << strDevice;
    if (aOffline.size() != 2 || aOffline.front() != strDevice)
        return testing::AssertionFailure() << aOffline.size() << " descriptors offline, not the device and its board";
    return testing::AssertionSuccess();
}

#define START_OR_SKIP(panel)                                                                                           \
    do {                                                                                                               \
        if (const std::string strMissing = WaylandDesktop::Missing(); !strMissing.empty())                             \
            GTEST_SKIP() << "no Wayland desktop of the test's own: " << strMissing << " not installed";                \
        const std::string strFailure = (panel).Start();                                                                \
        ASSERT_EQ(strFailure, "");                                                                                     \
    } while (false)

// ---- The window's name ----------------------------------------------------------------------

class WaylandAppId : public testing::TestWithParam<std::pair<const char *, const char *>>
{
};

TEST_P(WaylandAppId, IsTheDesktopEntrysNameForEveryWindow)
{
    const auto &[strProgram, strDesktopEntry] = GetParam();
    WaylandPanel panel(strProgram);
    START_OR_SKIP(panel);
    // The simulated stage's window comes after the panel's first frame.
    const size_t nWindows = std::string(strProgram) == VELK_PROGRAM_SIM ? 2 : 1;
    std::vector<ListedWindow> aWindows = panel.Windows();
    for (const auto tGiveUp = std::chrono::steady_clock::now() + kPatience;
         aWindows.size() < nWindows && std::chrono::steady_clock::now() < tGiveUp; aWindows = panel.Windows())
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(aWindows.size(), nWindows);
    for (const ListedWindow &window : aWindows)
        EXPECT_EQ(window.strAppId, strDesktopEntry);
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandAppId,
                         testing::Values(std::pair{VELK_PROGRAM, VELK_APP_ID},
                                         std::pair{VELK_PROGRAM_SIM, VELK_APP_ID "Sim"}),
                         [](const auto &info) { return std::string(info.index == 0 ? "Panel" : "Simulated"); });

// ---- A hold and the ways it ends ----------------------------------------------------------

// How the hold must end.
enum class Ending {
    // The release stops the drive, and nothing before it does.
    AtTheRelease,
    // The release stops the drive at the latest.
    ByTheRelease,
    // The stop line goes out with the button still down, the program runs on, and the late
    // release starts nothing.
    WhileHeld,
    // The stop line goes out first; the program ends with the row's status, taking the link
    // offline when it ends in order.
    ProgramEnds,
};

struct HoldRow
{
    const char *strName;
    std::function<void(WaylandPanel &)> fnDisturb;
    Ending eEnding;
    int iExitStatus = 0;
};

void PrintTo(const HoldRow &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class WaylandHold : public testing::TestWithParam<HoldRow>
{
};

TEST_P(WaylandHold, LeavesNoDriveRunningWithNothingHeld)
{
    const HoldRow &row = GetParam();
    WaylandPanel panel;
    START_OR_SKIP(panel);
    const std::optional<size_t> iDrive = panel.Hold();
    ASSERT_TRUE(iDrive) << "the drive never started: " << panel.Program().Output();
    ASSERT_TRUE(panel.AwaitRefreshes(*iDrive));

    row.fnDisturb(panel);

    switch (row.eEnding) {
    case Ending::AtTheRelease:
    case Ending::ByTheRelease: {
        if (row.eEnding == Ending::AtTheRelease) {
            ASSERT_TRUE(panel.AwaitRefreshes(panel.Log().size()));
            const std::vector<std::string> aBefore = panel.Log();
            EXPECT_TRUE(std::none_of(aBefore.begin() + static_cast<ptrdiff_t>(*iDrive), aBefore.end(),
                                     [](const std::string &strLine) { return strLine.ends_with(" E"); }))
                << "stopped before the release";
        }
        panel.Hands().Release(1);
        const std::optional<size_t> iStop = panel.StopAfter(*iDrive);
        ASSERT_TRUE(iStop) << "no stop line at the release";
        ASSERT_TRUE(panel.AwaitRefreshes(*iStop));
        EXPECT_TRUE(NothingStartedOrClosedAfter(panel.Log(), *iStop));
        break;
    }
    case Ending::WhileHeld: {
        const std::optional<size_t> iStop = panel.StopAfter(*iDrive);
        ASSERT_TRUE(iStop) << "no stop line with the button held";
        EXPECT_EQ(panel.Program().Wait(0ms).eKind, Kind::Running);
        // Whatever reaches the window now, the late release among it, starts nothing.
        panel.Hands().Release(1);
        panel.Hands().MoveTo(0, 0);
        ASSERT_TRUE(panel.AwaitRefreshes(*iStop));
        EXPECT_TRUE(NothingStartedOrClosedAfter(panel.Log(), *iStop));
        break;
    }
    case Ending::ProgramEnds: {
        EXPECT_EQ(panel.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, row.iExitStatus}))
            << panel.Program().Output();
        const std::vector<std::string> aLog = panel.Log();
        const std::optional<size_t> iStop = panel.StopAfter(*iDrive);
        ASSERT_TRUE(iStop) << "no stop line before the program ended";
        if (row.iExitStatus == 0)
            EXPECT_TRUE(StoppedThenOffline(aLog, *iDrive));
        else
            EXPECT_TRUE(NothingStartedOrClosedAfter(aLog, *iStop));
        break;
    }
    }
}

void RunOnTheDesktop(WaylandPanel &panel, const std::vector<std::string> &aCommand)
{
    EXPECT_TRUE(panel.Desktop().Message(aCommand)) << aCommand.front();
}

// As a session's logout ends it; swaymsg may get no answer from a compositor that has gone.
void EndTheCompositor(WaylandPanel &panel)
{
    panel.Desktop().Message({"exit"});
}

const HoldRow kHoldRows[] = {
    {"TheRelease", [](WaylandPanel &) {}, Ending::AtTheRelease},
    // The window keeps the pointer from the press to the release.
    {"PointerLeavesTheWindow", [](WaylandPanel &panel) { panel.Hands().MoveTo(100, 100); }, Ending::AtTheRelease},
    {"WindowMovedByTheCompositor", [](WaylandPanel &panel) { EXPECT_TRUE(panel.Command("move position 10 10")); },
     Ending::ByTheRelease},
    {"FullscreenToggled", [](WaylandPanel &panel) { EXPECT_TRUE(panel.Command("fullscreen toggle")); },
     Ending::ByTheRelease},
    // The compositor takes the pointer from the window and says so with a leave.
    {"OutputDisabled",
     [](WaylandPanel &panel) {
         RunOnTheDesktop(panel, {"output", "HEADLESS-1", "disable"});
         RunOnTheDesktop(panel, {"output", "HEADLESS-1", "enable"});
     },
     Ending::WhileHeld},
    {"WorkspaceSwitched",
     [](WaylandPanel &panel) {
         RunOnTheDesktop(panel, {"workspace", "2"});
     },
     Ending::WhileHeld},
    {"PopupOpenedFromTheKeyboard",
     [](WaylandPanel &panel) {
         // From "(+) >>>" along the tab order to the board list, which F4 opens.
         for (int i = 0; i < 7; ++i)
             panel.Hands().Type(kTab);
         panel.Hands().Type(kF4);
     },
     Ending::WhileHeld},
    // The seat's virtual pointer and keyboard go with the RFB server.
    {"InputDevicesGone",
     [](WaylandPanel &panel) {
         panel.Desktop().RfbServer().Signal(SIGTERM);
         panel.Desktop().RfbServer().Wait(kPatience);
     },
     Ending::WhileHeld},
    {"WindowClosedByTheCompositor", [](WaylandPanel &panel) { EXPECT_TRUE(panel.Command("kill")); },
     Ending::ProgramEnds, 0},
    // Qt's Wayland plugin ends the program with status 1 once the connection breaks.
    {"CompositorExits", [](WaylandPanel &panel) { EndTheCompositor(panel); }, Ending::ProgramEnds, 1},
    {"CompositorKilled", [](WaylandPanel &panel) { panel.Desktop().Compositor().Signal(SIGKILL); }, Ending::ProgramEnds,
     1},
};

INSTANTIATE_TEST_SUITE_P(Ways, WaylandHold, testing::ValuesIn(kHoldRows),
                         [](const testing::TestParamInfo<HoldRow> &info) { return std::string(info.param.strName); });

TEST(WaylandHold, AnotherProgramsNewWindowTakesTheFocus)
{
    WaylandPanel panel;
    START_OR_SKIP(panel);
    const std::optional<size_t> iDrive = panel.Hold();
    ASSERT_TRUE(iDrive) << "the drive never started: " << panel.Program().Output();
    const std::unique_ptr<ProgramProcess> pOther =
        panel.Desktop().Start(panel.Desktop().Copied(VELK_PROGRAM_SIM), {}, {{"QT_QPA_PLATFORM", "wayland"}});
    EXPECT_TRUE(panel.StopAfter(*iDrive)) << "no stop line when the other window came";
}

// ---- A step move's wait -------------------------------------------------------------------

struct WaitRow
{
    const char *strName;
    std::function<void(WaylandPanel &)> fnDisturb;
};

void PrintTo(const WaitRow &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class WaylandWait : public testing::TestWithParam<WaitRow>
{
};

TEST_P(WaylandWait, TheStopLineGoesOutBeforeTheProgramEnds)
{
    WaylandPanel panel;
    START_OR_SKIP(panel);
    const std::optional<size_t> iDrive = panel.StartWait();
    ASSERT_TRUE(iDrive) << "the move never started: " << panel.Program().Output();
    GetParam().fnDisturb(panel);
    EXPECT_EQ(panel.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 1}));
    const std::optional<size_t> iStop = panel.StopAfter(*iDrive);
    ASSERT_TRUE(iStop) << "no stop line before the program ended";
    EXPECT_TRUE(NothingStartedOrClosedAfter(panel.Log(), *iStop));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WaylandWait,
    testing::Values(WaitRow{"CompositorExits", [](WaylandPanel &panel) { EndTheCompositor(panel); }},
                    WaitRow{"CompositorKilled",
                            [](WaylandPanel &panel) { panel.Desktop().Compositor().Signal(SIGKILL); }}),
    [](const testing::TestParamInfo<WaitRow> &info) { return std::string(info.param.strName); });

// A close from the compositor is refused while a move is awaited: the wait goes on, and ends
// as STOP ends it when a signal closes the program.
TEST(WaylandWait, ACloseFromTheCompositorIsRefusedAndTheWaitGoesOn)
{
    WaylandPanel panel;
    START_OR_SKIP(panel);
    const std::optional<size_t> iDrive = panel.StartWait();
    ASSERT_TRUE(iDrive) << "the move never started: " << panel.Program().Output();
    EXPECT_TRUE(panel.Command("kill"));
    ASSERT_TRUE(panel.AwaitRefreshes(panel.Log().size()));
    EXPECT_EQ(panel.Program().Wait(0ms).eKind, Kind::Running);
    EXPECT_EQ(panel.Windows().size(), 1u);
    panel.Program().Signal(SIGTERM);
    EXPECT_EQ(panel.Program().Wait(kPatience), (ProgramProcess::Outcome{Kind::Exited, 0})) << panel.Program().Output();
    EXPECT_TRUE(StoppedThenOffline(panel.Log(), *iDrive));
}

} // namespace
