#pragma once

#include <QCoreApplication>

#include <array>

class MoveButton;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The panel's controls: created, placed at their twips geometry, named, given their
// accessible names and put in their focus order, all children of the panel; no behaviour.
// The names are the controls' own and double as their Qt object names.
struct PanelControls
{
    Q_DECLARE_TR_FUNCTIONS(VelkControl)

public:
    void CreateControls(QWidget &panel);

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
    // The options' exclusive group, whose ids are their indexes.
    QButtonGroup *grpMoveStyle = nullptr;
    std::array<MoveButton *, 2> btnMove{};
    QPushButton *btnStop = nullptr;
    QPushButton *btnClose = nullptr;
    QPushButton *btnSetPosition = nullptr;

private:
    void NameForAccessibility();
    void SetTabOrder();
};
