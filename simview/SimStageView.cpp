/*
 * Shows two simulated axes and six fault switches in a scrolling window, and finds that window a
 * place beside the panel. Refresh takes a view of each axis from the controller, fills its labels
 * and bar, and keeps the repaint timer going only during motion, so once both axes stand an
 * outside call must report the next move. Placement runs from Accompany to Place, which has Sizes
 * measure both layouts and Arrange choose one by geometry alone, then applies the result. Label
 * sizes are reserved from the longest texts, so the measured sizes hold while values change.
 */
#include "SimStageView.h"

#include "SimController.h"
#include "SimSrqHolder.h"
#include "StageBar.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The widest value each label can show, so that the window keeps its size while moving.
constexpr int32_t kWidestCounter = INT32_MIN;
constexpr int kWidestSpeed = 16000;
// The compact layout's margins inside each frame, which it draws flat, and around the contents, with
// one pixel beside them: so it fits the room left of the panel at the panel's place on a screen of
// 512 by 384.
constexpr int kCompactMargin = 2;
constexpr int kCompactSide = 1;
// Must equal the length of m_aSwitches, which the loops index up to this count.
constexpr int kFaultSwitches = 6;

QString PulsesText(int64_t iPulses)
{
    return SimStageView::tr("%1 pulses").arg(iPulses);
}

// Rounds to the nearest whole pulse, so 1499.6 reads as 1500 pps.
QString SpeedText(double dSpeed)
{
    return SimStageView::tr("%1 pps").arg(std::lround(dSpeed));
}

} // namespace

SimStageView::SimStageView(SimController &controller, SimSrqHolder &foreignDevice, QWidget *pParent)
    : QWidget(pParent), m_controller(controller), m_foreignDevice(foreignDevice)
{
    setObjectName(QStringLiteral("SimStageView"));
    setWindowTitle(tr("Simulated stage"));
    // The panel is the program: closing this window leaves it running.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_repaintTimer.setInterval(kRepaintPeriodMs);
    connect(&m_repaintTimer, &QTimer::timeout, this, &SimStageView::Refresh);
    // Has to come before Refresh, which writes to the labels and bars made here.
    CreateControls();

    // The switches start unchecked without emitting toggled, so the matching fault-free state is
    // set by hand; otherwise a fault already on would show as an unchecked box.
    m_controller.SetSilent(false);
    m_controller.SetAbsent(false);
    m_controller.SetStageConnected(1, true);
    m_controller.SetStageConnected(2, true);
    m_controller.SetStuckServiceRequest(false);
    m_foreignDevice.SetHolding(false);
    // Also starts the repaint timer if an axis is already moving.
    Refresh();
}

SimStageView::~SimStageView() = default;

void SimStageView::CreateControls()
{
    // The window holds a scroll area around its contents, which keep their own size.
    auto *pWindowLayout = new QVBoxLayout(this);
    // Without margins the scroll area fills the window, so the contents' size hint can serve as
    // the window's inner size.
    pWindowLayout->setContentsMargins(0, 0, 0, 0);
    m_pScroll = new QScrollArea(this);
    m_pScroll->setObjectName(QStringLiteral("scrStage"));
    m_pScroll->setFrameShape(QFrame::NoFrame);
    // Lets the contents widen with the window; scroll bars come in once the window is smaller than
    // the contents' minimum.
    m_pScroll->setWidgetResizable(true);
    m_pContents = new QWidget(m_pScroll);
    m_pContents->setObjectName(QStringLiteral("Contents"));
    m_pContentsLayout = new QVBoxLayout(m_pContents);
    for (int iAxis = 1; iAxis <= 2; ++iAxis)
        m_pContentsLayout->addWidget(CreateAxis(iAxis));
    m_pContentsLayout->addWidget(CreateFaults());
    // Takes up spare height, so the frames stay together at the top of a tall window.
    m_pContentsLayout->addStretch();
    m_pScroll->setWidget(m_pContents);
    pWindowLayout->addWidget(m_pScroll);
    // Touches the labels of both axes, so it waits until each CreateAxis call is done.
    SizeValueLabels();
}

