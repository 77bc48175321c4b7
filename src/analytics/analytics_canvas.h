#pragma once

#include <QDate>
#include <QString>
#include <QVector>


class QWidget;

namespace kelvora {

class PlotCanvas;

// The dated canvas of the analytics dialogs: a date axis below, the grid at 0.3, the
// dark background, both axis titles in the text colour and the legend under the plot,
// clear of the lines.
PlotCanvas *make_analytics_canvas(QWidget *parent, const QString &left_title);

// Dates as chart x values: seconds since 1970-01-01 00:00 UTC of each date's midnight.
QVector<double> dates_as_seconds(const QVector<QDate> &dates);

} // namespace kelvora
