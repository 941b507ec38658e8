#include "VelkControl.h"

#include "CommandChannel.h"
#include "CommandLines.h"
#include "FieldText.h"
#include "GpibLibrary.h"
#include "MoveButton.h"
#include "PanelFont.h"
#include "PanelMessage.h"
#include "PanelTimer.h"
#include "Replies.h"
#include "Twips.h"
#include "dlgSetPosition.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <cstdlib>
#include <utility>

struct VelkControl::FieldCheck
{
    QLineEdit *VelkControl::*pctlText;
    int32_t lLow;
    int32_t lHigh;
    const char *strPressMessage;
    const char *strReleaseMessage;
};

namespace {

constexpr int kContinuousPeriodMs = 50;
constexpr int kAwaitPeriodMs = 200;
constexpr uint8_t kRqsBit = 0x40;
constexpr int32_t kStatusReplyBytes = 5;

QLabel *MakeLabel(QWidget *pParent, const char *strName, const QString &strCaption, QRect rect)
{
    auto *pLabel = new QLabel(strCaption, pParent);
    pLabel->setObjectName(QLatin1String(strName));
    pLabel->setGeometry(rect);
    return pLabel;
}

QLineEdit *MakeTextBox(QWidget *pParent, const char *strName, QRect rect, Qt::Alignment alignment)
{
    auto *pText = new QLineEdit(pParent);
    pText->setObjectName(QLatin1String(strName));
    pText->setGeometry(rect);
    pText->setAlignment(alignment | Qt::AlignVCenter);
    return pText;
}

QComboBox *MakeList(QWidget *pParent, const char *strName, QRect rect)
{
    auto *pList = new QComboBox(pParent);
    pList->setObjectName(QLatin1String(strName));
    pList->setGeometry(rect);
    return pList;
}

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

// The panel whose stage is stopped if the process ends under it: when the display connection
// breaks, Qt ends the program with exit() from inside the event loop, and no destructor runs.
VelkControl *g_pPanelAtExit = nullptr;

std::string FieldTextOf(const QLineEdit *pText)
{
    // Only texts of blanks, one sign and digits pass the field check, so Latin-1 is exact.
    return pText->text().toLatin1().toStdString();
}

} // namespace