QGroupBox *SimStageView::CreateAxis(int iAxis)
{
    // Axes count from 1 and the array from 0: axis 2 uses element 1.
    AxisControls &controls = m_aAxes[static_cast<size_t>(iAxis - 1)];
    controls.fraAxis = new QGroupBox(tr("Axis %1").arg(iAxis), m_pContents);
    controls.fraAxis->setObjectName(QStringLiteral("fraAxis%1").arg(iAxis));
    controls.barAxis = new StageBar(controls.fraAxis);
    controls.barAxis->setObjectName(QStringLiteral("barAxis%1").arg(iAxis));

    auto makeValue = [&](const char *strName) {
        auto *pLabel = new QLabel(controls.fraAxis);
        // The axis number ends the object name, so lblCounter on axis 2 is named lblCounter2.
        pLabel->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(strName)).arg(iAxis));
        return pLabel;
    };
    controls.lblCounter = makeValue("lblCounter");
    controls.lblStage = makeValue("lblStage");
    controls.lblSpeed = makeValue("lblSpeed");
    controls.lblState = makeValue("lblState");

    controls.pValues = new QFormLayout;
    controls.pValues->addRow(tr("Counter"), controls.lblCounter);
    controls.pValues->addRow(tr("Stage position"), controls.lblStage);
    controls.pValues->addRow(tr("Speed"), controls.lblSpeed);
    controls.pValues->addRow(tr("State"), controls.lblState);

    controls.pLayout = new QVBoxLayout(controls.fraAxis);
    controls.pLayout->addWidget(controls.barAxis);
    controls.pLayout->addLayout(controls.pValues);
    return controls.fraAxis;
}

QGroupBox *SimStageView::CreateFaults()
{
    auto *fraFaults = new QGroupBox(tr("Faults"), m_pContents);
    fraFaults->setObjectName(QStringLiteral("fraFaults"));
    m_pFaultsLayout = new QGridLayout(fraFaults);
    // The order here fixes each switch's cell, both below and in SetCompact, so moving an entry
    // moves its box on screen.
    m_aSwitches = {
        MakeSwitch(fraFaults, "chkSilent", tr("Device silent"), &SimStageView::chkSilent_Toggled),
        MakeSwitch(fraFaults, "chkAbsent", tr("Device absent"), &SimStageView::chkAbsent_Toggled),
        MakeSwitch(fraFaults, "chkStuckSrq", tr("Stuck service request"), &SimStageView::chkStuckSrq_Toggled),
        MakeSwitch(fraFaults, "chkNoStage1", tr("Stage not connected, axis 1"), &SimStageView::chkNoStage1_Toggled),
        MakeSwitch(fraFaults, "chkNoStage2", tr("Stage not connected, axis 2"), &SimStageView::chkNoStage2_Toggled),
        MakeSwitch(fraFaults, "chkForeignSrq", tr("Another device holding SRQ"), &SimStageView::chkForeignSrq_Toggled),
    };
    // Fills three rows down, then the next column: switch 4 lands in row 1, column 1.
    for (int i = 0; i < kFaultSwitches; ++i)
        m_pFaultsLayout->addWidget(m_aSwitches[static_cast<size_t>(i)], i % 3, i / 3);
    return fraFaults;
}

QCheckBox *SimStageView::MakeSwitch(QWidget *pParent, const char *strName, const QString &strCaption,
                                    void (SimStageView::*fnApply)(bool))
{
    auto *pSwitch = new QCheckBox(strCaption, pParent);
    pSwitch->setObjectName(QLatin1String(strName));
    // The toggled signal comes from setChecked as well as from a click, so a change made in code
    // reaches the simulation too.
    connect(pSwitch, &QCheckBox::toggled, this, fnApply);
    return pSwitch;
}

