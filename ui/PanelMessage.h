#pragma once

class QString;
class QWidget;

// A modal message box with the text, one OK button, no icon, and the program's title.
void ShowPanelMessage(QWidget *pParent, const QString &strMessage);
