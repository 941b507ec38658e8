#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

class QCheckBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SimController;
class SimSrqHolder;
class StageBar;
struct AxisView;

// The window "Simulated stage": each axis of the simulated controller drawn on its travel,
// and switches for the simulation's faults. It only reads the controller's axes and calls
// its fault setters, never the bus, so it adds no traffic to what the panel sends. Its
// contents scroll, and have a compact layout, one column wide, for a narrow room.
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
    // Stands beside panel, on its screen (see Arrange), never over it. It never ends the program
    // itself: the panel does when it closes, this window open or not. Called before this window is
    // shown; it takes its place again once it has its frame.
    void Accompany(QWidget &panel);

    // The frame sizes the window needs, for a window frame of frame's margins: the wide layout
    // whole, the compact one whole, and the least height of the compact one, which shows an axis.
    struct FrameSizes
    {
        QSize wide;
        QSize compact;
        int iLeastHeight = 0;
        int iScrollBar = 0; // the width a vertical scroll bar takes
    };
    FrameSizes Sizes(const QMargins &frame);
    // Where the window's frame goes and in which layout.
    struct Arrangement
    {
        QRect frame;
        bool bCompact = false;
        bool bBehind = false; // over the panel, which stays on top
    };
    // The wide layout whole beside panelFrame in screen: right of it, else left, else below. Else
    // the compact layout, whole or cut to the room's height with a scroll bar, down to the least
    // height, right, left or below. With room for neither, the wide layout behind the panel, inside
    // the screen against its edge on the roomier side.
    static Arrangement Arrange(const QRect &panelFrame, const QRect &screen, const FrameSizes &sizes);

    void SetCompact(bool bCompact);
    bool Compact() const;

    static QString StateText(const AxisView &view);

    // The contents whole, in the layout they have.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *pEvent) override;
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    struct AxisControls
    {
        QGroupBox *fraAxis = nullptr;
        QVBoxLayout *pLayout = nullptr;
        QFormLayout *pValues = nullptr;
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
    QScrollArea *m_pScroll = nullptr;
    QWidget *m_pContents = nullptr;
    QVBoxLayout *m_pContentsLayout = nullptr;
    std::array<AxisControls, 2> m_aAxes;
    QGridLayout *m_pFaultsLayout = nullptr;
    std::array<QCheckBox *, 6> m_aSwitches{}; // in the wide layout's order down its two columns
    bool m_bCompact = false;
    QTimer m_repaintTimer;
    QPointer<QWidget> m_pPanel;
};
