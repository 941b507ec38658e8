#include "PanelFont.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr qreal kSmallestPointSize = 6.0;
constexpr qreal kStep = 0.5;

QStringList TextsOf(const QWidget *pControl, const PanelFont::ExtraTexts &aExtra)
{
    QStringList aTexts;
    if (const auto *pLabel = qobject_cast<const QLabel *>(pControl))
        aTexts << pLabel->text();
    else if (const auto *pButton = qobject_cast<const QAbstractButton *>(pControl))
        aTexts << pButton->text();
    else if (const auto *pText = qobject_cast<const QLineEdit *>(pControl))
        aTexts << pText->text();
    else if (const auto *pList = qobject_cast<const QComboBox *>(pControl))
        for (int i = 0; i < pList->count(); ++i)
            aTexts << pList->itemText(i);
    else if (const auto *pFrame = qobject_cast<const QGroupBox *>(pControl))
        aTexts << pFrame->title();
    for (const auto &[pWidget, aMore] : aExtra)
        if (pWidget == pControl)
            aTexts << aMore;
    return aTexts;
}

// The room a control leaves for its text, beside what its frame and decoration take.
QSize TextRoom(const QWidget *pControl)
{
    const QStyle *pStyle = pControl->style();
    const int iFrame = pStyle->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pControl);
    QSize room = pControl->size();
    if (qobject_cast<const QRadioButton *>(pControl)) {
        room.rwidth() -= pStyle->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, pControl)
                         + pStyle->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, pControl);
    } else if (qobject_cast<const QPushButton *>(pControl)) {
        room -= QSize(2 * (pStyle->pixelMetric(QStyle::PM_ButtonMargin, nullptr, pControl) / 2 + iFrame), 2 * iFrame);
    } else if (qobject_cast<const QLineEdit *>(pControl)) {
        room -= QSize(2 * (iFrame + 2), 2 * iFrame);
    } else if (qobject_cast<const QComboBox *>(pControl)) {
        room -= QSize(2 * iFrame + pStyle->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pControl) + 4, 2 * iFrame);
    } else if (qobject_cast<const QGroupBox *>(pControl)) {
        room = QSize(room.width() - 16, room.height());
    }
    return room;
}

// What one control asks of the font: the room it leaves and the texts it shows there. A
// frame's title stands above its contents, so only its width counts.
struct TextNeed
{
    QSize room;
    bool bHeightCounts = true;
    QStringList aTexts;
};

std::vector<TextNeed> TextNeeds(const QWidget *pWindow, const PanelFont::ExtraTexts &aExtra)
{
    std::vector<TextNeed> aNeeds;
    for (const QWidget *pControl : pWindow->findChildren<QWidget *>()) {
        QStringList aTexts = TextsOf(pControl, aExtra);
        if (!aTexts.isEmpty())
            aNeeds.push_back({TextRoom(pControl), !qobject_cast<const QGroupBox *>(pControl), std::move(aTexts)});
    }
    return aNeeds;
}

bool NeedsMet(const std::vector<TextNeed> &aNeeds, const QFont &font)
{
    const QFontMetrics metrics(font);
    for (const TextNeed &need : aNeeds) {
        if (need.bHeightCounts && metrics.height() > need.room.height())
            return false;
        for (const QString &strText : need.aTexts)
            if (metrics.horizontalAdvance(strText) > need.room.width())
                return false;
    }
    return true;
}

} // namespace

namespace PanelFont {

bool AllFit(const QWidget *pWindow, const QFont &font, const ExtraTexts &aExtra)
{
    return NeedsMet(TextNeeds(pWindow, aExtra), font);
}

// Widths and the line height grow about in proportion to the size, so the metrics at the base
// size tell where the fit lies; a pass at any other size costs a font engine of its own.
QFont Fitting(const QWidget *pWindow, const QFont &baseFont, const ExtraTexts &aExtra)
{
    const std::vector<TextNeed> aNeeds = TextNeeds(pWindow, aExtra);
    QFont font = baseFont;
    const qreal dBase = baseFont.pointSizeF() > 0 ? baseFont.pointSizeF() : 9.0;
    font.setPointSizeF(dBase);
    const QFontMetricsF metrics(font);
    qreal dScale = 1.0;
    for (const TextNeed &need : aNeeds) {
        if (need.bHeightCounts)
            dScale = std::min(dScale, need.room.height() / metrics.height());
        for (const QString &strText : need.aTexts) {
            const qreal dWidth = metrics.horizontalAdvance(strText);
            if (dWidth > 0)
                dScale = std::min(dScale, need.room.width() / dWidth);
        }
    }
    // The step down from the base nearest the estimate. Hinting and whole-pixel line heights
    // make a smaller size a little wider or narrower than in proportion, so the largest size
    // that fits may lie a step above; trying it would cost a font engine more.
    const qreal dEstimate = dBase * std::max<qreal>(dScale, 0.0);
    qreal size = dBase - std::round((dBase - dEstimate) / kStep) * kStep;
    for (size = std::max(size, kSmallestPointSize); size > kSmallestPointSize; size -= kStep) {
        font.setPointSizeF(size);
        if (NeedsMet(aNeeds, font))
            return font;
    }
    font.setPointSizeF(kSmallestPointSize);
    return font;
}

} // namespace PanelFont
