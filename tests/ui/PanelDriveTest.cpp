#include "PanelDrive.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The mouse buttons' bits, as the window passes them.
int ButtonOf(const std::string &strName)
{
    if (strName == "L")
        return 1;
    if (strName == "R")
        return 2;
    if (strName == "M")
        return 4;
    // Other words give no bits, which is how "pointer -" says that no mouse button is down.
    return 0;
}

// Parts come in a fixed order, whatever order the drive set them in, and the rows' expected texts
// depend on it. The drive, lock and timer fields are tested for being set before their value is
// read, so "no drive" (set to false) differs from saying nothing about the drive. With bDriving
// true and iTimerMs 50 the text is "drive, timer 50".
std::string ActionsText(const PanelDrive::Actions &actions)
{
    std::vector<std::string> aParts;
    if (actions.bStop)
        aParts.emplace_back("STOP");
    if (actions.bDriving)
        aParts.emplace_back(*actions.bDriving ? "drive" : "no drive");
    if (actions.bLocked)
        aParts.emplace_back(*actions.bLocked ? "lock" : "unlock");
    // A set value of 0 stops the timer, while an unset one leaves it as it is; a second "refresh
    // moving" during settling expects "-" because the timer already runs.
    if (actions.iTimerMs)
        aParts.push_back(*actions.iTimerMs == 0 ? "timer off" : "timer " + std::to_string(*actions.iTimerMs));
    if (actions.bClose)
        aParts.emplace_back("close");
    std::string strText;
    // The separator goes in front of each part but the first, which is recognised by the text
    // still being empty.
    for (const std::string &strPart : aParts)
        strText += (strText.empty() ? "" : ", ") + strPart;
    // An answer without actions reads "-", so rows can state that nothing is to be done.
    return strText.empty() ? "-" : strText;
}

// Builds the text from the phase and then just those details that are set, so a detail left out of
// an expected text is checked too: a plain "idle" also asserts no settling, no stop request, no
// drive and no timer.
std::string StateText(const PanelDrive &drive)
{
    // Indexed by the numeric value of Current(), without a range check, so the order must follow
    // the enumeration and a further state needs a further text here. The arrays in Feed depend on
    // their enumerations in the same way.
    static const std::array<const char *, 3> aStates = {"idle", "holding", "awaiting"};
    std::string strText = aStates[static_cast<size_t>(drive.Current())];
    // Move 0 is a real move, so a negative number is what marks that none is held.
    if (drive.HeldMove() >= 0)
        strText += " " + std::to_string(drive.HeldMove());
    if (drive.Settling())
        strText += ", settling";
    if (drive.IsMoving())
        strText += ", bMoving";
    if (drive.IsStopRequested())
        strText += ", bStopRequest";
    // Device number 0 counts as no device and is left out.
    if (drive.DriveDevice() != 0)
        strText += ", drive on " + std::to_string(drive.DriveDevice());
    if (drive.TimerMs() != 0)
        strText += ", timer " + std::to_string(drive.TimerMs());
    return strText;
}

