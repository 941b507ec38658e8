#include "PanelProgram.h"

#include <QGuiApplication>

#include <cstdio>
#include <string_view>

void IdentifyPanelProgram(const PanelProgram &program)
{
    QCoreApplication::setApplicationName(QString::fromLatin1(program.strName));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELK_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(program.strDesktopFile));
}

std::optional<int> AnswerVersion(const PanelProgram &program, int argc, char **argv)
{
    bool bAsked = false;
    for (int i = 1; i < argc; ++i)
        bAsked = bAsked || std::string_view(argv[i]) == "--version";
    if (!bAsked)
        return std::nullopt;
    // As velkctl's, which also counts a version that could not be written as a failure.
    if (std::printf("%s (VelkControl) %s\n", program.strName, VELK_VERSION) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: standard output could not be written\n", program.strName);
        return 1;
    }
    return 0;
}
