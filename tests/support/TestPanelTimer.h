#pragma once

#include "PanelTimer.h"

class TestClock;

// The refresh timer on the test clock. When the clock passes the due time a tick is
// posted, to run at the next processing of events like a real timer's, or run at once; a
// late timer ticks once and does not pile up.
class TestPanelTimer final : public PanelTimer
{
    Q_OBJECT

public:
    enum class Delivery {
        Posted, // at the next processing of events
        AtOnce, // inside the clock's advance, so that a benchmark times the tick by itself
    };

    explicit TestPanelTimer(TestClock &clock, Delivery eDelivery = Delivery::Posted);
    ~TestPanelTimer() override;

    void SetInterval(int iMilliseconds) override;
    int Interval() const override;
    void Start() override;
    void Stop() override;
    bool IsActive() const override;

    int Ticks() const;

private:
    void OnClock();
    void Fire();

    TestClock &m_clock;
    Delivery m_eDelivery;
    int m_iListener = 0;
    int m_iInterval = 0;
    bool m_bActive = false;
    bool m_bPosted = false;
    int64_t m_iDue = 0;
    int m_iTicks = 0;
};
