#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class VelkControl;

// Collects and checks a new position; the main window sends it.
class dlgSetPosition final : public QDialog
{
    Q_OBJECT

public:
    explicit dlgSetPosition(VelkControl &owner);

    QString NewPositionText() const;

    // True once the operator confirmed a value that passed the check.
    bool OK = false;

private:
    void Form_Load();
    void OKButton_Click();
    void CancelButton_Click();

    VelkControl &m_owner;
    QLineEdit *txtNewPosition = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
};