VelkControl::VelkControl(GpibLibrary &gpib, SleepFunction fnSleep, PanelTimer *pTimer,
                         PointerButtonsFunction fnPointerButtons, QWidget *pParent)
    : QWidget(pParent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_gpib(gpib), m_fnSleep(std::move(fnSleep)), m_fnPointerButtons(std::move(fnPointerButtons)), Timer1(pTimer)
{
    static const bool bAtExit = std::atexit(&VelkControl::StopAtExit) == 0;
    static_cast<void>(bAtExit);
    g_pPanelAtExit = this;
    setObjectName(QStringLiteral("VelkControl"));
    setWindowTitle(tr("VelkController sample program"));
    Timer1->setParent(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    CreateControls();
    SetTabOrder();
    FitFont();
    Form_Load();
    btnMove[1]->setFocus();
}

VelkControl::~VelkControl()
{
    if (g_pPanelAtExit == this)
        g_pPanelAtExit = nullptr;
}

void VelkControl::CreateControls()
{
    setFixedSize(Twips(6750), Twips(5145));
    move(Twips(3480), Twips(1485));

    Frame1 = new QGroupBox(tr("Controller setting"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(TwipsRect(120, 120, 2895, 1695));
    Label1 = MakeLabel(Frame1, "Label1", tr("Board number"), TwipsRect(120, 240, 1335, 255));
    cmbBoardNumber = MakeList(Frame1, "cmbBoardNumber", TwipsRect(1440, 240, 1335, 300));
    Label2 = MakeLabel(Frame1, "Label2", tr("GP-IB Address"), TwipsRect(120, 720, 1215, 255));
    cmbAddress = MakeList(Frame1, "cmbAddress", TwipsRect(1440, 720, 1335, 300));
    Label3 = MakeLabel(Frame1, "Label3", tr("Axis"), TwipsRect(120, 1200, 855, 255));
    cmbAxis = MakeList(Frame1, "cmbAxis", TwipsRect(1440, 1200, 1335, 300));
    for (int i = 0; i <= 5; ++i)
        cmbBoardNumber->addItem(QString::number(i), i);
    for (int i = 0; i <= 31; ++i)
        cmbAddress->addItem(QString::number(i), i);
    cmbAxis->addItem(tr("Axis1(X)"), 1);
    cmbAxis->addItem(tr("Axis2(Y)"), 2);
    // The lists start with no chosen entry; the load chooses them one by one.
    for (QComboBox *pList : {cmbBoardNumber, cmbAddress, cmbAxis})
        pList->setCurrentIndex(-1);

    Frame2 = new QGroupBox(tr("Driving speed setting"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(TwipsRect(120, 1920, 2895, 1575));
    Label4 = MakeLabel(Frame2, "Label4", tr("Initial speed"), TwipsRect(120, 360, 1095, 255));
    txtLSpeed = MakeTextBox(Frame2, "txtLSpeed", TwipsRect(1320, 360, 1095, 270), Qt::AlignRight);
    Label8 = MakeLabel(Frame2, "Label8", tr("pps"), TwipsRect(2520, 480, 255, 255));
    Label5 = MakeLabel(Frame2, "Label5", tr("Acceleration"), TwipsRect(120, 720, 1215, 255));
    txtRate = MakeTextBox(Frame2, "txtRate", TwipsRect(1320, 720, 1095, 270), Qt::AlignRight);
    Label6 = MakeLabel(Frame2, "Label6", tr("Driving speed"), TwipsRect(120, 1080, 1095, 255));
    txtSpeed = MakeTextBox(Frame2, "txtSpeed", TwipsRect(1320, 1080, 1095, 270), Qt::AlignRight);
    Label9 = MakeLabel(Frame2, "Label9", tr("pps"), TwipsRect(2520, 1200, 255, 255));

    Frame3 = new QGroupBox(tr("Driving method setting"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setGeometry(TwipsRect(120, 3600, 2895, 1455));
    const std::array<QString, 3> aModeCaptions = {tr("Continuous movement"), tr("Step movement"),
                                                  tr("Origin reversion")};
    const std::array<QRect, 3> aModeRects = {TwipsRect(120, 240, 2175, 255), TwipsRect(120, 600, 1575, 255),
                                             TwipsRect(120, 960, 1695, 255)};
    auto *pModeGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        optMoveStyle[i] = new QRadioButton(aModeCaptions[i], Frame3);
        optMoveStyle[i]->setObjectName(QStringLiteral("optMoveStyle(%1)").arg(i));
        optMoveStyle[i]->setGeometry(aModeRects[i]);
        pModeGroup->addButton(optMoveStyle[i], i);
    }
    txtStep = MakeTextBox(Frame3, "txtStep", TwipsRect(1680, 600, 615, 270), Qt::AlignRight);
    Label10 = MakeLabel(Frame3, "Label10", tr("pulse"), TwipsRect(2320, 720, 495, 255));

    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(TwipsRect(5280, 240, 1335, 375));
    Label11 = MakeLabel(this, "Label11", tr("Position"), TwipsRect(3120, 3000, 855, 255));
    txtPosition = MakeTextBox(this, "txtPosition", TwipsRect(4080, 2985, 1215, 270), Qt::AlignRight);
    btnSetPosition = new QPushButton(tr("Position setting"), this);
    btnSetPosition->setObjectName(QStringLiteral("btnSetPosition"));
    btnSetPosition->setGeometry(TwipsRect(5400, 2760, 1215, 495));
    Label12 = MakeLabel(this, "Label12", tr("Status"), TwipsRect(3120, 3600, 495, 255));
    txtStatus = MakeTextBox(this, "txtStatus", TwipsRect(3840, 3480, 2775, 615), Qt::AlignHCenter);
    for (QLineEdit *pText : {txtPosition, txtStatus})
        pText->setReadOnly(true);
    SetBackColours();

    btnMove[1] = new MoveButton(1, this);
    btnMove[1]->setText(QStringLiteral("<<<"));
    btnMove[1]->setGeometry(TwipsRect(3120, 4200, 1215, 855));
    btnStop = new QPushButton(tr("STOP"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(TwipsRect(4320, 4200, 1095, 855));
    btnMove[0] = new MoveButton(0, this);
    btnMove[0]->setText(QStringLiteral(">>>"));
    btnMove[0]->setGeometry(TwipsRect(5400, 4200, 1215, 855));
    for (MoveButton *pMove : btnMove) {
        pMove->setObjectName(QStringLiteral("btnMove(%1)").arg(pMove->Index()));
        connect(pMove, &MoveButton::Pressed, this, &VelkControl::OnMovePressed);
        connect(pMove, &MoveButton::Released, this, &VelkControl::OnMoveReleased);
        connect(pMove, &MoveButton::ReleaseLost, this, [this](int iIndex) { ReleaseLostPress(btnMove[iIndex]); });
    }
    for (QPushButton *pButton : {btnClose, btnSetPosition, btnStop})
        pButton->setAutoDefault(false);

    NameForAccessibility();

    connect(cmbBoardNumber, &QComboBox::currentIndexChanged, this, &VelkControl::cmbBoardNumber_Click);
    connect(cmbAddress, &QComboBox::currentIndexChanged, this, &VelkControl::cmbAddress_Click);
    connect(cmbAxis, &QComboBox::currentIndexChanged, this, &VelkControl::cmbAxis_Click);
    connect(pModeGroup, &QButtonGroup::idToggled, this, [this](int iIndex, bool bChecked) {
        if (bChecked)
            optMoveStyle_Click(iIndex);
    });
    connect(btnStop, &QPushButton::clicked, this, &VelkControl::btnStop_Click);
    connect(btnClose, &QPushButton::clicked, this, &VelkControl::btnClose_Click);
    connect(btnSetPosition, &QPushButton::clicked, this, &VelkControl::btnSetPosition_Click);
    connect(Timer1, &PanelTimer::Tick, this, &VelkControl::Timer1_Timer);
}

void VelkControl::NameForAccessibility()
{
    // Buttons, options and labels announce their captions; the boxes and lists take the
    // text of the label beside them, and the unit where there is one.
    struct Named
    {
        QWidget *pControl;
        QString strName;
        QString strUnit;
    };
    const std::array<Named, 9> aNamed = {{
        {cmbBoardNumber, Label1->text(), {}},
        {cmbAddress, Label2->text(), {}},
        {cmbAxis, Label3->text(), {}},
        {txtLSpeed, Label4->text(), Label8->text()},
        {txtRate, Label5->text(), {}},
        {txtSpeed, Label6->text(), Label9->text()},
        {txtStep, tr("Movement amount"), Label10->text()},
        {txtPosition, Label11->text(), {}},
        {txtStatus, Label12->text(), {}},
    }};
    for (const Named &named : aNamed) {
        named.pControl->setAccessibleName(named.strName);
        named.pControl->setAccessibleDescription(named.strUnit);
    }
    for (auto [pLabel, pBuddy] : {std::pair<QLabel *, QWidget *>{Label1, cmbBoardNumber},
                                  {Label2, cmbAddress},
                                  {Label3, cmbAxis},
                                  {Label4, txtLSpeed},
                                  {Label5, txtRate},
                                  {Label6, txtSpeed},
                                  {Label11, txtPosition},
                                  {Label12, txtStatus}})
        pLabel->setBuddy(pBuddy);
}

void VelkControl::SetTabOrder()
{
    const std::array<QWidget *, 17> aOrder = {
        btnMove[1],      btnStop,         btnMove[0], btnSetPosition, btnClose, optMoveStyle[0],
        optMoveStyle[1], optMoveStyle[2], txtStep,    txtLSpeed,      txtRate,  txtSpeed,
        cmbBoardNumber,  cmbAddress,      cmbAxis,    txtPosition,    txtStatus};
    for (size_t i = 1; i < aOrder.size(); ++i)
        setTabOrder(aOrder[i - 1], aOrder[i]);
}

void VelkControl::FitFont()
{
    QStringList aStatusTexts;
    for (AxisStatus status : {AxisStatus::InOperation, AxisStatus::OriginDetection, AxisStatus::StageNotConnected,
                              AxisStatus::CwLimit, AxisStatus::CcwLimit, AxisStatus::Stoppage})
        aStatusTexts << StatusText(status);
    aStatusTexts << tr("GPIB transmission error has occurred.") << tr("GPIB receiving error has occurred.")
                 << tr("GPIB board is not found.") << tr("GPIB connection error") << tr("The device is not found.");
    setFont(PanelFont::Fitting(
        this, font(), {{txtStatus, aStatusTexts}, {btnMove[0], {tr("Origin GO")}}, {btnMove[1], {tr("Origin GO")}}}));
}

bool VelkControl::IsMoving() const
{
    return bMoving;
}

bool VelkControl::IsStopRequested() const
{
    return bStopRequest;
}

int16_t VelkControl::Device() const
{
    return iDevice;
}

int16_t VelkControl::Board() const
{
    return iBoard;
}

// ---- Load, lists and closing ------------------------------------------------------------

void VelkControl::Form_Load()
{
    bMoving = false;
    bStopRequest = false;
    iDevice = 0;
    iBoard = 0;
    cmbAxis->setCurrentIndex(0);
    cmbBoardNumber->setCurrentIndex(0);
    cmbAddress->setCurrentIndex(7);
    txtLSpeed->setText(QStringLiteral("100"));
    txtRate->setText(QStringLiteral("200"));
    txtSpeed->setText(QStringLiteral("1000"));
    optMoveStyle[0]->setChecked(true);
    txtStep->setText(QStringLiteral("100"));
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
    if (bMoving) {
        pEvent->ignore();
        return;
    }
    // A STOP and a close handled in one pass of the wait's event processing: the release
    // handler is still running on this state, so the close waits for it to return.
    if (m_iReleaseDepth > 0) {
        m_bCloseDeferred = true;
        pEvent->ignore();
        return;
    }
    ReleaseLostPresses();
    EndSettling();
    GpibClose();
    pEvent->accept();
}

void VelkControl::CloseOnRequest()
{
    ReleaseLostPresses();
    if (bMoving)
        btnStop_Click();
    // A message box or the position dialog would keep its own event loop, and the program, going.
    for (QWidget *pModal = QApplication::activeModalWidget(); pModal && pModal != this;
         pModal = QApplication::activeModalWidget()) {
        if (!pModal->close())
            break;
    }
    close();
}

// ---- Link -------------------------------------------------------------------------------

void VelkControl::GpibOpen(int16_t iBoardNo, int16_t iAddress)
{
    EndSettling();
    switch (::GpibOpen(m_gpib, m_fnSleep, iBoard, iDevice, iBoardNo, iAddress)) {
    case GpibOpenOutcome::Connected:
        break;
    case GpibOpenOutcome::BoardNotFound:
        txtStatus->setText(tr("GPIB board is not found."));
        break;
    case GpibOpenOutcome::ConnectionError:
        txtStatus->setText(tr("GPIB connection error"));
        break;
    case GpibOpenOutcome::DeviceNotFound:
        txtStatus->setText(tr("The device is not found."));
        break;
    }
}

void VelkControl::GpibClose()
{
    ::GpibClose(m_gpib, iBoard, iDevice);
}

bool VelkControl::GpibSend(std::string_view strCommand)
{
    return CommandChannel::GpibSend(m_gpib, iDevice, strCommand);
}

bool VelkControl::GpibReceive(std::string &strReply)
{
    return CommandChannel::GpibReceive(m_gpib, iDevice, strReply);
}

bool VelkControl::GpibReceiveBinary(std::span<int16_t> aBuffer, int32_t lCount)
{
    return CommandChannel::GpibReceiveBinary(m_gpib, iDevice, aBuffer, lCount);
}

void VelkControl::SrqClear()
{
    CommandChannel::SrqClear(m_gpib, iDevice);
}

// ---- Protocol and refresh ---------------------------------------------------------------

std::string VelkControl::AxisPrefix() const
{
    return CommandLines::AxisPrefix(cmbAxis->currentData().toInt());
}

QString VelkControl::StatusText(AxisStatus status)
{
    // Translated once: a refresh needs one of them every 50 ms. In the order of AxisStatus.
    static const std::array<QString, 6> aTexts = {
        tr("In operation"),       tr("Origin detection"),     tr("The stage has not been connected."),
        tr("CW limit detection"), tr("CCW limit detection."), tr("Stoppage")};
    return aTexts[static_cast<size_t>(status)];
}

void VelkControl::StatusCheck()
{
    std::array<int16_t, 3> aStatus{};
    if (!GpibSend(CommandLines::StatusQuery(AxisPrefix()))) {
        ShowText(txtStatus, tr("GPIB transmission error has occurred."));
        return;
    }
    if (!GpibReceiveBinary(aStatus, kStatusReplyBytes)) {
        ShowText(txtStatus, tr("GPIB receiving error has occurred."));
        return;
    }
    ShowText(txtStatus, StatusText(Replies::DecodeStatus(Replies::StatusByte(aStatus))));
}

int32_t VelkControl::PositionRead()
{
    GpibSend(CommandLines::PositionQuery(AxisPrefix()));
    std::string strReply;
    if (!GpibReceive(strReply))
        return 0;
    return Replies::DecodePosition(strReply);
}

void VelkControl::PositionSet(int32_t lPosition)
{
    GpibSend(CommandLines::PositionPreset(AxisPrefix(), lPosition));
}

void VelkControl::RefreshDisplay()
{
    ++m_iRefreshes;
    StatusCheck();
    // After a time-out the position query would only wait out another one and read nothing,
    // holding up a stop for as long: show what that read would show.
    if (CommandChannel::TimedOut(m_gpib))
        ShowText(txtPosition, QStringLiteral("0"));
    else
        ShowText(txtPosition, QString::number(PositionRead()));
    // Whichever refresh first finds the stopped axis standing ends the settling.
    if (m_bSettling)
        SettleDisplay();
}

void VelkControl::cmbAxis_Click()
{
    ReleaseLostPresses();
    if (iDevice == 0)
        return;
    GpibSend(AxisPrefix());
    RefreshDisplay();
}

void VelkControl::Timer1_Timer()
{
    // Input that came during the last refresh goes first: a release or STOP must not wait
    // behind another refresh, which a silent device makes last a read time-out.
    // Posted events are sent as well: a nested pass of the event loop skips those posted
    // before the tick's own dispatch began.
    const uint64_t iRefreshes = m_iRefreshes;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    ReleaseLetGoPresses();
    // What ran meanwhile may have stopped the drive and refreshed already.
    if (m_iRefreshes == iRefreshes && Timer1->IsActive())
        RefreshDisplay();
}

// The controller decelerates after the stop line, so the refresh right after it still reads
// the axis in operation, short of where it comes to rest: refresh on until it stands.
void VelkControl::SettleDisplay()
{
    m_bSettling = txtStatus->text() == StatusText(AxisStatus::InOperation);
    if (!m_bSettling) {
        Timer1->Stop();
        return;
    }
    if (!Timer1->IsActive()) {
        Timer1->SetInterval(kContinuousPeriodMs);
        Timer1->Start();
    }
}

void VelkControl::EndSettling()
{
    if (!m_bSettling)
        return;
    m_bSettling = false;
    Timer1->Stop();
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

bool VelkControl::FieldsPass(std::span<const FieldCheck> aChecks, bool bRelease)
{
    for (const FieldCheck &check : aChecks) {
        if (!NumberCheck(this->*check.pctlText, check.lLow, check.lHigh)) {
            ShowMessage(tr(bRelease ? check.strReleaseMessage : check.strPressMessage));
            return false;
        }
    }
    return true;
}

// The press checks the three speeds, the release the movement amount as well, each with
// messages of its own: the release's initial-speed message starts with a blank.
void VelkControl::btnMove_Press(int iIndex)
{
    static const std::array<FieldCheck, 3> aPressChecks = {{
        {&VelkControl::txtLSpeed, 0, 999, QT_TR_NOOP("Input of the initial speed is erroneous."), nullptr},
        {&VelkControl::txtRate, 0, 999, QT_TR_NOOP("Input of the acceleration rate is erroneous."), nullptr},
        {&VelkControl::txtSpeed, 1, 16000, QT_TR_NOOP("Input of the driving speed is erroneous."), nullptr},
    }};
    bStopRequest = false;
    SrqClear();
    if (!optMoveStyle[0]->isChecked())
        return;
    if (!FieldsPass(aPressChecks, false))
        return;
    GpibSend(CommandLines::ContinuousDrive(AxisPrefix(), FieldTextOf(txtLSpeed), FieldTextOf(txtRate),
                                           FieldTextOf(txtSpeed), CommandLines::DirectionCode(iIndex)));
    Timer1->SetInterval(kContinuousPeriodMs);
    Timer1->Start();
}

void VelkControl::btnMove_Release(int iIndex)
{
    static const std::array<FieldCheck, 4> aReleaseChecks = {{
        {&VelkControl::txtLSpeed, 0, 999, nullptr, QT_TR_NOOP(" Input of the initial speed is erroneous.")},
        {&VelkControl::txtRate, 0, 999, nullptr,
         QT_TR_NOOP("Input of the acceleration/deceleration rate is erroneous.")},
        {&VelkControl::txtSpeed, 1, 16000, nullptr, QT_TR_NOOP("Input of the driving speed is erroneous.")},
        {&VelkControl::txtStep, 0, 9999999, nullptr, QT_TR_NOOP("Input of the movement amount is erroneous.")},
    }};
    if (optMoveStyle[0]->isChecked()) {
        btnStop_Click();
        return;
    }
    if (!FieldsPass(aReleaseChecks, true))
        return;
    if (optMoveStyle[1]->isChecked()) {
        GpibSend(CommandLines::StepDrive(AxisPrefix(), FieldTextOf(txtLSpeed), FieldTextOf(txtRate),
                                         FieldTextOf(txtSpeed), FieldTextOf(txtStep),
                                         CommandLines::DirectionCode(iIndex)));
    } else {
        GpibSend(CommandLines::SpeedSetting(AxisPrefix(), FieldTextOf(txtLSpeed), FieldTextOf(txtRate),
                                            FieldTextOf(txtSpeed)));
        GpibSend(CommandLines::OriginReturn(AxisPrefix()));
    }
    bMoving = true;
    // Keys typed during the wait go to STOP, not into the speed field that the lock would
    // hand the focus to, where one digit would become the next move's speed.
    btnStop->setFocus();
    ControlEnable(false);
    Timer1->SetInterval(kAwaitPeriodMs);
    Timer1->Start();
    MoveWait();
    bMoving = false;
    ControlEnable(true);
    btnMove[iIndex]->setFocus();
    Timer1->Stop();
    RefreshDisplay();
    SettleDisplay();
}

void VelkControl::btnStop_Click()
{
    GpibSend(CommandLines::Stop());
    bStopRequest = true;
    bMoving = false;
    Timer1->Stop();
    RefreshDisplay();
    SettleDisplay();
}

void VelkControl::MoveWait()
{
    btnClose->setEnabled(false);
    const auto iBoardNo = static_cast<int16_t>(cmbBoardNumber->currentData().toInt());
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (bStopRequest)
            break;
        const int16_t iSrq = SrqTest(m_gpib, iBoardNo);
        if (m_gpib.ibsta() & Gpib::ERR)
            break;
        if (iSrq == 0)
            continue;
        char cPoll = 0;
        m_gpib.ibrsp(iDevice, &cPoll);
        if (static_cast<uint8_t>(cPoll) & kRqsBit)
            break;
    }
    btnClose->setEnabled(true);
}

void VelkControl::ShowMessage(const QString &strMessage)
{
    m_bMessageShown = true;
    ShowPanelMessage(this, strMessage);
}

// ---- Position setting -------------------------------------------------------------------

void VelkControl::btnSetPosition_Click()
{
    if (iDevice == 0)
        return;
    auto *pDialog = new dlgSetPosition(*this);
    pDialog->exec();
    if (pDialog->OK) {
        const QString strText = pDialog->NewPositionText();
        const auto value =
            FieldText::Value(std::u16string_view(reinterpret_cast<const char16_t *>(strText.utf16()), strText.size()));
        PositionSet(static_cast<int32_t>(std::nearbyint(value.value_or(0.0))));
        RefreshDisplay();
    }
    delete pDialog;
}

// ---- Mouse plumbing ---------------------------------------------------------------------

void VelkControl::OnMovePressed(int iIndex)
{
    EndSettling();
    // What the release does is decided by the mode at the press: a change of mode during the
    // hold ends the hold first.
    m_bHoldContinuous = optMoveStyle[0]->isChecked();
    m_bInPress = true;
    m_bMessageShown = false;
    btnMove_Press(iIndex);
    m_bInPress = false;
    // The release that follows a message box opened by the press goes to the box, not to
    // the button; by the time the box is closed the operator has let go, so act on it now.
    if (m_bMessageShown && btnMove[iIndex]->IsHeld()) {
        btnMove[iIndex]->Forget();
        OnMoveReleased(iIndex);
    }
}

void VelkControl::OnMoveReleased(int iIndex)
{
    ++m_iReleaseDepth;
    btnMove_Release(iIndex);
    --m_iReleaseDepth;
    if (m_iReleaseDepth == 0 && m_bCloseDeferred) {
        m_bCloseDeferred = false;
        close();
    }
}

void VelkControl::ReleaseLostPress(MoveButton *pMove)
{
    pMove->Forget();
    // A continuous drive must not go on with nobody holding the button; in step and origin
    // modes the move would only start at the release, so nothing starts.
    if (m_bHoldContinuous)
        btnStop_Click();
}

void VelkControl::ReleaseLostPresses()
{
    if (m_bInPress)
        return;
    for (MoveButton *pMove : btnMove)
        if (pMove->IsHeld())
            ReleaseLostPress(pMove);
}

// A popup, a menu, another window or another program can take the release; the window
// system still knows that the button went up.
void VelkControl::ReleaseLetGoPresses()
{
    if (m_bInPress || (!btnMove[0]->IsHeld() && !btnMove[1]->IsHeld()))
        return;
    const Qt::MouseButtons buttons = m_fnPointerButtons();
    for (MoveButton *pMove : btnMove)
        if (pMove->IsHeld() && !(buttons & pMove->HeldButton()))
            ReleaseLostPress(pMove);
}

void VelkControl::StopAtExit()
{
    VelkControl *pPanel = std::exchange(g_pPanelAtExit, nullptr);
    if (!pPanel)
        return;
    if (pPanel->bMoving || pPanel->btnMove[0]->IsHeld() || pPanel->btnMove[1]->IsHeld())
        pPanel->GpibSend(CommandLines::Stop());
    pPanel->GpibClose();
}

bool VelkControl::event(QEvent *pEvent)
{
    switch (pEvent->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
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
    return QWidget::event(pEvent);
}
