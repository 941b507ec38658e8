#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class SimController;
class SimSrqHolder;
class StageBar;
struct AxisView;

// The window "Simulated stage": each axis of the simulated controller drawn on its travel,
// and switches for the simulation's faults. It only reads the controller's axes and calls
// its fault setters, never the bus, so it adds no traffic to what the panel sends.
class SimStageView final : public QWidget
{
    Q_OBJECT

public:
    // Often enough for smooth motion, far below the panel's own refresh cost.
    static constexpr int kRepaintPeriodMs = 40;
    // Between the panel's frame and this window's when they stand side by side.
    static constexpr int kPlaceGap = 8;

    // Every fault starts off: the view sets the controller and the SRQ holder so.
    SimStageView(SimController &controller, SimSrqHolder &foreignDevice, QWidget *pParent = nullptr);
    ~SimStageView() override;

    // Reads both axes and shows them; the repaint timer runs while an axis moves and
    // stops once both stand. Call it whenever the controller may have changed.
    void Refresh();
    bool RepaintTimerActive() const;
    // iAxis is 1 or 2.
    const StageBar &Bar(int iAxis) const;
    // Stands beside panel, on its screen (see PlaceBeside). It never ends the program itself:
    // the panel does when it closes, this window open or not. Called before this window is
    // shown; it takes its place again once it has its frame.
    void Accompany(QWidget &panel);
    // Where a window frame of size viewFrame goes: right of panelFrame if it fits in screen, else
    // left of it, the tops level unless that would reach below the screen. With no room on either
    // side, inside the screen against the edge on the roomier side, over the panel's edge.
    static QPoint PlaceBeside(const QRect &panelFrame, const QSize &viewFrame, const QRect &screen);

    static QString StateText(const AxisView &view);

protected:
    void changeEvent(QEvent *pEvent) override;
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    struct AxisControls
    {
        QGroupBox *fraAxis = nullptr;
        StageBar *barAxis = nullptr;
        QLabel *lblCounter = nullptr;
        QLabel *lblStage = nullptr;
        QLabel *lblSpeed = nullptr;
        QLabel *lblState = nullptr;
    };

    void Place();
    void CreateControls();
    QGroupBox *CreateAxis(int iAxis);
    QGroupBox *CreateFaults();
    QCheckBox *MakeSwitch(QWidget *pParent, const char *strName, const QString &strCaption,
                          void (SimStageView::*fnApply)(bool));
    void SizeValueLabels();
    void ShowAxis(AxisControls &controls, const AxisView &view);

    void chkSilent_Toggled(bool bChecked);
    void chkAbsent_Toggled(bool bChecked);
    void chkNoStage1_Toggled(bool bChecked);
    void chkNoStage2_Toggled(bool bChecked);
    void chkStuckSrq_Toggled(bool bChecked);
    void chkForeignSrq_Toggled(bool bChecked);

    SimController &m_controller;
    SimSrqHolder &m_foreignDevice;
    std::array<AxisControls, 2> m_aAxes;
    QTimer m_repaintTimer;
    QPointer<QWidget> m_pPanel;
};
