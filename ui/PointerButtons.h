#pragma once

#include <Qt>

#include <functional>

// Which mouse buttons are down now, by the window system's own account rather than by the
// events Qt has delivered: a release taken by a popup, another window or another program
// never reaches the panel, but it shows here.
using PointerButtonsFunction = std::function<Qt::MouseButtons()>;

// On X11 the pointer's state asked of the server; elsewhere the buttons as Qt last saw them.
Qt::MouseButtons SystemPointerButtons();
