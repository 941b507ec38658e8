#include "GpibLink.h"
#include "GpibSystemLibrary.h"
#include "PanelTranslation.h"
#include "PointerButtons.h"
#include "QtPanelTimer.h"
#include "TerminationSignals.h"
#include "VelkControl.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InstallPanelTranslation(app);
    const Velk::DiagnosticFunction fnDiagnostic = Velk::StandardErrorLines("velkcontrol");
    GpibSystemLibrary gpib("libgpib.so.0", fnDiagnostic);
    Velk::GpibLink link(gpib, Velk::SystemSleep, fnDiagnostic);
    VelkControl window(link, std::make_unique<QtPanelTimer>(), SystemPointerButtons);
    window.show();
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &window, &VelkControl::CloseOnRequest);
    return QApplication::exec();
}
