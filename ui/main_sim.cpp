#include "QtPanelTimer.h"
#include "SimBus.h"
#include "SimController.h"
#include "VelkControl.h"
#include "WallClock.h"

#include <QApplication>

// The panel on the simulated bus: board 0, the stage controller at primary address 7.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    WallClock clock;
    SimBus bus(clock);
    SimController controller(clock);
    bus.AddBoard(0);
    bus.Attach(0, 7, controller);
    VelkControl window(bus, [&clock](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * 1000LL); },
                       new QtPanelTimer);
    window.show();
    return QApplication::exec();
}
