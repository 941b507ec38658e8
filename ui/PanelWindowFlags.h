#pragma once

#include <Qt>

// The panel's window: a fixed dialog frame with its title bar's close button and no minimise or
// maximise button, kept out of the task bar.
inline constexpr Qt::WindowFlags kPanelWindowFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                                     | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                                     | Qt::MSWindowsFixedSizeDialogHint;
