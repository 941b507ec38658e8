#include "VelkControl.h"

#include "AxisExchange.h"
#include "CommandLines.h"
#include "DisplayLoss.h"
#include "DriveFields.h"
#include "FieldText.h"
#include "MoveButton.h"
#include "PanelFont.h"
#include "PanelMessage.h"
#include "PanelTimer.h"
#include "PanelWindowFlags.h"
#include "Replies.h"
#include "dlgSetPosition.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

void SetBackColour(QLineEdit *pText, const QColor &colour)
{
    QPalette palette = pText->palette();
    palette.setColor(QPalette::Base, colour);
    pText->setPalette(palette);
}

struct ModeRow
{
    const char *strPlus;
    const char *strMinus;
    bool bStepEnabled;
    QPalette::ColorRole stepColour;
};

constexpr std::array<ModeRow, 3> kModes = {{
    {QT_TRANSLATE_NOOP("VelkControl", "(+) >>>"), QT_TRANSLATE_NOOP("VelkControl", "<<< (-)"), false, QPalette::Button},
    {QT_TRANSLATE_NOOP("VelkControl", "(+) >>>"), QT_TRANSLATE_NOOP("VelkControl", "<<< (-)"), true, QPalette::Base},
    {QT_TRANSLATE_NOOP("VelkControl", "Origin GO"), QT_TRANSLATE_NOOP("VelkControl", "Origin GO"), false,
     QPalette::Button},
}};

// Setting a box to the text it already shows still redoes its layout, its accessibility
// update and its repaint, and a refresh mostly writes the texts the boxes hold.
void ShowText(QLineEdit *pText, const QString &strText)
{
    if (pText->text() != strText)
        pText->setText(strText);
}

// The panel whose stage is stopped if the process ends under it, which no destructor sees: when
// the display connection breaks, Qt ends the program from inside the event loop, on X11 with
// exit(), which runs the exit handlers, on Wayland with _exit() right after its warning.
VelkControl *g_pPanelAtExit = nullptr;

std::string FieldTextOf(const QLineEdit *pText)
{
    // Only texts of blanks, one sign and digits pass the field check, so Latin-1 is exact.
    return pText->text().toLatin1().toStdString();
}

} // namespace

VelkControl::VelkControl(Velk::GpibLink &link, std::unique_ptr<PanelTimer> pTimer,
                         PointerButtonsFunction fnPointerButtons, QWidget *pParent)
    : QWidget(pParent, kPanelWindowFlags), m_link(link), m_fnPointerButtons(std::move(fnPointerButtons)),
      Timer1(std::move(pTimer))
{
    static const bool bAtExit = std::atexit(&VelkControl::StopAtExit) == 0;
    static_cast<void>(bAtExit);
    InstallDisplayLossStop(&VelkControl::StopAtDisplayLoss);
    g_pPanelAtExit = this;
    qApp->installEventFilter(this);
    setObjectName(QStringLiteral("VelkControl"));
    setWindowTitle(tr("VelkController sample program"));
    // Qt leaves a tool window out of quitting on close; this one is the program.
    setAttribute(Qt::WA_QuitOnClose);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    CreateControls(*this);
    SetBackColours();
    FitFont();
    ConnectHandlers();
    Form_Load();
    btnMove[1]->setFocus();
}

VelkControl::~VelkControl()
{
    if (g_pPanelAtExit == this)
        g_pPanelAtExit = nullptr;
}

void VelkControl::ConnectHandlers()
{
    connect(cmbBoardNumber, &QComboBox::currentIndexChanged, this, &VelkControl::cmbBoardNumber_Click);
    connect(cmbAddress, &QComboBox::currentIndexChanged, this, &VelkControl::cmbAddress_Click);
    connect(cmbAxis, &QComboBox::currentIndexChanged, this, &VelkControl::cmbAxis_Click);
    connect(grpMoveStyle, &QButtonGroup::idToggled, this, [this](int iIndex, bool bChecked) {
        if (bChecked)
            optMoveStyle_Click(iIndex);
    });
    for (MoveButton *pMove : btnMove) {
        connect(pMove, &MoveButton::Pressed, this, &VelkControl::OnMovePressed);
        connect(pMove, &MoveButton::Released, this, &VelkControl::OnMoveReleased);
    }
    connect(btnStop, &QPushButton::clicked, this, &VelkControl::btnStop_Click);
    connect(btnClose, &QPushButton::clicked, this, &VelkControl::btnClose_Click);
    connect(btnSetPosition, &QPushButton::clicked, this, &VelkControl::btnSetPosition_Click);
    connect(Timer1.get(), &PanelTimer::Tick, this, &VelkControl::Timer1_Timer);
}

