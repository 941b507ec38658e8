#include "GpibLink.h"
#include "GpibSystemLibrary.h"
#include "PanelProgram.h"
#include "PanelTranslation.h"
#include "PointerButtons.h"
#include "ProcessSignals.h"
#include "QtPanelTimer.h"
#include "VelkControl.h"

#include <QApplication>

#include <memory>
#include <optional>

int main(int argc, char *argv[])
{
    const PanelProgram program{"velkcontrol", VELK_DESKTOP_FILE};
    if (const std::optional<int> iStatus = AnswerVersion(program, argc, argv))
        return *iStatus;
    // Before anything can move or write, so that no signal finds its default action in place.
    Velk::SignalTable signalTable;
    IdentifyPanelProgram(program);
    QApplication app(argc, argv);
    ProcessSignals processSignals(signalTable);
    InstallPanelTranslation(app);
    const Velk::DiagnosticFunction fnDiagnostic = Velk::StandardErrorLines("velkcontrol");
    GpibSystemLibrary gpib("libgpib.so.0", fnDiagnostic);
    Velk::GpibLink link(gpib, Velk::SystemSleep, fnDiagnostic);
    VelkControl window(link, std::make_unique<QtPanelTimer>(), SystemPointerButtons);
    window.show();
    QObject::connect(&processSignals, &ProcessSignals::CloseRequested, &window, &VelkControl::CloseOnRequest);
    QObject::connect(&processSignals, &ProcessSignals::SuspendRequested, &window,
                     [&window] { window.SuspendOnRequest(&Velk::SignalTable::SuspendProcess); });
    return QApplication::exec();
}
