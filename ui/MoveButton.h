#pragma once

#include <QPushButton>

// A move button acts on mouse press and release only: any mouse button, the release
// wherever the pointer is, and no click from the keyboard. Which press holds it, and what a
// press or release means during a hold, is the panel's drive's to decide.
class MoveButton final : public QPushButton
{
    Q_OBJECT

public:
    MoveButton(int iIndex, QWidget *pParent);

    int Index() const;

signals:
    // bDoubleClick: the toolkit's double click, which follows the press it repeats when that
    // press arrived.
    void Pressed(int iIndex, Qt::MouseButton button, bool bDoubleClick);
    void Released(int iIndex, Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pEvent) override;
    void mouseMoveEvent(QMouseEvent *pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *pEvent) override;
    void keyPressEvent(QKeyEvent *pEvent) override;
    void keyReleaseEvent(QKeyEvent *pEvent) override;

private:
    const int m_iIndex;
};
