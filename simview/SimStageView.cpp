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
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The widest value each label can show, so that the window keeps its size while moving.
constexpr int32_t kWidestCounter = INT32_MIN;
constexpr int kWidestSpeed = 16000;

QString PulsesText(int64_t iPulses)
{
    return SimStageView::tr("%1 pulses").arg(iPulses);
}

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
    CreateControls();

    m_controller.SetSilent(false);
    m_controller.SetAbsent(false);
    m_controller.SetStageConnected(1, true);
    m_controller.SetStageConnected(2, true);
    m_controller.SetStuckServiceRequest(false);
    m_foreignDevice.SetHolding(false);
    Refresh();
}

SimStageView::~SimStageView() = default;

void SimStageView::CreateControls()
{
    auto *pLayout = new QVBoxLayout(this);
    for (int iAxis = 1; iAxis <= 2; ++iAxis)
        pLayout->addWidget(CreateAxis(iAxis));
    pLayout->addWidget(CreateFaults());
    pLayout->addStretch();
    SizeValueLabels();
}

QGroupBox *SimStageView::CreateAxis(int iAxis)
{
    AxisControls &controls = m_aAxes[static_cast<size_t>(iAxis - 1)];
    controls.fraAxis = new QGroupBox(tr("Axis %1").arg(iAxis), this);
    controls.fraAxis->setObjectName(QStringLiteral("fraAxis%1").arg(iAxis));
    controls.barAxis = new StageBar(controls.fraAxis);
    controls.barAxis->setObjectName(QStringLiteral("barAxis%1").arg(iAxis));

    auto makeValue = [&](const char *strName) {
        auto *pLabel = new QLabel(controls.fraAxis);
        pLabel->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(strName)).arg(iAxis));
        return pLabel;
    };
    controls.lblCounter = makeValue("lblCounter");
    controls.lblStage = makeValue("lblStage");
    controls.lblSpeed = makeValue("lblSpeed");
    controls.lblState = makeValue("lblState");

    auto *pValues = new QFormLayout;
    pValues->addRow(tr("Counter"), controls.lblCounter);
    pValues->addRow(tr("Stage position"), controls.lblStage);
    pValues->addRow(tr("Speed"), controls.lblSpeed);
    pValues->addRow(tr("State"), controls.lblState);

    auto *pLayout = new QVBoxLayout(controls.fraAxis);
    pLayout->addWidget(controls.barAxis);
    pLayout->addLayout(pValues);
    return controls.fraAxis;
}

QGroupBox *SimStageView::CreateFaults()
{
    auto *fraFaults = new QGroupBox(tr("Faults"), this);
    fraFaults->setObjectName(QStringLiteral("fraFaults"));
    auto *pLayout = new QGridLayout(fraFaults);
    pLayout->addWidget(MakeSwitch(fraFaults, "chkSilent", tr("Device silent"), &SimStageView::chkSilent_Toggled), 0, 0);
    pLayout->addWidget(MakeSwitch(fraFaults, "chkAbsent", tr("Device absent"), &SimStageView::chkAbsent_Toggled), 1, 0);
    pLayout->addWidget(
        MakeSwitch(fraFaults, "chkStuckSrq", tr("Stuck service request"), &SimStageView::chkStuckSrq_Toggled), 2, 0);
    pLayout->addWidget(
        MakeSwitch(fraFaults, "chkNoStage1", tr("Stage not connected, axis 1"), &SimStageView::chkNoStage1_Toggled), 0,
        1);
    pLayout->addWidget(
        MakeSwitch(fraFaults, "chkNoStage2", tr("Stage not connected, axis 2"), &SimStageView::chkNoStage2_Toggled), 1,
        1);
    pLayout->addWidget(
        MakeSwitch(fraFaults, "chkForeignSrq", tr("Another device holding SRQ"), &SimStageView::chkForeignSrq_Toggled),
        2, 1);
    return fraFaults;
}

QCheckBox *SimStageView::MakeSwitch(QWidget *pParent, const char *strName, const QString &strCaption,
                                    void (SimStageView::*fnApply)(bool))
{
    auto *pSwitch = new QCheckBox(strCaption, pParent);
    pSwitch->setObjectName(QLatin1String(strName));
    connect(pSwitch, &QCheckBox::toggled, this, fnApply);
    return pSwitch;
}

