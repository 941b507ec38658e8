#pragma once

#include "PanelTimer.h"

// A refresh timer that never fires by itself: the benchmark emits its ticks, one at a time,
// so that a tick's cost is measured without waiting out the period on the wall clock.
class SteppedTimer final : public PanelTimer
{
    Q_OBJECT

public:
    void SetInterval(int iMilliseconds) override;
    int Interval() const override;
    void Start() override;
    void Stop() override;
    bool IsActive() const override;

private:
    int m_iInterval = 0;
    bool m_bActive = false;
};
