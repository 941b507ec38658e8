/*
 * Builds the box on the stack and runs it in a nested event loop, so the caller resumes only once
 * it is dismissed.
 */
#include "PanelMessage.h"

#include <QMessageBox>

void ShowPanelMessage(QWidget *pParent, const QString &strMessage)
{
    QMessageBox box(pParent);
    box.setObjectName(QStringLiteral("PanelMessage"));
    box.setWindowTitle(QStringLiteral("VelkControl"));
    box.setIcon(QMessageBox::NoIcon);
    box.setText(strMessage);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
