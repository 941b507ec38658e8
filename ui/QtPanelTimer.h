#pragma once

#include "PanelTimer.h"

#include <QTimer>

// The refresh timer on the wall clock. A precise timer keeps the 50 ms and 200 ms
// periods instead of drifting to the coarse timer's 5 % slack.
class QtPanelTimer final : public PanelTimer
{
    Q_OBJECT

public:
    explicit QtPanelTimer(QObject *pParent = nullptr);

    void SetInterval(int iMilliseconds) override;
    int Interval() const override;
    void Start() override;
    void Stop() override;
    bool IsActive() const override;

private:
    QTimer m_timer;
};