void VelkControl::FitFont()
{
    QStringList aStatusTexts;
    for (size_t iText = 0; iText < Velk::kStageTexts; ++iText)
        aStatusTexts << Text(static_cast<Velk::StageText>(iText));
    setFont(PanelFont::Fitting(
        this, font(), {{txtStatus, aStatusTexts}, {btnMove[0], {tr("Origin GO")}}, {btnMove[1], {tr("Origin GO")}}}));
}

bool VelkControl::IsMoving() const
{
    return m_drive.IsMoving();
}

bool VelkControl::IsStopRequested() const
{
    return m_drive.IsStopRequested();
}

int16_t VelkControl::Device() const
{
    return m_link.Device();
}

int16_t VelkControl::Board() const
{
    return m_link.Board();
}

// ---- Load, lists and closing ------------------------------------------------------------

void VelkControl::Form_Load()
{
    // The drive starts idle with bMoving and bStopRequest clear, and the link with no board and
    // no device open.
    cmbAxis->setCurrentIndex(0);
    cmbBoardNumber->setCurrentIndex(0);
    cmbAddress->setCurrentIndex(7);
    txtLSpeed->setText(QString::number(Velk::kDefaultInitialSpeed));
    txtRate->setText(QString::number(Velk::kDefaultRate));
    txtSpeed->setText(QString::number(Velk::kDefaultDrivingSpeed));
    optMoveStyle[0]->setChecked(true);
    txtStep->setText(QString::number(Velk::kDefaultAmount));
    Timer1->Stop();
}

// A change of board, address, axis or mode during a hold first ends the hold as its release
// would, on the link and in the mode of the press; then the change takes effect.

void VelkControl::cmbBoardNumber_Click()
{
    ReleaseLostPresses();
    GpibOpen(static_cast<int16_t>(cmbBoardNumber->currentIndex()), static_cast<int16_t>(cmbAddress->currentIndex()));
    cmbAxis_Click();
}

void VelkControl::cmbAddress_Click()
{
    ReleaseLostPresses();
    GpibOpen(static_cast<int16_t>(cmbBoardNumber->currentIndex()), static_cast<int16_t>(cmbAddress->currentIndex()));
    cmbAxis_Click();
}

void VelkControl::btnClose_Click()
{
    btnStop_Click();
    close();
}

void VelkControl::closeEvent(QCloseEvent *pEvent)
{
    if (m_drive.CloseRequest() != PanelDrive::CloseAnswer::Accept) {
        pEvent->ignore();
        return;
    }
    ReleaseLostPresses();
    CarryOutDriveActions(m_drive.LinkClosing());
    GpibClose();
    pEvent->accept();
}

void VelkControl::CloseOnRequest()
{
    StopForSignal();
    // A message box or the position dialog would keep its own event loop, and the program, going.
    for (QWidget *pModal = QApplication::activeModalWidget(); pModal && pModal != this;
         pModal = QApplication::activeModalWidget()) {
        if (!pModal->close())
            break;
    }
    close();
}

void VelkControl::SuspendOnRequest(const std::function<void()> &fnSuspend)
{
    StopForSignal();
    fnSuspend();
    // While the program stood still the stage may have been moved or switched off.
    if (m_link.Device() != 0)
        RefreshDisplay();
}

void VelkControl::StopForSignal()
{
    CarryOutDriveActions(m_drive.Signal());
}

// ---- Link -------------------------------------------------------------------------------

void VelkControl::GpibOpen(int16_t iBoardNo, int16_t iAddress)
{
    CarryOutDriveActions(m_drive.LinkClosing());
    if (const auto eFailure = Velk::TextOf(m_link.GpibOpen(iBoardNo, iAddress)))
        txtStatus->setText(Text(*eFailure));
}

void VelkControl::GpibClose()
{
    m_link.GpibClose();
}

bool VelkControl::GpibSend(std::string_view strCommand)
{
    return m_link.GpibSend(strCommand);
}

// The drive counts before its line goes out: a crash while the line is written, which the
// controller may have taken already, still sends the stop line.
bool VelkControl::DriveSend(std::string_view strCommand)
{
    m_link.SetDriving(true);
    return GpibSend(strCommand);
}

void VelkControl::SrqClear()
{
    m_link.SrqClear();
}

// ---- Protocol and refresh ---------------------------------------------------------------

