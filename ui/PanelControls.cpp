/*
 * Creates the panel's widgets at fixed places and gives them captions, list entries, accessible
 * names and a tab order. CreateControls has to run first: it fills the members that
 * NameForAccessibility and SetTabOrder read. Each widget gets the panel or one of its frames as
 * parent, and Qt deletes it with that parent, so nothing is deleted here. Places are written in
 * twips and converted to pixels.
 */
#include "PanelControls.h"

#include "MoveButton.h"
#include "Twips.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

namespace {

QLabel *MakeLabel(QWidget *pParent, const char *strName, const QString &strCaption, QRect rect)
{
    auto *pLabel = new QLabel(strCaption, pParent);
    pLabel->setObjectName(QLatin1String(strName));
    pLabel->setGeometry(rect);
    return pLabel;
}

// setAlignment replaces the whole value, so vertical centring is added here and callers pass the
// horizontal part alone.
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

} // namespace

void PanelControls::CreateControls(QWidget &panel)
{
    // Fifteen twips make one pixel, so 6750 by 5145 becomes 450 by 343. Fractions are cut off:
    // Label10's left edge of 2320 would be 154.67 and stands at 154.
    panel.setFixedSize(Twips(6750), Twips(5145));
    panel.move(Twips(3480), Twips(1485));

    Frame1 = new QGroupBox(tr("Controller setting"), &panel);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(TwipsRect(120, 120, 2895, 1695));
    // Children of a frame are placed relative to the frame, not to the panel, so moving Frame1
    // moves its labels and lists along.
    Label1 = MakeLabel(Frame1, "Label1", tr("Board number"), TwipsRect(120, 240, 1335, 255));
    cmbBoardNumber = MakeList(Frame1, "cmbBoardNumber", TwipsRect(1440, 240, 1335, 300));
    Label2 = MakeLabel(Frame1, "Label2", tr("GP-IB Address"), TwipsRect(120, 720, 1215, 255));
    cmbAddress = MakeList(Frame1, "cmbAddress", TwipsRect(1440, 720, 1335, 300));
    Label3 = MakeLabel(Frame1, "Label3", tr("Axis"), TwipsRect(120, 1200, 855, 255));
    cmbAxis = MakeList(Frame1, "cmbAxis", TwipsRect(1440, 1200, 1335, 300));
    // The number is stored as item data besides the text, so it can be read without parsing.
    // Adding the first entry to an empty QComboBox makes that entry current, which is why the
    // index has to be put back to -1 after filling.
    for (int i = 0; i <= 5; ++i)
        cmbBoardNumber->addItem(QString::number(i), i);
    for (int i = 0; i <= 31; ++i)
        cmbAddress->addItem(QString::number(i), i);
    // Here the data is the axis number, one more than the entry's index, and the text can be
    // translated without changing it.
    cmbAxis->addItem(tr("Axis1(X)"), 1);
    cmbAxis->addItem(tr("Axis2(Y)"), 2);
    // The lists start with no chosen entry; the load chooses them one by one.
    for (QComboBox *pList : {cmbBoardNumber, cmbAddress, cmbAxis})
        pList->setCurrentIndex(-1);

    Frame2 = new QGroupBox(tr("Driving speed setting"), &panel);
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

    Frame3 = new QGroupBox(tr("Driving method setting"), &panel);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Frame3->setGeometry(TwipsRect(120, 3600, 2895, 1455));
    const std::array<QString, 3> aModeCaptions = {tr("Continuous movement"), tr("Step movement"),
                                                  tr("Origin reversion")};
    const std::array<QRect, 3> aModeRects = {TwipsRect(120, 240, 2175, 255), TwipsRect(120, 600, 1575, 255),
                                             TwipsRect(120, 960, 1695, 255)};
    // The group's ids are the mode numbers 0 to 2, equal to the array index, so captions,
    // rectangles and buttons have to stay in the same order. The group is a plain object without a
    // place on the screen; the radio buttons themselves belong to Frame3.
    grpMoveStyle = new QButtonGroup(&panel);
    for (int i = 0; i < 3; ++i) {
        optMoveStyle[i] = new QRadioButton(aModeCaptions[i], Frame3);
        optMoveStyle[i]->setObjectName(QStringLiteral("optMoveStyle(%1)").arg(i));
        optMoveStyle[i]->setGeometry(aModeRects[i]);
        grpMoveStyle->addButton(optMoveStyle[i], i);
    }
    txtStep = MakeTextBox(Frame3, "txtStep", TwipsRect(1680, 600, 615, 270), Qt::AlignRight);
    Label10 = MakeLabel(Frame3, "Label10", tr("pulse"), TwipsRect(2320, 720, 495, 255));

    btnClose = new QPushButton(tr("Close"), &panel);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(TwipsRect(5280, 240, 1335, 375));
    Label11 = MakeLabel(&panel, "Label11", tr("Position"), TwipsRect(3120, 3000, 855, 255));
    txtPosition = MakeTextBox(&panel, "txtPosition", TwipsRect(4080, 2985, 1215, 270), Qt::AlignRight);
    btnSetPosition = new QPushButton(tr("Position setting"), &panel);
    btnSetPosition->setObjectName(QStringLiteral("btnSetPosition"));
    btnSetPosition->setGeometry(TwipsRect(5400, 2760, 1215, 495));
    Label12 = MakeLabel(&panel, "Label12", tr("Status"), TwipsRect(3120, 3600, 495, 255));
    txtStatus = MakeTextBox(&panel, "txtStatus", TwipsRect(3840, 3480, 2775, 615), Qt::AlignHCenter);
    for (QLineEdit *pText : {txtPosition, txtStatus})
        pText->setReadOnly(true);

    // Index 1 is the left button and index 0 the right one, so the array order is the reverse of
    // the order on the panel.
    btnMove[1] = new MoveButton(1, &panel);
    btnMove[1]->setText(QStringLiteral("<<<"));
    btnMove[1]->setGeometry(TwipsRect(3120, 4200, 1215, 855));
    btnStop = new QPushButton(tr("STOP"), &panel);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(TwipsRect(4320, 4200, 1095, 855));
    btnMove[0] = new MoveButton(0, &panel);
    btnMove[0]->setText(QStringLiteral(">>>"));
    btnMove[0]->setGeometry(TwipsRect(5400, 4200, 1215, 855));
    // The object name is built from the button's own index, so btnMove(1) is the left button even
    // though the loop meets it second.
    for (MoveButton *pMove : btnMove)
        pMove->setObjectName(QStringLiteral("btnMove(%1)").arg(pMove->Index()));
    // Without this, Enter could click one of these buttons in a dialog while the focus is
    // elsewhere.
    for (QPushButton *pButton : {btnClose, btnSetPosition, btnStop})
        pButton->setAutoDefault(false);

    // Both need every control to exist already, since they use the members without checking for
    // null.
    NameForAccessibility();
    SetTabOrder();
}

