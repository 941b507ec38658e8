#include "BenchPanel.h"

#include "PointerButtons.h"
#include "QtPanelTimer.h"
#include "SteppedTimer.h"
#include "VelkControl.h"

BenchPanel::BenchPanel(int64_t iCallLatencyUs, BenchTime eTime)
    : clock(eTime == BenchTime::Wall ? static_cast<Clock &>(wallClock) : steppedClock)
{
    bus.SetCallLatency(iCallLatencyUs);
    bus.SetCallLog(false);
    bus.AddBoard(0);
    bus.Attach(0, 7, tap.Device());
    std::unique_ptr<PanelTimer> pTimer;
    if (eTime == BenchTime::Wall)
        pTimer = std::make_unique<QtPanelTimer>();
    else
        pTimer = std::make_unique<SteppedTimer>();
    m_pTimer = pTimer.get();
    // The window system is asked as the program asks it at every tick, so a tick pays for the
    // round trip; the answer is the bench's, since nothing holds a button on the display.
    m_pWindow = std::make_unique<VelkControl>(link, std::move(pTimer), [this] {
        SystemPointerButtons();
        return heldButtons.load();
    });
    m_pWindow->show();
}

BenchPanel::~BenchPanel() = default;

VelkControl &BenchPanel::Window() const
{
    return *m_pWindow;
}

PanelTimer &BenchPanel::Timer() const
{
    return *m_pTimer;
}

void BenchPanel::Step(int64_t iMicroseconds)
{
    steppedClock.Advance(iMicroseconds);
    if (m_pTimer->IsActive())
        emit m_pTimer->Tick();
}

QWidget *BenchPanel::WindowWidget() const
{
    return m_pWindow.get();
}
