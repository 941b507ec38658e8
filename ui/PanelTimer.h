#pragma once

#include <QObject>

// The refresh timer. The panel gets it from outside so that tests can run it on a
// clock they move instead of the wall clock.
class PanelTimer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void SetInterval(int iMilliseconds) = 0;
    virtual int Interval() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;

signals:
    void Tick();
};
