#pragma once

#include "GpibConnection.h"
#include "PointerButtons.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class GpibLibrary;
class MoveButton;
class PanelTimer;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
enum class AxisStatus;

// The operator panel. It owns the window state and the controls; the GPIB library,
// the presence check's sleep and the refresh timer come from the program's entry.
class VelkControl final : public QWidget
{
    Q_OBJECT

public:
    VelkControl(GpibLibrary &gpib, SleepFunction fnSleep, PanelTimer *pTimer, PointerButtonsFunction fnPointerButtons,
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

    bool IsMoving() const;
    bool IsStopRequested() const;
    int16_t Device() const;
    int16_t Board() const;

protected:
    void closeEvent(QCloseEvent *pEvent) override;
    bool event(QEvent *pEvent) override;

private:
    struct FieldCheck;

    void CreateControls();
    void NameForAccessibility();
    void SetTabOrder();
    void FitFont();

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
    bool GpibReceive(std::string &strReply);
    bool GpibReceiveBinary(std::span<int16_t> aBuffer, int32_t lCount);
    void SrqClear();
    std::string AxisPrefix() const;
    void StatusCheck();
    int32_t PositionRead();
    void PositionSet(int32_t lPosition);
    void RefreshDisplay();
    void ControlEnable(bool bEnable);
    void SetBackColours();
    void MoveWait();
    bool FieldsPass(std::span<const FieldCheck> aChecks, bool bRelease);
    void ShowMessage(const QString &strMessage);
    static QString StatusText(AxisStatus status);
    void SettleDisplay();
    void EndSettling();

    // Mouse plumbing around the move handlers.
    void OnMovePressed(int iIndex);
    void OnMoveReleased(int iIndex);
    void ReleaseLostPress(MoveButton *pMove);
    void ReleaseLostPresses();
    void ReleaseLetGoPresses();
    static void StopAtExit();

    GpibLibrary &m_gpib;
    SleepFunction m_fnSleep;
    PointerButtonsFunction m_fnPointerButtons;

    // Window state
    bool bMoving = false;
    bool bStopRequest = false;
    int16_t iDevice = 0;
    int16_t iBoard = 0;

    // Plumbing state: a press handler in progress, a message shown during it, whether the
    // press that holds a move button was made in continuous mode, a release handler in
    // progress and a close that waits for it to return.
    bool m_bInPress = false;
    bool m_bMessageShown = false;
    bool m_bHoldContinuous = false;
    int m_iReleaseDepth = 0;
    bool m_bCloseDeferred = false;
    // The timer goes on after a stop line until a refresh no longer reads "In operation".
    bool m_bSettling = false;
    // Counts refreshes, so a tick can tell that input it handled has refreshed already.
    uint64_t m_iRefreshes = 0;

    // Controls
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *Label12 = nullptr;
    QComboBox *cmbBoardNumber = nullptr;
    QComboBox *cmbAddress = nullptr;
    QComboBox *cmbAxis = nullptr;
    QLineEdit *txtLSpeed = nullptr;
    QLineEdit *txtRate = nullptr;
    QLineEdit *txtSpeed = nullptr;
    QLineEdit *txtStep = nullptr;
    QLineEdit *txtPosition = nullptr;
    QLineEdit *txtStatus = nullptr;
    std::array<QRadioButton *, 3> optMoveStyle{};
    std::array<MoveButton *, 2> btnMove{};
    QPushButton *btnStop = nullptr;
    QPushButton *btnClose = nullptr;
    QPushButton *btnSetPosition = nullptr;
    PanelTimer *Timer1 = nullptr;
};
