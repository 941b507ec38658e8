#pragma once

#include "GpibLink.h"
#include "PanelControls.h"
#include "PanelDrive.h"
#include "PointerButtons.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class PanelTimer;
namespace Velk {
enum class DriveField;
enum class StageText;
} // namespace Velk

// The operator panel: the window state and the handlers of its controls. The link to the
// controller, the refresh timer and the pointer's state come from the program's entry; the
// controls themselves are built by PanelControls.
class VelkControl final : public QWidget, private PanelControls
{
    Q_OBJECT

public:
    VelkControl(Velk::GpibLink &link, std::unique_ptr<PanelTimer> pTimer, PointerButtonsFunction fnPointerButtons,
                QWidget *pParent = nullptr);
    ~VelkControl() override;

    VelkControl(const VelkControl &) = delete;
    VelkControl &operator=(const VelkControl &) = delete;

    // Whether ctlText holds a whole number from lLow to lHigh; a refused enabled box
    // gets the focus with its whole text selected.
    bool NumberCheck(QLineEdit *ctlText, int32_t lLow, int32_t lHigh);

    // An orderly end asked for from outside the window, such as a termination signal: a
    // continuous drive is stopped, a wait ended as STOP ends it, open dialogs closed, and the
    // window closes, taking the link offline.
    void CloseOnRequest();
    // A stop asked for from outside, such as SIGTSTP: a continuous drive is stopped and a wait
    // ended as STOP ends them, then fnSuspend stops the program; when it goes on, the display
    // shows the stage as it stands.
    void SuspendOnRequest(const std::function<void()> &fnSuspend);

    bool IsMoving() const;
    bool IsStopRequested() const;
    int16_t Device() const;
    int16_t Board() const;

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;
    void changeEvent(QEvent *pEvent) override;
    void hideEvent(QHideEvent *pEvent) override;

private:
    void FitFont();
    void ConnectHandlers();

    // Handlers
    void Form_Load();
    void cmbBoardNumber_Click();
    void cmbAddress_Click();
    void cmbAxis_Click();
    void optMoveStyle_Click(int iIndex);
    void btnMove_Press(int iIndex);
    void btnMove_Release(int iIndex);
    void btnStop_Click();
    void btnClose_Click();
    void btnSetPosition_Click();
    void Timer1_Timer();

    // Routines
    void GpibOpen(int16_t iBoardNo, int16_t iAddress);
    void GpibClose();
    bool GpibSend(std::string_view strCommand);
    // GpibSend of a line that starts a move.
    bool DriveSend(std::string_view strCommand);
    void SrqClear();
    std::string AxisPrefix() const;
    // Shows the axis's status in txtStatus and gives the text shown.
    Velk::StageText StatusCheck();
    // Nothing when no reply was read, which the position box shows as nothing.
    std::optional<int32_t> PositionRead();
    void PositionSet(int32_t lPosition);
    void RefreshDisplay();
    void ControlEnable(bool bEnable);
    void SetBackColours();
    void MoveWait();
    bool FieldsPass(bool bRelease);
    void ShowMessage(const QString &strMessage);
    static QString Text(Velk::StageText eText);
    QLineEdit *FieldBox(Velk::DriveField eField) const;

    // What the drive answered an event with, done in its order; then the mouse plumbing around
    // the move handlers.
    void CarryOutDriveActions(const PanelDrive::Actions &actions);
    void ShowHeld();
    void OnMovePressed(int iIndex, Qt::MouseButton button, bool bDoubleClick);
    void OnMoveReleased(int iIndex, Qt::MouseButton button);
    void ReleaseLostPresses();
    void ReleaseLetGoPresses();
    void StopForSignal();
    static void StopAtExit();
    // The process ends right after: the stop line where a drive may run.
    static void StopAtDisplayLoss();

    Velk::GpibLink &m_link;
    PointerButtonsFunction m_fnPointerButtons;

    // The window state bMoving and bStopRequest, with the hold, the wait, the settling and the
    // handlers running; the descriptors iBoard and iDevice are the link's.
    PanelDrive m_drive;

    std::unique_ptr<PanelTimer> Timer1;
};
