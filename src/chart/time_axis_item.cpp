#include "chart/time_axis_item.h"

#include "chart/chart_logic.h"

namespace kelvora {

TimeAxisItem::TimeAxisItem(const QString &orientation) : CanvasAxisItem(orientation) {}

QString TimeAxisItem::initial_label() const { return QStringLiteral("Date"); }

QStringList TimeAxisItem::tickStrings(const QVector<double> &values, double, double)
{
    QStringList out;
    out.reserve(values.size());
    for (double v : values)
        out.append(format_utc_date(v));
    return out;
}

} // namespace kelvora