std::string VelkControl::AxisPrefix() const
{
    return CommandLines::AxisPrefix(cmbAxis->currentData().toInt());
}

QString VelkControl::Text(Velk::StageText eText)
{
    // Translated once: a refresh needs one of them every 50 ms.
    static const std::array<QString, Velk::kStageTexts> aTexts = [] {
        std::array<QString, Velk::kStageTexts> aTranslated;
        for (size_t i = 0; i < aTranslated.size(); ++i)
            aTranslated[i] = tr(Velk::English(static_cast<Velk::StageText>(i)));
        return aTranslated;
    }();
    return aTexts[static_cast<size_t>(eText)];
}

Velk::StageText VelkControl::StatusCheck()
{
    const Velk::StageText eText = Velk::ExchangeStatus(m_link, cmbAxis->currentData().toInt()).Text();
    ShowText(txtStatus, Text(eText));
    return eText;
}

std::optional<int32_t> VelkControl::PositionRead()
{
    return Velk::ExchangePosition(m_link, cmbAxis->currentData().toInt());
}

void VelkControl::PositionSet(int32_t lPosition)
{
    GpibSend(CommandLines::PositionPreset(AxisPrefix(), lPosition));
}

void VelkControl::RefreshDisplay()
{
    const bool bInOperation = StatusCheck() == Velk::StageText::InOperation;
    // A position that was not read is not shown: a 0 would pass for one the controller sent. After
    // a time-out the query is skipped, since it would only wait out another.
    const std::optional<int32_t> lPosition =
        Velk::PositionWorthAsking(m_link) ? PositionRead() : std::optional<int32_t>();
    ShowText(txtPosition, lPosition ? QString::number(*lPosition) : QString());
    CarryOutDriveActions(m_drive.Refreshed(bInOperation));
}

void VelkControl::cmbAxis_Click()
{
    ReleaseLostPresses();
    if (m_link.Device() == 0)
        return;
    GpibSend(CommandLines::AxisSelect(AxisPrefix()));
    RefreshDisplay();
}

void VelkControl::Timer1_Timer()
{
    // Input that came during the last refresh goes first: a release or STOP must not wait
    // behind another refresh, which a silent device makes last a read time-out.
    // Posted events are sent as well: a nested pass of the event loop skips those posted
    // before the tick's own dispatch began.
    const uint64_t iRefreshes = m_drive.Refreshes();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    ReleaseLetGoPresses();
    // What ran meanwhile may have stopped the drive and refreshed already.
    if (m_drive.RefreshDue(iRefreshes))
        RefreshDisplay();
}

// ---- Field check, modes and lock --------------------------------------------------------

bool VelkControl::NumberCheck(QLineEdit *ctlText, int32_t lLow, int32_t lHigh)
{
    const QString strText = ctlText->text();
    const std::u16string_view t(reinterpret_cast<const char16_t *>(strText.utf16()), strText.size());
    if (FieldText::Accepted(t, lLow, lHigh))
        return true;
    if (ctlText->isEnabled()) {
        ctlText->setFocus();
        ctlText->setSelection(0, static_cast<int>(strText.size()));
    }
    return false;
}

void VelkControl::optMoveStyle_Click(int iIndex)
{
    ReleaseLostPresses();
    const ModeRow &row = kModes[static_cast<size_t>(iIndex)];
    btnMove[0]->setText(tr(row.strPlus));
    btnMove[1]->setText(tr(row.strMinus));
    txtStep->setEnabled(row.bStepEnabled);
    SetBackColour(txtStep, palette().color(QPalette::Active, row.stepColour));
}

void VelkControl::SetBackColours()
{
    for (QLineEdit *pText : {txtPosition, txtStatus})
        SetBackColour(pText, palette().color(QPalette::Active, QPalette::Button));
    for (size_t i = 0; i < kModes.size(); ++i)
        if (optMoveStyle[i]->isChecked())
            SetBackColour(txtStep, palette().color(QPalette::Active, kModes[i].stepColour));
}

void VelkControl::ControlEnable(bool bEnable)
{
    const std::array<QWidget *, 10> aGroup = {cmbBoardNumber,  cmbAddress, cmbAxis,    optMoveStyle[0], optMoveStyle[1],
                                              optMoveStyle[2], txtStep,    btnMove[0], btnMove[1],      btnSetPosition};
    for (QWidget *pControl : aGroup)
        pControl->setEnabled(pControl == txtStep ? bEnable && optMoveStyle[1]->isChecked() : bEnable);
}

