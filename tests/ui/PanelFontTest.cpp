#include "PanelFont.h"

#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

constexpr qreal kBase = 9.0;
constexpr qreal kSmallest = 6.0;
constexpr qreal kStep = 0.5;

// The largest size of the steps down from kBase at which everything fits, found by trying
// every one of them.
qreal LargestFitting(const QWidget &window, const QFont &base, const PanelFont::ExtraTexts &aExtra)
{
    QFont font = base;
    for (qreal dSize = kBase; dSize > kSmallest; dSize -= kStep) {
        font.setPointSizeF(dSize);
        if (PanelFont::AllFit(&window, font, aExtra))
            return dSize;
    }
    return kSmallest;
}

QFont BaseFont()
{
    QFont font;
    font.setPointSizeF(kBase);
    return font;
}

qreal BaseWidth(const QString &strText)
{
    return QFontMetricsF(BaseFont()).horizontalAdvance(strText);
}

// What Fitting promises: the size fits, and no size more than one step above it would.
void ExpectFitsWithinAStep(const QWidget &window, const PanelFont::ExtraTexts &aExtra)
{
    const QFont font = PanelFont::Fitting(&window, BaseFont(), aExtra);
    const qreal dLargest = LargestFitting(window, BaseFont(), aExtra);
    EXPECT_TRUE(font.pointSizeF() == kSmallest || PanelFont::AllFit(&window, font, aExtra)) << font.pointSizeF();
    EXPECT_LE(font.pointSizeF(), dLargest);
    EXPECT_GE(font.pointSizeF(), dLargest - kStep);
}

// Controls of every kind, each given a share of the width its text takes at the base size,
// from more than it needs to less than the smallest size needs; the narrowest decides.
TEST(PanelFont, PicksASizeThatFitsWithinAStepOfTheLargest)
{
    const QString strCaption = QStringLiteral("Continuous movement");
    const QString strStatus = QStringLiteral("GPIB receiving error has occurred.");
    struct FitCase
    {
        const char *strControl;
        double dShare;
    };
    const FitCase aCases[] = {
        {"label", 1.3},   {"label", 0.97}, {"label", 0.94}, {"label", 0.9},  {"label", 0.86}, {"label", 0.83},
        {"label", 0.8},   {"label", 0.75}, {"label", 0.72}, {"label", 0.68}, {"label", 0.4},  {"button", 1.0},
        {"button", 0.86}, {"frame", 0.8},  {"text", 0.93},  {"extra", 0.88}, {"extra", 0.72},
    };
    for (const FitCase &fit : aCases) {
        SCOPED_TRACE(std::string(fit.strControl) + " at " + std::to_string(fit.dShare));
        QWidget window;
        window.resize(800, 200);
        // A roomy neighbour, which must not hold the size down.
        (new QLabel(strCaption, &window))->setGeometry(0, 100, 790, 30);
        const std::string_view strControl = fit.strControl;
        const QString strText = strControl == "extra" ? strStatus : strCaption;
        const int iWidth = static_cast<int>(BaseWidth(strText) * fit.dShare);
        QWidget *pControl = nullptr;
        PanelFont::ExtraTexts aExtra;
        if (strControl == "label") {
            pControl = new QLabel(strText, &window);
        } else if (strControl == "button") {
            pControl = new QPushButton(strText, &window);
        } else if (strControl == "frame") {
            pControl = new QGroupBox(strText, &window);
        } else {
            auto *pText = new QLineEdit(strControl == "text" ? strText : QStringLiteral("Stoppage"), &window);
            pControl = pText;
            if (strControl == "extra")
                aExtra.push_back({pText, {strStatus}});
        }
        pControl->setGeometry(0, 0, iWidth + (strControl == "label" ? 0 : 40), 30);
        ExpectFitsWithinAStep(window, aExtra);
    }
}

// A control too low for the line decides too, though its text is short.
TEST(PanelFont, LowControlHoldsTheSizeDownByItsHeight)
{
    QWidget window;
    window.resize(400, 200);
    auto *pLabel = new QLabel(QStringLiteral("mm"), &window);
    const qreal dLine = QFontMetricsF(BaseFont()).height();
    for (const double dShare : {1.0, 0.95, 0.9, 0.85, 0.8, 0.75}) {
        SCOPED_TRACE(dShare);
        pLabel->setGeometry(0, 0, 300, static_cast<int>(dLine * dShare));
        ExpectFitsWithinAStep(window, {});
    }
}

} // namespace
