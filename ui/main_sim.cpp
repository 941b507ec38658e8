#include "AfterFirstFrame.h"
#include "GpibLink.h"
#include "PanelProgram.h"
#include "PanelTranslation.h"
#include "PointerButtons.h"
#include "ProcessSignals.h"
#include "QtPanelTimer.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimDeviceTap.h"
#include "SimSrqHolder.h"
#include "SimStageView.h"
#include "VelkControl.h"
#include "WallClock.h"

#include <QApplication>

#include <memory>
#include <optional>

// The panel on the simulated bus: board 0, the stage controller at primary address 7 and
// another device at 8 that can hold SRQ; beside it the simulated stage's own window, built once
// the panel has drawn its first frame.
int main(int argc, char *argv[])
{
    const PanelProgram program{"velkcontrol-sim", VELK_DESKTOP_FILE};
    if (const std::optional<int> iStatus = AnswerVersion(program, argc, argv))
        return *iStatus;
    // Before anything can move or write, so that no signal finds its default action in place.
    Velk::SignalTable signalTable;
    IdentifyPanelProgram(program);
    QApplication app(argc, argv);
    ProcessSignals processSignals(signalTable);
    InstallPanelTranslation(app);
    WallClock clock;
    SimBus bus(clock);
    bus.SetCallLog(false);
    SimController controller(clock);
    SimSrqHolder foreignDevice;
    // Off, as the stage window's switch for it starts, already before that window is built.
    foreignDevice.SetHolding(false);
    std::unique_ptr<SimStageView> pStageView;
    // Every line the panel sends reaches the view, which starts drawing when a move begins.
    SimDeviceTap tap(controller, [&pStageView](std::string_view) {
        if (pStageView)
            pStageView->Refresh();
    });
    bus.AddBoard(0);
    bus.Attach(0, 7, tap);
    bus.Attach(0, 8, foreignDevice);
    Velk::GpibLink link(
        bus, [&clock](int iMilliseconds) { clock.SleepMicroseconds(iMilliseconds * 1000LL); },
        Velk::StandardErrorLines("velkcontrol-sim"));
    VelkControl window(link, std::make_unique<QtPanelTimer>(), SystemPointerButtons);
    const AfterFirstFrame stageViewAfterPanel(window, [&] {
        // A panel closed before its first frame was over wants no other window.
        if (!window.isVisible())
            return;
        pStageView = std::make_unique<SimStageView>(controller, foreignDevice);
        pStageView->Accompany(window);
        pStageView->show();
    });
    window.show();
    QObject::connect(&processSignals, &ProcessSignals::CloseRequested, &window, &VelkControl::CloseOnRequest);
    QObject::connect(&processSignals, &ProcessSignals::SuspendRequested, &window,
                     [&window] { window.SuspendOnRequest(&Velk::SignalTable::SuspendProcess); });
    return QApplication::exec();
}
