#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Watches every event of the program for the first frame of the top-level window named
// strWindowName: from its first paint event until the first event that is not a paint of
// that window or one of its children. Then it prints "velk-first-paint NS KB", the steady
// clock in nanoseconds and the process's peak resident memory, and quits the program.
class FirstPaintProbe final : public QObject
{
    Q_OBJECT

public:
    explicit FirstPaintProbe(QString strWindowName);

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    void Report();

    QString m_strWindowName;
    QPointer<QWidget> m_pWindow;
    bool m_bReported = false;
};
