#pragma once

#include "chart/plot_canvas.h"

namespace kelvora {

// The date axis: ticks at 00:00 UTC of whole days, weeks, months or years, as many as
// the axis's length holds with room between their labels, each labelled with its UTC
// date as "yyyy-MM-dd" (empty when not a date).
class TimeAxisItem : public CanvasAxisItem
{
public:
    explicit TimeAxisItem(const QString &orientation = QStringLiteral("bottom"));

    QString initial_label() const override;
    QStringList tickStrings(const QVector<double> &values, double scale, double spacing) override;

    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks,
                  QVector<QString> *tickLabels) override;
};

} // namespace kelvora