// Reserves room for the longest value texts in the current font and layout. It reads m_bCompact,
// so it must run again after either changes.
void SimStageView::SizeValueLabels()
{
    const QFontMetrics metrics = fontMetrics();
    QStringList aStates;
    for (AxisState eState : {AxisState::Stopped, AxisState::Accelerating, AxisState::Running, AxisState::Decelerating})
        for (int iLimit = 0; iLimit < 3; ++iLimit)
            for (bool bOrigin : {false, true}) {
                // Four motion states, three limit cases (none, CW, CCW) and two origin cases give
                // 24 texts. They go through StateText itself, so a reworded state is measured
                // without a change here.
                AxisView view;
                view.eState = eState;
                view.bCwLimit = iLimit == 1;
                view.bCcwLimit = iLimit == 2;
                view.bOriginDetected = bOrigin;
                aStates.push_back(StateText(view));
            }
    // A missing stage replaces the whole text whatever the other fields hold, so one sample covers
    // it.
    AxisView unplugged;
    unplugged.bStageConnected = false;
    aStates.push_back(StateText(unplugged));
    int iWidestState = 0;
    for (const QString &strState : aStates)
        iWidestState = std::max(iWidestState, metrics.horizontalAdvance(strState));

    const int iWidestPulses = metrics.horizontalAdvance(PulsesText(kWidestCounter));
    const int iWidestSpeed = metrics.horizontalAdvance(SpeedText(kWidestSpeed));
    // The compact layout wraps the state within the width of a count, as high as its longest
    // text needs, so that neither window nor contents change size while an axis moves.
    int iStateHeight = 0;
    // The rectangle's zero height is no limit: the text wraps at the given width, and the height
    // it then takes comes back.
    for (const QString &strState : aStates)
        iStateHeight = std::max(
            iStateHeight, metrics.boundingRect(QRect(0, 0, iWidestPulses, 0), Qt::TextWordWrap, strState).height());
    for (AxisControls &controls : m_aAxes) {
        controls.lblCounter->setMinimumWidth(iWidestPulses);
        controls.lblStage->setMinimumWidth(iWidestPulses);
        controls.lblSpeed->setMinimumWidth(iWidestSpeed);
        // Each property is set for both layouts, since this also runs when leaving the compact
        // one; a height left over from it would stretch the wide form.
        controls.lblState->setWordWrap(m_bCompact);
        controls.lblState->setAlignment(Qt::AlignLeft | (m_bCompact ? Qt::AlignTop : Qt::AlignVCenter));
        controls.lblState->setMinimumWidth(m_bCompact ? iWidestPulses : iWidestState);
        controls.lblState->setMinimumHeight(m_bCompact ? iStateHeight : 0);
    }
}

void SimStageView::changeEvent(QEvent *pEvent)
{
    // A new font makes the reserved widths and heights stale.
    if (pEvent->type() == QEvent::FontChange)
        SizeValueLabels();
    QWidget::changeEvent(pEvent);
}

// Builds a motion word followed by limit and origin notes, such as "Stopped, at the CW limit,
// origin detected". A missing stage hides all of these.
QString SimStageView::StateText(const AxisView &view)
{
    if (!view.bStageConnected)
        return tr("Stage not connected");
    QString strText;
    switch (view.eState) {
    case AxisState::Stopped:
        strText = tr("Stopped");
        break;
    case AxisState::Accelerating:
        strText = tr("Accelerating");
        break;
    case AxisState::Running:
        strText = tr("Running");
        break;
    case AxisState::Decelerating:
        strText = tr("Decelerating");
        break;
    }
    if (view.bCwLimit)
        strText += tr(", at the CW limit");
    if (view.bCcwLimit)
        strText += tr(", at the CCW limit");
    if (view.bOriginDetected)
        strText += tr(", origin detected");
    return strText;
}

