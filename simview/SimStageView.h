#pragma once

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

    // Every fault starts off: the view sets the controller and the SRQ holder so.
    SimStageView(SimController &controller, SimSrqHolder &foreignDevice, QWidget *pParent = nullptr);
    ~SimStageView() override;

    // Reads both axes and shows them; the repaint timer runs while an axis moves and
    // stops once both stand. Call it whenever the controller may have changed.
    void Refresh();
    bool RepaintTimerActive() const;
    // iAxis is 1 or 2.
    const StageBar &Bar(int iAxis) const;
    // Stands to the right of panel, tops level. It never ends the program itself: the panel
    // does when it closes, this window open or not.
    void Accompany(QWidget &panel);

    static QString StateText(const AxisView &view);

protected:
    void changeEvent(QEvent *pEvent) override;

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
};
