#pragma once

#include <optional>

// A panel program as the desktop and its command line know it.
struct PanelProgram
{
    const char *strName;        // the program's own name: velkcontrol, velkcontrol-sim
    const char *strDesktopFile; // its desktop entry's name without .desktop, the window's app_id
};

// The application's name, version and desktop entry, before the application is made: on
// Wayland the desktop entry's name is the windows' app_id, by which a shell finds their
// launcher and icon.
void IdentifyPanelProgram(const PanelProgram &program);

// --version prints the program's name and version; the exit status when it was asked for,
// nothing otherwise. The panel takes no other option of its own.
std::optional<int> AnswerVersion(const PanelProgram &program, int argc, char **argv);
