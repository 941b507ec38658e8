#pragma once

#include "SimController.h"

#include <QWidget>

#include <cstdint>

// One axis's travel: a bar from the CCW limit to the CW limit with both limits and the
// origin marked, and the carriage where the stage stands. The limits' texts stand on one line
// above it, or in the compact layout on two, so that the bar fits a narrow window.
class StageBar final : public QWidget
{
    Q_OBJECT

public:
    explicit StageBar(QWidget *pParent = nullptr);

    void SetView(const AxisView &view);
    const AxisView &View() const;
    void SetCompact(bool bCompact);
    bool Compact() const;

    // The pixel column of iStage on a bar whose CCW limit is at iLeft and CW limit at
    // iRight; a stage beyond a limit is drawn at that limit.
    static int PositionToX(int64_t iStage, int64_t iCcwLimit, int64_t iCwLimit, int iLeft, int iRight);
    // The column of iStage on this bar at its present size.
    int XOf(int64_t iStage) const;
    int CarriageX() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *pEvent) override;
    void changeEvent(QEvent *pEvent) override;

private:
    QString CcwText() const;
    QString CwText() const;
    QString OriginText() const;
    int TrackY() const;

    AxisView m_view;
    bool m_bCompact = false;
};
