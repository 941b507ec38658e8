#include "GpibLink.h"
#include "PanelTranslation.h"
#include "PointerButtons.h"
#include "QtPanelTimer.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimDeviceTap.h"
#include "SimSrqHolder.h"
#include "SimStageView.h"
#include "TerminationSignals.h"
#include "VelkControl.h"
#include "WallClock.h"

#include <QApplication>

#include <memory>

// The panel on the simulated bus: board 0, the stage controller at primary address 7 and
// another device at 8 that can hold SRQ; beside it the simulated stage's own window.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InstallPanelTranslation(app);
    WallClock clock;
    SimBus bus(clock);
    bus.SetCallLog(false);
    SimController controller(clock);
    SimSrqHolder foreignDevice;
    SimStageView stageView(controller, foreignDevice);
    // Every line the panel sends reaches the view, which starts drawing when a move begins.
    SimDeviceTap tap(controller, [&stageView](std::string_view) { stageView.Refresh(); });
    bus.AddBoard(0);
    bus.Attach(0, 7, tap);
    bus.Attach(0, 8, foreignDevice);
    Velk::GpibLink link(
        bus, [&clock](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * 1000LL); },
        Velk::StandardErrorLines("velkcontrol-sim"));
    VelkControl window(link, std::make_unique<QtPanelTimer>(), SystemPointerButtons);
    window.show();
    stageView.Accompany(window);
    stageView.show();
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &window, &VelkControl::CloseOnRequest);
    return QApplication::exec();
}
