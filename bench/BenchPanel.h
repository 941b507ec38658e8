#pragma once

#include "CountedLibrary.h"
#include "GpibLink.h"
#include "SimBus.h"
#include "SimController.h"
#include "TestClock.h"
#include "TimedTap.h"
#include "WallClock.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class PanelTimer;
class VelkControl;

// Where the panel's time comes from: the wall clock with the program's own refresh timer, or
// a clock that only the benchmark moves, with a refresh timer that ticks only when stepped.
enum class BenchTime { Wall, Stepped };

// The panel as the simulated program builds it: board 0 of a simulated bus whose every call
// costs iCallLatencyUs and logs nothing, the controller at address 7 behind a tap that times
// what the panel sends, the library calls counted, and the window shown.
class BenchPanel
{
public:
    explicit BenchPanel(int64_t iCallLatencyUs, BenchTime eTime = BenchTime::Wall);
    ~BenchPanel();

    WallClock wallClock;
    TestClock steppedClock;
    Clock &clock;
    SimBus bus{clock};
    SimController controller{clock};
    TimedTap tap{controller, clock};
    CountedLibrary gpib{bus};
    Velk::GpibLink link{gpib, [this](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * 1000LL); }};
    // The mouse buttons the bench holds, as the window system would report them; a thread
    // that plays the operator may let go of them while the panel is busy.
    std::atomic<Qt::MouseButtons> heldButtons{Qt::NoButton};

    VelkControl &Window() const;
    PanelTimer &Timer() const;
    // Stepped time: moves the clock on by iMicroseconds, then the refresh timer ticks as its
    // timer event would have it.
    void Step(int64_t iMicroseconds);

    template <class T = QWidget>
    T *Find(const QString &strName) const;

private:
    QWidget *WindowWidget() const;

    std::unique_ptr<VelkControl> m_pWindow;
    PanelTimer *m_pTimer = nullptr;
};

template <class T>
T *BenchPanel::Find(const QString &strName) const
{
    return WindowWidget()->findChild<T *>(strName);
}
