#pragma once

#include "chart/chart_types.h"
#include "chart/plot_canvas.h"

namespace kelvora {

// The read-out that follows the pointer: the date and every visible series' value there.
class MultiSeriesToolTip : public CanvasTextItem
{
public:
    MultiSeriesToolTip();

    // Places the box at the pointer (x, y), on the side away from the nearer right or top edge
    // of the visible data rectangle `view_rect` (y() its lower value bound).
    void update_position(double x, double y, const QRectF &view_rect);
    // Fills the box from the visible series at `timestamp`; a timestamp that is no date keeps
    // the previous content. The mode does not change the content.
    void update_content(double timestamp, const SeriesMap &series_data,
                        const QString &mode = QStringLiteral("relative"));

    QPointF current_anchor() const { return _current_anchor; }

private:
    QPointF _current_anchor{0.0, 1.0};
};

} // namespace kelvora
