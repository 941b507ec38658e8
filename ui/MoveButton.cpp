#include "MoveButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

MoveButton::MoveButton(int iIndex, QWidget *pParent) : QPushButton(pParent), m_iIndex(iIndex)
{
    setAutoDefault(false);
}

int MoveButton::Index() const
{
    return m_iIndex;
}

bool MoveButton::IsHeld() const
{
    return m_heldButton != Qt::NoButton;
}

Qt::MouseButton MoveButton::HeldButton() const
{
    return m_heldButton;
}

void MoveButton::Forget()
{
    m_heldButton = Qt::NoButton;
    setDown(false);
}

void MoveButton::mousePressEvent(QMouseEvent *pEvent)
{
    pEvent->accept();
    if (!isEnabled())
        return;
    if (IsHeld()) {
        // Another button during the hold changes nothing.
        if (pEvent->button() != m_heldButton)
            return;
        Forget();
        emit ReleaseLost(m_iIndex);
    }
    m_heldButton = pEvent->button();
    setDown(true);
    emit Pressed(m_iIndex);
}

void MoveButton::mouseReleaseEvent(QMouseEvent *pEvent)
{
    pEvent->accept();
    if (pEvent->button() != m_heldButton)
        return;
    Forget();
    emit Released(m_iIndex);
}

void MoveButton::mouseMoveEvent(QMouseEvent *pEvent)
{
    // The button stays down while held, wherever the pointer goes.
    pEvent->accept();
}

void MoveButton::mouseDoubleClickEvent(QMouseEvent *pEvent)
{
    // The toolkit sends a double click after the second press, so it is a press only where
    // that press did not arrive.
    if (IsHeld())
        pEvent->accept();
    else
        mousePressEvent(pEvent);
}

void MoveButton::keyPressEvent(QKeyEvent *pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        pEvent->ignore();
        return;
    default:
        QPushButton::keyPressEvent(pEvent);
    }
}

void MoveButton::keyReleaseEvent(QKeyEvent *pEvent)
{
    if (pEvent->key() == Qt::Key_Space || pEvent->key() == Qt::Key_Select) {
        pEvent->ignore();
        return;
    }
    QPushButton::keyReleaseEvent(pEvent);
}
