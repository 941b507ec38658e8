/*
 * Draws one axis's travel from a stored copy of the last view: track, limits, origin and carriage.
 * SetView and SetCompact change that state, ask the layout for new size hints where these may
 * differ and schedule a repaint, so the drawing itself happens in paintEvent. The size hints and
 * the painting share TrackY for the height of the track, and the columns of limits, origin and
 * carriage go through PositionToX, which keeps them in step when width, font or layout changes.
 */
#include "StageBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCarriageHalf = 7; // half the carriage's width
constexpr int kMarkHalf = 12;    // how far the limit marks reach above and below the track
constexpr int kTrackHalf = 3;
constexpr int kMargin = kCarriageHalf + 2; // room for the carriage standing on a limit
constexpr int kGap = 4;
constexpr int kPreferredWidth = 420;

QString SignedText(int64_t iValue)
{
    return (iValue > 0 ? QStringLiteral("+") : QString()) + QString::number(iValue);
}

} // namespace

StageBar::StageBar(QWidget *pParent) : QWidget(pParent)
{
    m_view.iCcwLimit = -100000;
    m_view.iCwLimit = 100000;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StageBar::SetView(const AxisView &view)
{
    // Compared before m_view is overwritten: the limit texts set the minimum width, so new limits
    // need a new layout, while a moved carriage needs only a repaint.
    const bool bLimitsMoved = view.iCcwLimit != m_view.iCcwLimit || view.iCwLimit != m_view.iCwLimit;
    m_view = view;
    if (bLimitsMoved)
        updateGeometry();
    update();
}

const AxisView &StageBar::View() const
{
    return m_view;
}

void StageBar::SetCompact(bool bCompact)
{
    if (bCompact == m_bCompact)
        return;
    m_bCompact = bCompact;
    updateGeometry();
    update();
}

bool StageBar::Compact() const
{
    return m_bCompact;
}

int StageBar::PositionToX(int64_t iStage, int64_t iCcwLimit, int64_t iCwLimit, int iLeft, int iRight)
{
    // Must precede the clamp, which is undefined for a low bound above the high one, and keeps a
    // zero span out of the division.
    if (iCwLimit <= iCcwLimit)
        return iLeft;
    const int64_t iClamped = std::clamp(iStage, iCcwLimit, iCwLimit);
    // With limits -100000 and 100000 on columns 9 to 410, stage 50000 has the share 0.75; 0.75 *
    // 401 = 300.75 rounds to 301, which gives column 310.
    const double dShare = static_cast<double>(iClamped - iCcwLimit) / static_cast<double>(iCwLimit - iCcwLimit);
    return iLeft + static_cast<int>(std::lround(dShare * (iRight - iLeft)));
}

int StageBar::XOf(int64_t iStage) const
{
    return PositionToX(iStage, m_view.iCcwLimit, m_view.iCwLimit, kMargin, width() - 1 - kMargin);
}

int StageBar::CarriageX() const
{
    return XOf(m_view.iStagePosition);
}

QString StageBar::CcwText() const
{
    return tr("CCW limit %1").arg(SignedText(m_view.iCcwLimit));
}

QString StageBar::CwText() const
{
    return tr("CW limit %1").arg(SignedText(m_view.iCwLimit));
}

QString StageBar::OriginText() const
{
    return tr("Origin");
}

int StageBar::TrackY() const
{
    // The text rows, a gap, then the upper half of a limit mark: with a font 16 pixels high that
    // is 16 + 4 + 12 = 32, or 48 in the compact layout.
    return (m_bCompact ? 2 : 1) * fontMetrics().height() + kGap + kMarkHalf;
}

QSize StageBar::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int iCcw = metrics.horizontalAdvance(CcwText());
    const int iCw = metrics.horizontalAdvance(CwText());
    // Compact texts have a row each, so the wider one counts; on a shared row both must fit, with
    // two letter widths between them.
    const int iEnds = m_bCompact ? std::max(iCcw, iCw) : iCcw + iCw + 2 * metrics.horizontalAdvance(QLatin1Char('M'));
    const int iOrigin = metrics.horizontalAdvance(OriginText()) + 2 * kMargin;
    const int iHeight = TrackY() + kMarkHalf + kGap + metrics.height() + kGap;
    return {std::max(iEnds, iOrigin), iHeight};
}

QSize StageBar::sizeHint() const
{
    const QSize minimum = minimumSizeHint();
    return m_bCompact ? minimum : QSize(std::max(minimum.width(), kPreferredWidth), minimum.height());
}

void StageBar::changeEvent(QEvent *pEvent)
{
    if (pEvent->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(pEvent);
}

void StageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const QPalette &colours = palette();
    const int iTrack = TrackY();
    const int iLeft = XOf(m_view.iCcwLimit);
    const int iRight = XOf(m_view.iCwLimit);

    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, CcwText());
    const int iCwTop = m_bCompact ? metrics.height() : 0;
    painter.drawText(QRect(0, iCwTop, width(), metrics.height()), Qt::AlignRight | Qt::AlignVCenter, CwText());

    painter.setPen(colours.color(QPalette::Dark));
    painter.setBrush(colours.color(QPalette::Button));
    painter.drawRect(QRect(iLeft, iTrack - kTrackHalf, iRight - iLeft, 2 * kTrackHalf));

    const QColor limitColour(180, 30, 30);
    painter.setPen(QPen(limitColour, m_view.bCcwLimit ? 4 : 2));
    painter.drawLine(iLeft, iTrack - kMarkHalf, iLeft, iTrack + kMarkHalf);
    painter.setPen(QPen(limitColour, m_view.bCwLimit ? 4 : 2));
    painter.drawLine(iRight, iTrack - kMarkHalf, iRight, iTrack + kMarkHalf);

    // If 0 lies outside the limits, the clamp in PositionToX puts the origin mark on the nearer
    // limit.
    const int iOrigin = XOf(0);
    painter.setPen(QPen(QColor(30, 70, 170), 2));
    painter.drawLine(iOrigin, iTrack - kMarkHalf / 2, iOrigin, iTrack + kMarkHalf);
    const int iOriginWidth = metrics.horizontalAdvance(OriginText());
    // Keeps the label inside the widget: an origin at column 9 with a text 40 wide would start at
    // -11 and is moved to 0. The inner max keeps the upper bound from going below 0 in a widget
    // narrower than the text.
    const int iOriginLeft = std::clamp(iOrigin - iOriginWidth / 2, 0, std::max(0, width() - iOriginWidth));
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(QRect(iOriginLeft, iTrack + kMarkHalf + kGap, iOriginWidth, metrics.height()), Qt::AlignCenter,
                     OriginText());

    const QRect carriage(CarriageX() - kCarriageHalf, iTrack - kMarkHalf + 2, 2 * kCarriageHalf, 2 * kMarkHalf - 4);
    if (!m_view.bStageConnected) {
        painter.setPen(QPen(colours.color(QPalette::Dark), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
    } else {
        const bool bMoving = m_view.eState != AxisState::Stopped;
        painter.setPen(colours.color(QPalette::Shadow));
        painter.setBrush(bMoving ? QColor(40, 160, 60) : colours.color(QPalette::Mid));
    }
    painter.drawRect(carriage);
}