// Feeds one event, written as the window would feed it, and gives the drive's answer as text;
// "?" gives the state.
class Driver
{
public:
    std::string Feed(const std::string &strEvent)
    {
        std::istringstream words(strEvent);
        std::string strVerb;
        std::string strArg1;
        std::string strArg2;
        std::string strArg3;
        words >> strVerb >> strArg1 >> strArg2 >> strArg3;
        const auto Move = [&strArg1] { return std::stoi(strArg1); };
        if (strVerb == "?")
            return StateText(m_drive);
        if (strVerb == "mouse" || strVerb == "double") {
            static const std::array<const char *, 3> aKinds = {"ignored", "new", "again"};
            return aKinds[static_cast<size_t>(m_drive.MousePress(Move(), ButtonOf(strArg2), strVerb == "double"))];
        }
        if (strVerb == "again")
            return Checked(m_drive.PressAgain());
        if (strVerb == "press")
            return Checked(m_drive.Press(Move(), ButtonOf(strArg2), strArg3 == "continuous"));
        if (strVerb == "release")
            return m_drive.Release(Move(), ButtonOf(strArg2)) ? "taken" : "not taken";
        if (strVerb == "ended")
            return Checked(m_drive.HandlerEnded());
        if (strVerb == "lost")
            return Checked(m_drive.ReleaseLost());
        if (strVerb == "pointer")
            return Checked(m_drive.PointerAtTick(ButtonOf(strArg1)));
        if (strVerb == "clear") {
            m_drive.ClearStopRequest();
            return "-";
        }
        if (strVerb == "drive")
            return Checked(m_drive.DriveSent(static_cast<int16_t>(Move())));
        if (strVerb == "await")
            return Checked(m_drive.AwaitMove(static_cast<int16_t>(Move())));
        if (strVerb == "moved")
            return Checked(m_drive.MoveEnded());
        if (strVerb == "stop")
            return Checked(m_drive.Stop(strArg1 != "unsent"));
        if (strVerb == "refresh")
            return Checked(m_drive.Refreshed(strArg1 == "moving"));
        if (strVerb == "tick") {
            m_iTickStart = m_drive.Refreshes();
            return "-";
        }
        if (strVerb == "due")
            return m_drive.RefreshDue(m_iTickStart) ? "refresh" : "no refresh";
        if (strVerb == "link")
            return Checked(m_drive.LinkClosing());
        if (strVerb == "close") {
            static const std::array<const char *, 3> aAnswers = {"accept", "refuse", "defer"};
            return aAnswers[static_cast<size_t>(m_drive.CloseRequest())];
        }
        if (strVerb == "signal")
            return Checked(m_drive.Signal());
        if (strVerb == "display")
            return m_drive.DisplayLost() ? "stop line" : "-";
        ADD_FAILURE() << "no such event: " << strEvent;
        return {};
    }

private:
    // The window runs STOP first and carries out the rest afterwards, so an answer that runs
    // STOP must leave the timer, the lock and the link's flag to STOP's own answer.
    static std::string Checked(const PanelDrive::Actions &actions)
    {
        // A close may accompany STOP, as in "STOP, close", so bClose is not checked. A timer value
        // of 0 counts as set and would fail here.
        if (actions.bStop) {
            EXPECT_TRUE(!actions.bDriving && !actions.bLocked && !actions.iTimerMs) << ActionsText(actions);
        }
        return ActionsText(actions);
    }

    PanelDrive m_drive;
    // A number of refreshes, not a time; it stays 0 until the first "tick".
    uint64_t m_iTickStart = 0;
};

using Step = std::pair<const char *, const char *>; // event, answer

