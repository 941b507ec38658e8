#pragma once

#include <QPushButton>

// A move button acts on mouse press and release only: any mouse button, the release
// wherever the pointer is, and no click from the keyboard.
class MoveButton final : public QPushButton
{
    Q_OBJECT

public:
    MoveButton(int iIndex, QWidget *pParent);

    int Index() const;
    bool IsHeld() const;
    Qt::MouseButton HeldButton() const;
    // Drops a press whose release will not come (the window lost it); no signal.
    void Forget();

signals:
    void Pressed(int iIndex);
    void Released(int iIndex);
    // The held mouse button was pressed again: its release went elsewhere. Emitted, and
    // the old press forgotten, before the new press is taken.
    void ReleaseLost(int iIndex);

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pEvent) override;
    void mouseMoveEvent(QMouseEvent *pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *pEvent) override;
    void keyPressEvent(QKeyEvent *pEvent) override;
    void keyReleaseEvent(QKeyEvent *pEvent) override;

private:
    const int m_iIndex;
    Qt::MouseButton m_heldButton = Qt::NoButton;
};