// ---- Motion -----------------------------------------------------------------------------

bool VelkControl::FieldsPass(bool bRelease)
{
    for (const Velk::FieldRule &rule : Velk::DriveFieldRules()) {
        if (!bRelease && !rule.strPressMessage)
            continue;
        if (!NumberCheck(FieldBox(rule.eField), rule.lLow, rule.lHigh)) {
            ShowMessage(tr(bRelease ? rule.strReleaseMessage : rule.strPressMessage));
            return false;
        }
    }
    return true;
}

QLineEdit *VelkControl::FieldBox(Velk::DriveField eField) const
{
    switch (eField) {
    case Velk::DriveField::InitialSpeed:
        return txtLSpeed;
    case Velk::DriveField::Rate:
        return txtRate;
    case Velk::DriveField::DrivingSpeed:
        return txtSpeed;
    case Velk::DriveField::Amount:
        break;
    }
    return txtStep;
}

void VelkControl::btnMove_Press(int iIndex)
{
    m_drive.ClearStopRequest();
    SrqClear();
    if (!optMoveStyle[0]->isChecked())
        return;
    if (!FieldsPass(false))
        return;
    DriveSend(CommandLines::ContinuousDrive(AxisPrefix(), FieldTextOf(txtLSpeed), FieldTextOf(txtRate),
                                            FieldTextOf(txtSpeed), CommandLines::DirectionCode(iIndex)));
    CarryOutDriveActions(m_drive.DriveSent(m_link.Device()));
}

void VelkControl::btnMove_Release(int iIndex)
{
    if (optMoveStyle[0]->isChecked()) {
        btnStop_Click();
        return;
    }
    if (!FieldsPass(true))
        return;
    if (optMoveStyle[1]->isChecked()) {
        DriveSend(CommandLines::StepDrive(AxisPrefix(), FieldTextOf(txtLSpeed), FieldTextOf(txtRate),
                                          FieldTextOf(txtSpeed), FieldTextOf(txtStep),
                                          CommandLines::DirectionCode(iIndex)));
    } else {
        GpibSend(CommandLines::SpeedSetting(AxisPrefix(), FieldTextOf(txtLSpeed), FieldTextOf(txtRate),
                                            FieldTextOf(txtSpeed)));
        DriveSend(CommandLines::OriginReturn(AxisPrefix()));
    }
    // Keys typed during the wait go to STOP, not into the speed field that the lock would
    // hand the focus to, where one digit would become the next move's speed.
    btnStop->setFocus();
    CarryOutDriveActions(m_drive.AwaitMove(m_link.Device()));
    MoveWait();
    CarryOutDriveActions(m_drive.MoveEnded());
    btnMove[iIndex]->setFocus();
    RefreshDisplay();
}

void VelkControl::btnStop_Click()
{
    const bool bSent = GpibSend(CommandLines::Stop());
    CarryOutDriveActions(m_drive.Stop(bSent));
    RefreshDisplay();
}

void VelkControl::MoveWait()
{
    btnClose->setEnabled(false);
    const auto iBoardNo = static_cast<int16_t>(cmbBoardNumber->currentData().toInt());
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (m_drive.IsStopRequested())
            break;
        const Velk::ServicePoll poll = m_link.ServicePass(iBoardNo);
        if (poll.eState == Velk::ServicePoll::State::Error)
            break;
        if (poll.eState == Velk::ServicePoll::State::Requested && Replies::EndOfMove(poll.iStatusByte))
            break;
    }
    btnClose->setEnabled(true);
}

void VelkControl::ShowMessage(const QString &strMessage)
{
    // The box takes the release of a button held for it.
    ReleaseLostPresses();
    ShowPanelMessage(this, strMessage);
}

// ---- Position setting -------------------------------------------------------------------

void VelkControl::btnSetPosition_Click()
{
    if (m_link.Device() == 0)
        return;
    // A new dialog for each opening, discarded when this handler ends.
    dlgSetPosition dialog(*this);
    dialog.exec();
    if (dialog.OK) {
        const QString strText = dialog.NewPositionText();
        const std::optional<double> dValue =
            FieldText::Value(std::u16string_view(reinterpret_cast<const char16_t *>(strText.utf16()), strText.size()));
        PositionSet(static_cast<int32_t>(std::nearbyint(dValue.value_or(0.0))));
        RefreshDisplay();
    }
}

// ---- The drive's answers and the mouse plumbing ----------------------------------------

