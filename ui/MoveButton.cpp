/*
 * Turns mouse events into signals with the button's index and keeps them from QPushButton, so the
 * mouse alone neither shows the button as down nor emits clicked.
 */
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

void MoveButton::mousePressEvent(QMouseEvent *pEvent)
{
    pEvent->accept();
    if (isEnabled())
        emit Pressed(m_iIndex, pEvent->button(), false);
}

void MoveButton::mouseReleaseEvent(QMouseEvent *pEvent)
{
    pEvent->accept();
    emit Released(m_iIndex, pEvent->button());
}

void MoveButton::mouseMoveEvent(QMouseEvent *pEvent)
{
    // The button stays down while held, wherever the pointer goes.
    pEvent->accept();
}

// Qt sends the second press of a quick pair here instead of as a press; the flag lets the receiver
// tell them apart.
void MoveButton::mouseDoubleClickEvent(QMouseEvent *pEvent)
{
    pEvent->accept();
    if (isEnabled())
        emit Pressed(m_iIndex, pEvent->button(), true);
}

void MoveButton::keyPressEvent(QKeyEvent *pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // An ignored key goes on to the parent widget instead of clicking the button.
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