void SimStageView::SizeValueLabels()
{
    const QFontMetrics metrics = fontMetrics();
    int iWidestState = 0;
    for (AxisState eState : {AxisState::Stopped, AxisState::Accelerating, AxisState::Running, AxisState::Decelerating})
        for (int iLimit = 0; iLimit < 3; ++iLimit)
            for (bool bOrigin : {false, true}) {
                AxisView view;
                view.eState = eState;
                view.bCwLimit = iLimit == 1;
                view.bCcwLimit = iLimit == 2;
                view.bOriginDetected = bOrigin;
                iWidestState = std::max(iWidestState, metrics.horizontalAdvance(StateText(view)));
            }
    AxisView unplugged;
    unplugged.bStageConnected = false;
    iWidestState = std::max(iWidestState, metrics.horizontalAdvance(StateText(unplugged)));

    const int iWidestPulses = metrics.horizontalAdvance(PulsesText(kWidestCounter));
    const int iWidestSpeed = metrics.horizontalAdvance(SpeedText(kWidestSpeed));
    for (AxisControls &controls : m_aAxes) {
        controls.lblCounter->setMinimumWidth(iWidestPulses);
        controls.lblStage->setMinimumWidth(iWidestPulses);
        controls.lblSpeed->setMinimumWidth(iWidestSpeed);
        controls.lblState->setMinimumWidth(iWidestState);
    }
}

void SimStageView::changeEvent(QEvent *pEvent)
{
    if (pEvent->type() == QEvent::FontChange)
        SizeValueLabels();
    QWidget::changeEvent(pEvent);
}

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
        const AxisView view = m_controller.Axis(iAxis);
        ShowAxis(m_aAxes[static_cast<size_t>(iAxis - 1)], view);
        bMoving = bMoving || view.eState != AxisState::Stopped;
    }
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
    return *m_aAxes[iAxis == 2 ? 1 : 0].barAxis;
}

void SimStageView::Accompany(QWidget &panel)
{
    m_pPanel = &panel;
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    // A window manager frames both windows only once they are mapped: the frames are known at the
    // first exposure, so the window takes its place again then.
    create();
    windowHandle()->installEventFilter(this);
    Place();
}

bool SimStageView::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (pWatched == windowHandle() && pEvent->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        Place();
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void SimStageView::Place()
{
    if (m_pPanel == nullptr)
        return;
    const QRect panelFrame = m_pPanel->frameGeometry();
    const QRect panelInside = m_pPanel->geometry();
    // Until this window has a frame, it is given one like the panel's.
    const QMargins frame(panelInside.left() - panelFrame.left(), panelInside.top() - panelFrame.top(),
                         panelFrame.right() - panelInside.right(), panelFrame.bottom() - panelInside.bottom());
    const QSize viewFrame = isVisible() ? frameGeometry().size() : size().grownBy(frame);
    move(PlaceBeside(panelFrame, viewFrame, m_pPanel->screen()->availableGeometry()));
}

QPoint SimStageView::PlaceBeside(const QRect &panelFrame, const QSize &viewFrame, const QRect &screen)
{
    // A view taller than the screen keeps its title bar on it.
    const int iTop = std::max(screen.top(), std::min(panelFrame.top(), screen.bottom() + 1 - viewFrame.height()));
    auto fits = [&](int iLeft) { return iLeft >= screen.left() && iLeft + viewFrame.width() - 1 <= screen.right(); };
    const int iRightOf = panelFrame.right() + 1 + kPlaceGap;
    if (fits(iRightOf))
        return {iRightOf, iTop};
    const int iLeftOf = panelFrame.left() - kPlaceGap - viewFrame.width();
    if (fits(iLeftOf))
        return {iLeftOf, iTop};
    const bool bRightRoomier = screen.right() - panelFrame.right() >= panelFrame.left() - screen.left();
    const int iLeft = bRightRoomier ? screen.right() + 1 - viewFrame.width() : screen.left();
    return {std::max(screen.left(), iLeft), iTop};
}

void SimStageView::chkSilent_Toggled(bool bChecked)
{
    m_controller.SetSilent(bChecked);
}

void SimStageView::chkAbsent_Toggled(bool bChecked)
{
    m_controller.SetAbsent(bChecked);
}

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

void SimStageView::chkStuckSrq_Toggled(bool bChecked)
{
    m_controller.SetStuckServiceRequest(bChecked);
}

void SimStageView::chkForeignSrq_Toggled(bool bChecked)
{
    m_foreignDevice.SetHolding(bChecked);
}
