#include "GpibConnection.h"
#include "GpibSystemLibrary.h"
#include "PanelTranslation.h"
#include "PointerButtons.h"
#include "QtPanelTimer.h"
#include "TerminationSignals.h"
#include "VelkControl.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InstallPanelTranslation(app);
    GpibSystemLibrary gpib;
    VelkControl window(gpib, SystemSleep, new QtPanelTimer, SystemPointerButtons);
    // Qt leaves a tool window out of quitting on close; this one is the program.
    window.setAttribute(Qt::WA_QuitOnClose);
    window.show();
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &window, &VelkControl::CloseOnRequest);
    return QApplication::exec();
}
