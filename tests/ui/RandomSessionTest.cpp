/*
 * Puts the panel through a long random run of operator actions and bus faults, and checks that
 * each action leaves it idle. The test asks Operator for one action at a time; Operator draws it
 * from a seeded generator and carries it out through the harness it owns. Every draw comes from
 * that one generator, so adding, removing or reordering a draw changes all the actions after it.
 * Faults switched on by one action stay on for later ones until another draw switches them off.
 */
#include "PanelHarness.h"
#include "SimSrqHolder.h"
#include "TestPanelTimer.h"
#include "VelkControl.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <random>

namespace {

// A fixed seed repeats the run, but only with the same standard library: the engine's output is
// standardised, the distribution's is not.
constexpr unsigned kSeed = 20261222;
constexpr int kActions = 3000;

// A letter anywhere in the line counts, so "E\r\n" and "%A1\r\n" are not drive lines.
bool IsDriveLine(const std::string &strLine)
{
    return strLine.find('L') != std::string::npos || strLine.find('O') != std::string::npos;
}

class Operator
{
public:
    // Attached in the body because m_holder is constructed after m_panel.
    explicit Operator(unsigned iSeed) : m_random(iSeed) { m_panel.bus.Attach(0, 8, m_holder); }

    PanelHarness &Panel() { return m_panel; }

    // One random action; returns what it was, for the failure message.
    std::string Act()
    {
        // Calls and messages are cleared first, so that the check in Move sees only what this
        // action caused.
        m_panel.bus.ClearCalls();
        m_panel.ClearMessages();
        // Repeated cases are weights: of twelve equal draws, three move, two type and one goes to
        // each other action, with 11 falling to the default.
        switch (Pick(12)) {
        case 0:
            return SelectMode();
        case 1:
        case 2:
            return TypeField();
        case 3:
        case 4:
        case 5:
            return Move();
        case 6:
            m_panel.Click(m_panel.Button("btnStop"));
            return "STOP";
        case 7:
            return ChooseLink();
        case 8:
            return SetPosition();
        case 9:
            return ToggleFault();
        case 10:
            m_panel.AdvanceMs(Pick(300));
            return "wait";
        default:
            m_panel.Choose(m_panel.List("cmbAxis"), Pick(2));
            return "axis";
        }
    }

private:
    // Both bounds are inclusive, hence the minus one: Pick(12) gives 0 to 11. iCount must be at
    // least 1.
    int Pick(int iCount) { return std::uniform_int_distribution<int>(0, iCount - 1)(m_random); }

    QString RandomText()
    {
        static const QStringList aOdd = {"",    " ",   "1.5", "12abc", "+",      "-0", "1E3", "99999999999999999999",
                                         " 7 ", "007", "+12", "-5",    "\u0661", "1 2"};
        // One text in three is odd: empty, signed, padded, too large for 64 bits or with a
        // non-ASCII digit. The rest are plain numbers, half of them below 1000 and half below
        // 17000.
        if (Pick(3) == 0)
            return aOdd[Pick(static_cast<int>(aOdd.size()))];
        return QString::number(Pick(Pick(2) ? 1000 : 17000));
    }

    std::string SelectMode()
    {
        const int iMode = Pick(3);
        m_panel.SelectMode(iMode);
        return "mode " + std::to_string(iMode);
    }

    std::string TypeField()
    {
        static const char *const aFields[] = {"txtLSpeed", "txtRate", "txtSpeed", "txtStep"};
        QLineEdit *pText = m_panel.Text(aFields[Pick(4)]);
        if (!pText->isEnabled())
            return "skip typing";
        const QString strText = RandomText();
        m_panel.Type(pText, strText);
        return "type '" + strText.toStdString() + "' into " + pText->objectName().toStdString();
    }

