#include "GpibConnection.h"
#include "GpibSystemLibrary.h"
#include "QtPanelTimer.h"
#include "VelkControl.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    GpibSystemLibrary gpib;
    VelkControl window(gpib, SystemSleep, new QtPanelTimer);
    window.show();
    return QApplication::exec();
}