void SimStageView::Refresh()
{
    bool bMoving = false;
    for (int iAxis = 1; iAxis <= 2; ++iAxis) {
        // One reading serves both the display and the timer decision, so the last refresh before
        // the timer stops has drawn the axes at rest.
        const AxisView view = m_controller.Axis(iAxis);
        ShowAxis(m_aAxes[static_cast<size_t>(iAxis - 1)], view);
        bMoving = bMoving || view.eState != AxisState::Stopped;
    }
    // Starting an active QTimer again would restart its interval, and outside calls closer
    // together than the period could hold off its tick indefinitely, hence the check.
    if (!bMoving)
        m_repaintTimer.stop();
    else if (!m_repaintTimer.isActive())
        m_repaintTimer.start();
}

void SimStageView::ShowAxis(AxisControls &controls, const AxisView &view)
{
    controls.barAxis->SetView(view);
    controls.lblCounter->setText(PulsesText(view.iPosition));
    controls.lblStage->setText(PulsesText(view.iStagePosition));
    controls.lblSpeed->setText(SpeedText(view.dSpeed));
    controls.lblState->setText(StateText(view));
}

bool SimStageView::RepaintTimerActive() const
{
    return m_repaintTimer.isActive();
}

const StageBar &SimStageView::Bar(int iAxis) const
{
    // A number other than 2 falls back to axis 1, so the index stays in range.
    return *m_aAxes[iAxis == 2 ? 1 : 0].barAxis;
}

void SimStageView::Accompany(QWidget &panel)
{
    // Held in a QPointer, which turns null when the panel is destroyed; Place then does nothing.
    m_pPanel = &panel;
    // A window manager frames both windows only once they are mapped: the frames are known at the
    // first exposure, so the window takes its place again then.
    create();
    // The native window has no handle before create(), so the filter can only go on after it.
    windowHandle()->installEventFilter(this);
    // A first placement with a borrowed frame puts the window close to its final place before it
    // is shown.
    Place();
}

