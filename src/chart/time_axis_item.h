#pragma once

#include "chart/plot_canvas.h"

namespace kelvora {

// The date axis: ticks where a numeric axis over seconds since 1970-01-01 UTC puts them,
// each labelled with its UTC date as "yyyy-MM-dd" (empty when not a date).
class TimeAxisItem : public CanvasAxisItem
{
public:
    explicit TimeAxisItem(const QString &orientation = QStringLiteral("bottom"));

    QString initial_label() const override;
    QStringList tickStrings(const QVector<double> &values, double scale, double spacing) override;
};

} // namespace kelvora
