#include "PanelWindowFlags.h"
#include "Twips.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

// The floor of the panel's start-up: one empty window of the panel's size, flags, place
// and title. With --label it also shows the panel's first caption where the panel has it,
// which brings in what any text costs: the fonts, their shaping and the glyphs.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, kPanelWindowFlags);
    window.setObjectName(QStringLiteral("BareWindow"));
    window.setWindowTitle(QStringLiteral("VelkController sample program"));
    window.setFixedSize(Twips(6750), Twips(5145));
    window.move(Twips(3480), Twips(1485));
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        (new QLabel(QStringLiteral("Board number"), &window))->setGeometry(TwipsRect(240, 360, 1335, 255));
    window.show();
    return QApplication::exec();
}
