#include "BenchPanel.h"

#include "QtPanelTimer.h"
#include "VelkControl.h"

BenchPanel::BenchPanel(int64_t iCallLatencyUs)
{
    bus.SetCallLatency(iCallLatencyUs);
    bus.SetCallLog(false);
    bus.AddBoard(0);
    bus.Attach(0, 7, tap.Device());
    m_pWindow = std::make_unique<VelkControl>(link, std::make_unique<QtPanelTimer>(), [this] { return heldButtons; });
    m_pWindow->show();
}

BenchPanel::~BenchPanel() = default;

VelkControl &BenchPanel::Window() const
{
    return *m_pWindow;
}

QWidget *BenchPanel::WindowWidget() const
{
    return m_pWindow.get();
}