void PanelControls::NameForAccessibility()
{
    // Buttons, options and labels announce their captions; the boxes and lists take the
    // text of the label beside them, and the unit where there is one.
    struct Named
    {
        QWidget *pControl;
        QString strName;
        QString strUnit;
    };
    // The names are taken from the labels after translation, so they follow the language shown.
    // txtStep is the exception: what stands beside it is a radio button, so it has a text of its
    // own. An empty unit leaves the description empty.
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
    // A buddy links a label to its control, which gets the focus if the label's text has a
    // shortcut key. The first pair is spelled out in full so that the compiler can deduce the
    // list's type for the others.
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

void PanelControls::SetTabOrder()
{
    // The order starts at the left move button and runs along the buttons before the fields, which
    // differs from the order of creation. The size has to match the entries: with too few, the
    // rest would be null pointers.
    const std::array<QWidget *, 17> aOrder = {
        btnMove[1],      btnStop,         btnMove[0], btnSetPosition, btnClose, optMoveStyle[0],
        optMoveStyle[1], optMoveStyle[2], txtStep,    txtLSpeed,      txtRate,  txtSpeed,
        cmbBoardNumber,  cmbAddress,      cmbAxis,    txtPosition,    txtStatus};
    // Each call places one widget right after the one before it, so the 17 controls take 16 calls.
    // They have to go from front to back, because a later call moves its second widget within the
    // chain.
    for (size_t i = 1; i < aOrder.size(); ++i)
        QWidget::setTabOrder(aOrder[i - 1], aOrder[i]);
}
