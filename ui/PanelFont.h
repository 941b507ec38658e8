#pragma once

#include <QFont>
#include <QStringList>

#include <utility>
#include <vector>

class QWidget;

// The layout is fixed in size, so the font is the free part: down from the desktop's own size
// in half points, the size at which every caption and every text a box will show fits its
// control. Each size tried costs a font engine, so Fitting starts at the size that the texts'
// widths at the desktop's size point to and goes down from there while anything does not fit:
// the size it picks fits, and the largest that fits is at most one step above it.
namespace PanelFont {

// Texts a control will show beyond its present one, such as the status box's messages.
using ExtraTexts = std::vector<std::pair<const QWidget *, QStringList>>;

QFont Fitting(const QWidget *pWindow, const QFont &baseFont, const ExtraTexts &aExtra);
// Whether every label, button, option, frame title, list entry and text box of pWindow,
// with the extra texts, fits its control at the given font.
bool AllFit(const QWidget *pWindow, const QFont &font, const ExtraTexts &aExtra);

} // namespace PanelFont
