/*
 * Runs a modal dialog that takes one number as text and lets it through only if the owner's
 * NumberCheck accepts it. Both buttons can end it by hiding, so after exec() the caller still has
 * the object, reads OK first and then the text.
 */
#include "dlgSetPosition.h"

#include "DriveFields.h"

#include "PanelMessage.h"
#include "Twips.h"
#include "VelkControl.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
} // namespace

dlgSetPosition::dlgSetPosition(VelkControl &owner)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_owner(owner)
{
    setObjectName(QStringLiteral("dlgSetPosition"));
    setWindowTitle(tr("Input position"));
    setModal(true);
    setFont(owner.font());
    // At 15 twips a pixel the dialog is 194 by 81 pixels: 2910 / 15 and 1215 / 15.
    setGeometry(TwipsRect(7830, 9240, 2910, 1215));
    // Freezes the size just set, so it has to follow setGeometry.
    setFixedSize(size());

    txtNewPosition = new QLineEdit(this);
    txtNewPosition->setObjectName(QStringLiteral("txtNewPosition"));
    txtNewPosition->setGeometry(TwipsRect(840, 240, 1335, 375));
    txtNewPosition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    OKButton = new QPushButton(tr("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(TwipsRect(120, 720, 1215, 375));
    CancelButton = new QPushButton(tr("Close"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(TwipsRect(1560, 720, 1215, 375));
    // Neither button is the dialog's default, not even while focused, so Enter presses no
    // button and cannot confirm a value by accident; Space presses the focused one.
    for (QPushButton *pButton : {OKButton, CancelButton}) {
        pButton->setAutoDefault(false);
        pButton->setDefault(false);
    }
    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, txtNewPosition);

    connect(OKButton, &QPushButton::clicked, this, &dlgSetPosition::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &dlgSetPosition::CancelButton_Click);
    Form_Load();
    OKButton->setFocus();
}

QString dlgSetPosition::NewPositionText() const
{
    return txtNewPosition->text();
}

void dlgSetPosition::Form_Load()
{
    OK = false;
    txtNewPosition->setText(QStringLiteral("0"));
}

void dlgSetPosition::OKButton_Click()
{
    // A refused text is focused and selected by the check; the dialog then stays open behind the
    // message with OK still false.
    if (m_owner.NumberCheck(txtNewPosition, Velk::kPositionLow, Velk::kPositionHigh)) {
        OK = true;
        // Hiding ends exec() without the accepted result code, so the caller must go by OK and not
        // by what exec() returns.
        hide();
        return;
    }
    ShowPanelMessage(this, tr(Velk::kPositionMessage));
}

void dlgSetPosition::CancelButton_Click()
{
    hide();
}
