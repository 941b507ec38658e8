#pragma once

#include "GpibLink.h"
#include "SimBus.h"
#include "SimController.h"
#include "TimedTap.h"
#include "WallClock.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class VelkControl;

// The panel as the simulated program builds it: the wall clock, board 0 of a simulated bus
// whose every call costs iCallLatencyUs, the controller at address 7 behind a tap that times
// what the panel sends, and the window with its wall-clock refresh timer, shown.
class BenchPanel
{
public:
    explicit BenchPanel(int64_t iCallLatencyUs);
    ~BenchPanel();

    WallClock clock;
    SimBus bus{clock};
    SimController controller{clock};
    TimedTap tap{controller, clock};
    Velk::GpibLink link{bus, [this](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * 1000LL); }};
    // The mouse buttons the bench holds, as the window system would report them.
    Qt::MouseButtons heldButtons = Qt::NoButton;

    VelkControl &Window() const;

    template <class T = QWidget>
    T *Find(const QString &strName) const;

private:
    QWidget *WindowWidget() const;

    std::unique_ptr<VelkControl> m_pWindow;
};

template <class T>
T *BenchPanel::Find(const QString &strName) const
{
    return WindowWidget()->findChild<T *>(strName);
}