void VelkControl::CarryOutDriveActions(const PanelDrive::Actions &actions)
{
    if (actions.bStop)
        btnStop_Click();
    if (actions.bDriving)
        m_link.SetDriving(*actions.bDriving);
    if (actions.bLocked)
        ControlEnable(!*actions.bLocked);
    if (actions.iTimerMs) {
        if (*actions.iTimerMs == 0) {
            Timer1->Stop();
        } else {
            Timer1->SetInterval(*actions.iTimerMs);
            Timer1->Start();
        }
    }
    ShowHeld();
    if (actions.bClose)
        close();
}

void VelkControl::ShowHeld()
{
    for (MoveButton *pMove : btnMove) {
        const bool bHeld = m_drive.HeldMove() == pMove->Index();
        if (pMove->isDown() != bHeld)
            pMove->setDown(bHeld);
    }
}

void VelkControl::OnMovePressed(int iIndex, Qt::MouseButton button, bool bDoubleClick)
{
    switch (m_drive.MousePress(iIndex, button, bDoubleClick)) {
    case PanelDrive::PressKind::Ignored:
        return;
    case PanelDrive::PressKind::Again:
        CarryOutDriveActions(m_drive.PressAgain());
        break;
    case PanelDrive::PressKind::New:
        break;
    }
    // What the release does is decided by the mode at the press: a change of mode during the
    // hold ends the hold first.
    CarryOutDriveActions(m_drive.Press(iIndex, button, optMoveStyle[0]->isChecked()));
    btnMove_Press(iIndex);
    CarryOutDriveActions(m_drive.HandlerEnded());
}

void VelkControl::OnMoveReleased(int iIndex, Qt::MouseButton button)
{
    if (!m_drive.Release(iIndex, button))
        return;
    ShowHeld();
    btnMove_Release(iIndex);
    CarryOutDriveActions(m_drive.HandlerEnded());
}

void VelkControl::ReleaseLostPresses()
{
    CarryOutDriveActions(m_drive.ReleaseLost());
}

// A popup, a menu, another window or another program can take the release; the window
// system still knows that the button went up. A grab that another widget holds has taken the
// press from the button, whatever the pointer's state.
void VelkControl::ReleaseLetGoPresses()
{
    if (m_drive.HeldMove() < 0)
        return;
    const bool bGrabTaken = QApplication::activePopupWidget() != nullptr || QWidget::mouseGrabber() != nullptr;
    CarryOutDriveActions(m_drive.PointerAtTick(bGrabTaken ? 0 : m_fnPointerButtons().toInt()));
}

void VelkControl::StopAtExit()
{
    if (!g_pPanelAtExit)
        return;
    StopAtDisplayLoss();
    std::exchange(g_pPanelAtExit, nullptr)->GpibClose();
}

void VelkControl::StopAtDisplayLoss()
{
    if (g_pPanelAtExit && g_pPanelAtExit->m_drive.DisplayLost())
        g_pPanelAtExit->GpibSend(CommandLines::Stop());
}

bool VelkControl::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // A popup takes the pointer's grab from the press, and whatever the operator does with
    // the button now goes to it: the hold ends with the popup's coming, not with a release
    // that the panel may never see or may see as the end of another press.
    if (pEvent->type() == QEvent::Show && m_drive.HeldMove() >= 0) {
        const auto *pShown = qobject_cast<QWidget *>(pWatched);
        if (pShown && pShown->isWindow() && pShown->windowType() == Qt::Popup)
            ReleaseLostPresses();
    }
    // From the press to the release the window keeps the pointer; it leaves the window only
    // where the release will go elsewhere. On Wayland, where no pointer can be asked, this is
    // how the panel's output disabled or the seat's pointer gone shows; Qt's X11 platform
    // passes on no leave while a button is down.
    if (pEvent->type() == QEvent::Leave && pWatched == windowHandle() && m_drive.HeldMove() >= 0)
        ReleaseLostPresses();
    return QWidget::eventFilter(pWatched, pEvent);
}

void VelkControl::changeEvent(QEvent *pEvent)
{
    switch (pEvent->type()) {
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            ReleaseLostPresses();
        break;
    case QEvent::PaletteChange:
        // The back colours are the colour scheme's button face and window background, so
        // they follow a change of the scheme.
        SetBackColours();
        break;
    default:
        break;
    }
    QWidget::changeEvent(pEvent);
}

void VelkControl::hideEvent(QHideEvent *pEvent)
{
    ReleaseLostPresses();
    QWidget::hideEvent(pEvent);
}