    std::string Move()
    {
        const int iButton = Pick(2);
        // Read before the press, since it decides both how the move ends and how long the button
        // is held.
        const bool bContinuous = m_panel.Mode(0)->isChecked();
        // A step or origin move ends by itself or at a STOP the operator gives a while later.
        if (!bContinuous)
            m_panel.After(Pick(2500), [this] { m_panel.Click(m_panel.Button("btnStop")); });
        const Qt::MouseButton button = Pick(4) == 0 ? Qt::RightButton : Qt::LeftButton;
        m_panel.Press(iButton, button);
        if (bContinuous)
            m_panel.AdvanceMs(Pick(400));
        // A step move waits inside this call, which is why the STOP is scheduled before the press.
        m_panel.Release(iButton, button);
        CheckNothingSentAfterARefusal();
        return std::string(bContinuous ? "drive " : "move ") + std::to_string(iButton);
    }

    // Any message during the move counts as a refusal; without one there is nothing to check.
    void CheckNothingSentAfterARefusal()
    {
        if (m_panel.Messages().empty())
            return;
        for (const std::string &strLine : m_panel.bus.Writes())
            EXPECT_FALSE(IsDriveLine(strLine)) << "a refused field let " << strLine << " out";
    }

    std::string ChooseLink()
    {
        if (Pick(4) == 0) {
            m_panel.Choose(m_panel.List("cmbBoardNumber"), Pick(2));
            return "board";
        }
        // Two draws in three take entry 7, which brings the session back from entries picked at
        // random.
        m_panel.Choose(m_panel.List("cmbAddress"), Pick(3) ? 7 : Pick(32));
        return "address";
    }

    std::string SetPosition()
    {
        const QString strText = RandomText();
        const bool bConfirm = Pick(3) != 0;
        // Installed before the click, because the dialog has to be answered while it is open.
        m_panel.OnNextDialog([this, strText, bConfirm](QDialog &dialog) {
            m_panel.Type(dialog.findChild<QLineEdit *>("txtNewPosition"), strText);
            if (bConfirm)
                dialog.findChild<QPushButton *>("OKButton")->click();
            // Covers both a dialog that was not confirmed and one still open after OK.
            if (dialog.isVisible())
                dialog.findChild<QPushButton *>("CancelButton")->click();
        });
        m_panel.Click(m_panel.Button("btnSetPosition"));
        // Removes the handler if no dialog came, so that it cannot answer one opened by a later
        // action.
        m_panel.OnNextDialog(nullptr);
        return "position '" + strText.toStdString() + "'";
    }

    std::string ToggleFault()
    {
        const bool bOn = Pick(2) == 0;
        switch (Pick(5)) {
        case 0:
            m_panel.controller.SetSilent(bOn);
            return "silent " + std::to_string(bOn);
        case 1:
            m_panel.controller.SetStuckServiceRequest(bOn);
            return "stuck srq " + std::to_string(bOn);
        case 2:
            // The sense is inverted: bOn means the fault is on, so the stage of axis 1 or 2 is
            // disconnected.
            m_panel.controller.SetStageConnected(1 + Pick(2), !bOn);
            return "no stage " + std::to_string(bOn);
        case 3:
            m_holder.SetHolding(bOn);
            return "foreign srq " + std::to_string(bOn);
        default:
            m_panel.controller.SetReplyFault(bOn ? static_cast<ReplyFault>(1 + Pick(3)) : ReplyFault::None);
            return "reply fault " + std::to_string(bOn);
        }
    }

    std::mt19937 m_random;
    PanelHarness m_panel;
    SimSrqHolder m_holder;
};

TEST(RandomSession, ThousandsOfOperatorActionsKeepThePanelConsistent)
{
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    Operator op(kSeed);
    op.Panel().SetWaitLimitSeconds(30);
    // A failed EXPECT inside Act does not end the test by itself; this condition stops at the
    // first failure, before later actions bury it.
    for (int i = 0; i < kActions && !testing::Test::HasFailure(); ++i) {
        const std::string strAction = op.Act();
        ASSERT_TRUE(op.Panel().Idle()) << "after action " << i << ": " << strAction;
    }
}

} // namespace
