#include "analytics/analytics_canvas.h"

#include <QDate>
#include <QSharedPointer>

#include "chart/plot_canvas.h"
#include "chart/time_axis_item.h"

namespace kelvora {

namespace {
const QColor TEXT_COLOR(QStringLiteral("#e0e0e0"));
constexpr qint64 UNIX_EPOCH_JULIAN_DAY = 2440588;
} // namespace

PlotCanvas *make_analytics_canvas(QWidget *parent, const QString &left_title)
{
    auto *canvas = new PlotCanvas(parent);
    canvas->set_bottom_axis(QSharedPointer<TimeAxisItem>::create(QStringLiteral("bottom")));
    canvas->show_grid(true, true, 0.3);
    canvas->set_background_color(QColor(QStringLiteral("#1e1e1e")));
    canvas->set_axis_label(PlotCanvas::Axis::Left, left_title, TEXT_COLOR);
    canvas->set_axis_label(PlotCanvas::Axis::Bottom, QStringLiteral("Date"), TEXT_COLOR);
    canvas->set_legend_below();
    return canvas;
}

QVector<double> dates_as_seconds(const QVector<QDate> &dates)
{
    QVector<double> out;
    out.reserve(dates.size());
    for (const QDate &d : dates)
        out.push_back(double((d.toJulianDay() - UNIX_EPOCH_JULIAN_DAY) * 86400));
    return out;
}

} // namespace kelvora
