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
    GpibSystemLibrary gpib;
    VelkControl window(gpib, Velk::SystemSleep, std::make_unique<QtPanelTimer>(), SystemPointerButtons);
    window.show();
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::Received, &window, &VelkControl::CloseOnRequest);
    return QApplication::exec();
}
