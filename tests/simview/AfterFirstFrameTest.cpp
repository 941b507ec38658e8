/*
 * Checks, by counting a child label's paints, that the action runs exactly once, after the first
 * shown frame has drawn the child too.
 */
#include "AfterFirstFrame.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CountedLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    int iPaints = 0;

protected:
    void paintEvent(QPaintEvent *pEvent) override
    {
        ++iPaints;
        QLabel::paintEvent(pEvent);
    }
};

TEST(AfterFirstFrame, RunsOnceAfterTheWindowAndItsChildrenArePainted)
{
    QWidget window;
    window.resize(200, 100);
    auto *pChild = new CountedLabel(QStringLiteral("Stoppage"), &window);
    int iRuns = 0;
    // Stays -1 if the action never runs, while 0 would mean it ran before the label was painted.
    int iChildPaintsAtRun = -1;
    const AfterFirstFrame after(window, [&] {
        ++iRuns;
        iChildPaintsAtRun = pChild->iPaints;
    });
    QApplication::processEvents();
    EXPECT_EQ(iRuns, 0) << "nothing drawn before the window is shown";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_EQ(iRuns, 1);
    EXPECT_GE(iChildPaintsAtRun, 1) << "the action came before the whole frame was drawn";

    pChild->setText(QStringLiteral("In operation"));
    // repaint() draws at once; processing events afterwards gives a second run, if one were
    // queued, the chance to show up.
    window.repaint();
    QApplication::processEvents();
    EXPECT_EQ(iRuns, 1) << "later frames run nothing";
}

} // namespace
