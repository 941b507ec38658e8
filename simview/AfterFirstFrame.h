#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs an action once the first frame of a window has been drawn: queued from the window's
// first paint, it comes after the paints of its children and the flush. A program builds its
// other windows there, so that its main window does not wait for them to appear.
class AfterFirstFrame final : public QObject
{
    Q_OBJECT

public:
    // Made before the window is shown, or its first paint may already be over.
    AfterFirstFrame(QWidget &window, std::function<void()> fnAction);

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    std::function<void()> m_fnAction;
};