struct Row
{
    const char *strName;
    std::vector<Step> aSteps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; without
// it, a failing test would show the row's raw bytes instead of its name.
void PrintTo(const Row &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

// The window's sequences: a press is "mouse", then "again" when it replaces a hold, "press",
// the press handler's steps and "ended"; a release is "release", its handler's steps and
// "ended"; STOP is "stop" and its refresh.
const Row kRows[] = {
    {"continuous: the release stops, and the display settles until the axis stands",
     {{"mouse 0 L", "new"},
      {"press 0 L continuous", "-"},
      {"clear", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"?", "holding 0, drive on 7, timer 50"},
      {"release 0 L", "taken"},
      {"stop", "no drive, timer off"},
      {"refresh moving", "timer 50"},
      {"ended", "-"},
      {"?", "idle, settling, bStopRequest, timer 50"},
      {"refresh moving", "-"},
      {"refresh standing", "timer off"},
      {"?", "idle, bStopRequest"}}},
    {"step or origin: the press starts nothing, the release's move is awaited locked",
     {{"mouse 1 R", "new"},
      {"press 1 R step", "-"},
      {"clear", "-"},
      {"ended", "-"},
      {"?", "holding 1"},
      {"release 1 R", "taken"},
      {"await 7", "drive, lock, timer 200"},
      {"?", "awaiting, bMoving, drive on 7, timer 200"},
      {"moved", "no drive, unlock, timer off"},
      {"refresh standing", "timer off"},
      {"ended", "-"},
      {"?", "idle"}}},
    {"a move awaited with no device open may not run",
     {{"press 0 L step", "-"}, {"ended", "-"}, {"release 0 L", "taken"}, {"await 0", "no drive, lock, timer 200"}}},
    {"a release refused by a field's message box starts nothing",
     {{"press 0 L step", "-"}, {"ended", "-"}, {"release 0 L", "taken"}, {"lost", "-"}, {"ended", "-"}, {"?", "idle"}}},
    {"a continuous press refused by a field: the release its box takes stops when the press returns",
     {{"press 0 L continuous", "-"},
      {"clear", "-"},
      {"lost", "-"},
      {"?", "holding 0"},
      {"ended", "STOP"},
      {"?", "idle"},
      {"release 0 L", "not taken"}}},
    {"another mouse button, a double click and the other button's release change nothing",
     {{"press 0 L continuous", "-"},
      {"ended", "-"},
      {"mouse 0 R", "ignored"},
      {"double 0 L", "ignored"},
      {"release 0 R", "not taken"},
      {"release 1 L", "not taken"},
      {"?", "holding 0"}}},
    {"a double click whose press did not arrive is a press",
     {{"double 1 M", "new"}, {"press 1 M step", "-"}, {"ended", "-"}, {"?", "holding 1"}}},
    {"the held button pressed again: its lost release stops, and the new press ends the settling",
     {{"press 0 L continuous", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"mouse 0 L", "again"},
      {"again", "STOP"},
      {"stop", "no drive, timer off"},
      {"refresh moving", "timer 50"},
      {"press 0 L continuous", "timer off"},
      {"?", "holding 0, bStopRequest"}}},
    {"a press on the other button during a hold ends the hold first",
     {{"press 0 L continuous", "-"}, {"ended", "-"}, {"mouse 1 L", "again"}, {"again", "STOP"}}},
    {"a tick: the held mouse button down keeps the hold, up or its grab taken ends it",
     {{"press 0 R continuous", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"pointer R", "-"},
      {"pointer L", "STOP"},
      {"?", "idle, drive on 7, timer 50"}}},
    {"a tick ends a step hold without a move",
     {{"press 1 L step", "-"}, {"ended", "-"}, {"pointer -", "-"}, {"?", "idle"}, {"release 1 L", "not taken"}}},
    {"a list or the mode changed during a hold: the lost release stops, the link's closing ends the settling",
     {{"press 0 L continuous", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"lost", "STOP"},
      {"stop", "no drive, timer off"},
      {"refresh moving", "timer 50"},
      {"link", "timer off"},
      {"?", "idle, bStopRequest"}}},
    {"the link closing under a drive that may run tells the link",
     {{"press 0 L continuous", "-"}, {"drive 7", "drive, timer 50"}, {"link", "no drive"}}},
    {"STOP from the keyboard during a hold: held and settling at once, and the release stops again",
     {{"press 0 L continuous", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"stop", "no drive, timer off"},
      {"refresh moving", "timer 50"},
      {"?", "holding 0, settling, bStopRequest, timer 50"},
      {"refresh standing", "timer off"},
      {"?", "holding 0, bStopRequest"},
      {"release 0 L", "taken"},
      {"stop", "no drive, timer off"}}},
    {"STOP from the keyboard during a step hold ends it: its release starts no move nobody would wait on",
     {{"press 1 L step", "-"},
      {"clear", "-"},
      {"ended", "-"},
      {"stop", "no drive, timer off"},
      {"refresh standing", "timer off"},
      {"?", "idle, bStopRequest"},
      {"release 1 L", "not taken"}}},
    {"STOP during a wait, and a close in the same pass waits for the release handler",
     {{"press 0 L step", "-"},
      {"ended", "-"},
      {"release 0 L", "taken"},
      {"await 7", "drive, lock, timer 200"},
      {"close", "refuse"},
      {"stop", "no drive, timer off"},
      {"refresh moving", "timer 50"},
      {"?", "awaiting, settling, bStopRequest, timer 50"},
      {"close", "defer"},
      {"moved", "no drive, unlock, timer off"},
      {"refresh moving", "timer 50"},
      {"ended", "close"},
      {"close", "accept"},
      {"lost", "-"},
      {"link", "timer off"},
      {"?", "idle, bStopRequest"}}},
    {"a STOP whose line did not go out leaves the drive running, for a crash's stop line and a signal's STOP",
     {{"press 0 L continuous", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"release 0 L", "taken"},
      {"stop unsent", "timer off"},
      {"ended", "-"},
      {"?", "idle, settling, bStopRequest, drive on 7"},
      {"signal", "STOP"},
      {"stop", "no drive, timer off"},
      {"?", "idle, settling, bStopRequest"}}},
    {"a STOP during a wait whose line did not go out: the wait's end leaves the drive running",
     {{"press 0 L step", "-"},
      {"ended", "-"},
      {"release 0 L", "taken"},
      {"await 7", "drive, lock, timer 200"},
      {"stop unsent", "timer off"},
      {"moved", "unlock, timer off"},
      {"ended", "-"},
      {"?", "idle, settling, bStopRequest, drive on 7"},
      {"display", "stop line"}}},
    {"a close while the press handler runs waits for it, after its lost release",
     {{"press 1 L continuous", "-"}, {"close", "defer"}, {"lost", "-"}, {"ended", "STOP, close"}}},
    {"a close during a hold is accepted, and its lost release stops first",
     {{"press 0 L continuous", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"close", "accept"},
      {"lost", "STOP"},
      {"stop", "no drive, timer off"},
      {"refresh moving", "timer 50"},
      {"link", "timer off"}}},
    {"a signal during a continuous hold stops it, the hold ends",
     {{"press 0 L continuous", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"signal", "STOP"},
      {"?", "idle, drive on 7, timer 50"}}},
    {"a signal during a step hold ends it without a stop",
     {{"press 0 L step", "-"}, {"ended", "-"}, {"signal", "-"}, {"?", "idle"}}},
    {"a signal during a wait stops it as STOP does",
     {{"press 0 L step", "-"},
      {"ended", "-"},
      {"release 0 L", "taken"},
      {"await 7", "drive, lock, timer 200"},
      {"signal", "STOP"}}},
    {"a signal while the press handler holds a drive's lost release back stops now, and again at the end",
     {{"press 0 L continuous", "-"}, {"drive 7", "drive, timer 50"}, {"signal", "STOP"}, {"ended", "STOP"}}},
    {"a signal when idle sends nothing", {{"signal", "-"}}},
    {"the display lost: the stop line only while a drive may run",
     {{"display", "-"}, {"press 0 L continuous", "-"}, {"drive 7", "drive, timer 50"}, {"display", "stop line"}}},
    {"a tick refreshes unless a refresh ran meanwhile or the timer stopped",
     {{"press 0 L continuous", "-"},
      {"drive 7", "drive, timer 50"},
      {"ended", "-"},
      {"tick", "-"},
      {"due", "refresh"},
      {"tick", "-"},
      {"refresh moving", "-"},
      {"due", "no refresh"},
      {"tick", "-"},
      {"stop", "no drive, timer off"},
      {"due", "no refresh"}}},
};

class PanelDriveTable : public testing::TestWithParam<Row>
{
};

// A new Driver for each row keeps sequences independent, so every row starts from a newly
// constructed drive.
TEST_P(PanelDriveTable, AnswersEachEventAsTheWindowCarriesItOut)
{
    Driver driver;
    const std::vector<Step> &aSteps = GetParam().aSteps;
    // A mismatch does not stop the loop, and later steps run on whatever state the drive is in, so
    // the first failing step is the one to look at first. Feed returns a std::string, so the
    // comparison is by content and not by pointer. Steps are counted from 0.
    for (size_t i = 0; i < aSteps.size(); ++i)
        EXPECT_EQ(driver.Feed(aSteps[i].first), aSteps[i].second) << "step " << i << ": " << aSteps[i].first;
}

// Tests are named by the row's index, not by its text, so inserting a row renumbers those after it
// and a filter on a number then picks another sequence.
INSTANTIATE_TEST_SUITE_P(Sequences, PanelDriveTable, testing::ValuesIn(kRows));

} // namespace