bool SimStageView::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // Expose events also arrive when a window stops being exposed, so isExposed() is checked as
    // well.
    if (pWatched == windowHandle() && pEvent->type() == QEvent::Expose && windowHandle()->isExposed()) {
        // Removed at once, so later exposures don't pull the window back from where the user has
        // moved it.
        windowHandle()->removeEventFilter(this);
        Place();
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

// Asks the contents rather than the scroll area, whose own hint is capped and could come out
// smaller.
QSize SimStageView::sizeHint() const
{
    return m_pContents->sizeHint();
}

// Switches every layout-dependent property in either direction, then refreshes the size hints so
// that Sizes can read them straight after the call.
void SimStageView::SetCompact(bool bCompact)
{
    m_bCompact = bCompact;
    for (QLayout *pLayout :
         std::initializer_list<QLayout *>{m_pContentsLayout, m_aAxes[0].pLayout, m_aAxes[1].pLayout, m_pFaultsLayout}) {
        const int iSide = pLayout == m_pContentsLayout ? kCompactSide : kCompactMargin;
        // The wide layout gets the style's own margins back, so no copy of them needs keeping.
        if (bCompact)
            pLayout->setContentsMargins(iSide, kCompactMargin, iSide, kCompactMargin);
        else
            pLayout->unsetContentsMargins();
    }
    for (QGroupBox *pFrame : m_pContents->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
        pFrame->setFlat(bCompact);
    // Its width is the room's: a frame's border rounded at a fractional scale must not bring a
    // scroll bar across, which would cover the last line.
    m_pScroll->setHorizontalScrollBarPolicy(bCompact ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    for (AxisControls &controls : m_aAxes) {
        controls.barAxis->SetCompact(bCompact);
        controls.pValues->setRowWrapPolicy(bCompact ? QFormLayout::WrapAllRows : QFormLayout::DontWrapRows);
    }
    // One column in the compact layout, two side by side in the wide one.
    for (int i = 0; i < kFaultSwitches; ++i) {
        QCheckBox *pSwitch = m_aSwitches[static_cast<size_t>(i)];
        // Taken out of its old cell first, or the grid would keep two entries for it. The box
        // itself and its checked state are untouched.
        m_pFaultsLayout->removeWidget(pSwitch);
        m_pFaultsLayout->addWidget(pSwitch, bCompact ? i : i % 3, bCompact ? 0 : i / 3);
    }
    // Must follow the change of m_bCompact, which decides whether the state label wraps and how
    // much room it reserves.
    SizeValueLabels();
    // A frame's own layout tells the contents only through a posted event; the sizes are wanted now.
    for (QWidget *pFrame : m_pContents->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
        pFrame->updateGeometry();
    updateGeometry();
}

bool SimStageView::Compact() const
{
    return m_bCompact;
}

// Measures by really switching the layout each way and reading the contents' hint, then puts the
// former layout back. It is therefore not const, and the caller must apply the layout it finally
// wants.
SimStageView::FrameSizes SimStageView::Sizes(const QMargins &frame)
{
    const bool bWasCompact = m_bCompact;
    FrameSizes sizes;
    SetCompact(false);
    sizes.wide = m_pContents->sizeHint().grownBy(frame);
    SetCompact(true);
    sizes.compact = m_pContents->sizeHint().grownBy(frame);
    // Read while the compact layout is still on. Axis 1 stands for both, as they are built alike:
    // with a frame box of 150 and window borders of 30 and 8, the least height is 150 + 4 + 30 + 8
    // = 192.
    sizes.iLeastHeight = m_aAxes[0].fraAxis->sizeHint().height() + 2 * kCompactMargin + frame.top() + frame.bottom();
    // A scroll bar's thickness depends on the style, so it is asked for rather than assumed.
    sizes.iScrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pScroll->verticalScrollBar());
    SetCompact(bWasCompact);
    return sizes;
}

void SimStageView::Place()
{
    // Without a panel, or after it is gone, the window stays where it is.
    if (m_pPanel == nullptr)
        return;
    const QRect panelFrame = m_pPanel->frameGeometry();
    const QRect panelInside = m_pPanel->geometry();
    // Until this window has a frame, it is given one like the panel's.
    QMargins frame(panelInside.left() - panelFrame.left(), panelInside.top() - panelFrame.top(),
                   panelFrame.right() - panelInside.right(), panelFrame.bottom() - panelInside.bottom());
    // Once shown, the window's own borders replace the estimate; they may differ from the panel's.
    if (isVisible()) {
        const QRect viewFrame = frameGeometry();
        const QRect viewInside = geometry();
        frame = QMargins(viewInside.left() - viewFrame.left(), viewInside.top() - viewFrame.top(),
                         viewFrame.right() - viewInside.right(), viewFrame.bottom() - viewInside.bottom());
    }
    // The whole calculation is in outer frame sizes, because frames, not contents, must not
    // overlap.
    const Arrangement arrangement = Arrange(panelFrame, m_pPanel->screen()->availableGeometry(), Sizes(frame));
    // Sizes has restored the earlier layout, so the chosen one is applied here.
    SetCompact(arrangement.bCompact);
    // For a window, resize() takes the inner size while move() takes the frame's corner, so the
    // borders come off only here.
    resize(arrangement.frame.size().shrunkBy(frame));
    move(arrangement.frame.topLeft());
    if (arrangement.bBehind) {
        lower();
        m_pPanel->raise();
    }
}

// Works on its arguments alone, without touching a widget, so it can be tried with made-up screens
// and panels.
SimStageView::Arrangement SimStageView::Arrange(const QRect &panelFrame, const QRect &screen, const FrameSizes &sizes)
{
    // The rooms beside and below the panel, each as high or as wide as the screen.
    const QRect right(QPoint(panelFrame.right() + 1 + kPlaceGap, screen.top()), screen.bottomRight());
    // QRect's right() and bottom() lie inside the rectangle, hence the ones: a panel starting at
    // 500 ends this room at 491, leaving the 8 pixels 492 to 499 free. A panel at the screen's
    // left edge gives a negative width, which fails the fit tests below.
    const QRect left(screen.topLeft(), QPoint(panelFrame.left() - 1 - kPlaceGap, screen.bottom()));
    const QRect below(QPoint(screen.left(), panelFrame.bottom() + 1 + kPlaceGap), screen.bottomRight());
    // The order is the order of preference, and at() relies on the indices: 0 is right, 1 is left,
    // 2 is below.
    const std::array<QRect, 3> aRooms = {right, left, below};
    // A frame of that size in room iRoom, as near the panel as it goes: level with its top beside
    // it, below it under its left edge.
    auto at = [&](size_t iRoom, const QSize &size) {
        const QRect &room = aRooms[iRoom];
        // std::clamp needs its lower bound no greater than its upper, which holds because at() is
        // called only for a size that fits the room. In a room from 0 to 1023, a width of 400 with
        // the panel at 700 is pulled back to 624.
        if (iRoom == 2)
            return QRect(
                QPoint(std::clamp(panelFrame.left(), room.left(), room.right() + 1 - size.width()), room.top()), size);
        const int iTop = std::clamp(panelFrame.top(), room.top(), room.bottom() + 1 - size.height());
        // On the right the frame starts at the room's left edge; on the left it ends at the room's
        // right edge, so either way it touches the gap.
        return QRect(QPoint(iRoom == 0 ? room.left() : room.right() + 1 - size.width(), iTop), size);
    };
    // All three rooms are tried for the wide layout before the compact one is considered, so wide
    // below the panel wins over compact beside it.
    for (size_t iRoom = 0; iRoom < aRooms.size(); ++iRoom)
        if (sizes.wide.width() <= aRooms[iRoom].width() && sizes.wide.height() <= aRooms[iRoom].height())
            return {at(iRoom, sizes.wide), false, false};
    for (size_t iRoom = 0; iRoom < aRooms.size(); ++iRoom) {
        const int iHeight = std::min(sizes.compact.height(), aRooms[iRoom].height());
        // A cut height brings a vertical scroll bar, whose width is added so that it covers
        // nothing: a compact frame of 200 by 600 in a room 500 high, with a bar of 16, becomes 216
        // by 500.
        const int iWidth = sizes.compact.width() + (iHeight < sizes.compact.height() ? sizes.iScrollBar : 0);
        if (iWidth <= aRooms[iRoom].width() && iHeight >= sizes.iLeastHeight)
            return {at(iRoom, QSize(iWidth, iHeight)), true, false};
    }
    // A view larger than the screen keeps its title bar on it.
    const QSize size = sizes.wide.boundedTo(screen.size());
    const int iTop = std::clamp(panelFrame.top(), screen.top(), screen.bottom() + 1 - size.height());
    // Equal space on both sides goes to the right. On a screen from 0 to 1279, a panel from 100 to
    // 899 leaves 380 against 100, so the view ends at the right edge.
    const bool bRightRoomier = screen.right() - panelFrame.right() >= panelFrame.left() - screen.left();
    const int iLeft = bRightRoomier ? screen.right() + 1 - size.width() : screen.left();
    return {QRect(QPoint(iLeft, iTop), size), false, true};
}

void SimStageView::chkSilent_Toggled(bool bChecked)
{
    m_controller.SetSilent(bChecked);
}

void SimStageView::chkAbsent_Toggled(bool bChecked)
{
    m_controller.SetAbsent(bChecked);
}

// The switch names the fault and the setter the healthy state, hence the negation. Refresh follows
// because the state text changes and, with both axes at rest, no timer tick would show it.
void SimStageView::chkNoStage1_Toggled(bool bChecked)
{
    m_controller.SetStageConnected(1, !bChecked);
    Refresh();
}

void SimStageView::chkNoStage2_Toggled(bool bChecked)
{
    m_controller.SetStageConnected(2, !bChecked);
    Refresh();
}

// Concerns the controller's own service request; chkForeignSrq_Toggled drives the other device, so
// the two can be on independently.
void SimStageView::chkStuckSrq_Toggled(bool bChecked)
{
    m_controller.SetStuckServiceRequest(bChecked);
}

void SimStageView::chkForeignSrq_Toggled(bool bChecked)
{
    m_foreignDevice.SetHolding(bChecked);
}
