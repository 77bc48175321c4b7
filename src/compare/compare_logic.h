#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <QVector>

#include <functional>

#include "chart/chart_types.h"
#include "marketdata/price_table.h"

namespace kelvora {

// What an item of the range combo asks for.
struct RangeChoice
{
    enum Kind { Auto, Custom, Months, Years, Unknown };
    Kind kind = Unknown;
    int count = 0;  // months or years back
};

RangeChoice parse_range_item(const QString &text, const QString &auto_label);

// The same month and day `years` earlier, the day lowered to the last day of that
// month where it does not exist (29 February becomes 28 February).
QDate years_before(const QDate &today, int years);
// `months` calendar months earlier, the day lowered to the target month's last day.
QDate months_before(const QDate &today, int months);

// The ticker inside the first pair of parentheses of a benchmark item
// ("S&P 500 (^GSPC)" -> "^GSPC"); empty for "(None)" or when there is no such pair.
QString benchmark_ticker(const QString &item);
// The benchmark's display name: the item's text up to the first " (".
QString benchmark_name(const QString &item);

// The tickers to fetch: the ticked ones in order, the benchmark appended unless present.
QStringList plot_request(const QStringList &ticked, const QString &benchmark);

// A calendar date as a chart x value: seconds since the epoch at 00:00 UTC of that date.
double date_to_x(const QDate &date);

// Chart titles for a mode.
QString plot_title(const QString &mode);
QString plot_y_label(const QString &mode);

// The chart records of a price result: one per column named in `pending_tickers` with at
// least two prices (the benchmark's column excluded), named by `name_of`; then the
// benchmark's record, rebased to 100 in relative mode, when its column has two prices.
QVector<SeriesInput> build_compare_series(const PriceTable &table,
                                          const QStringList &pending_tickers,
                                          const QString &pending_benchmark,
                                          const QString &benchmark_display_name,
                                          const QString &mode,
                                          const std::function<QString(const QString &)> &name_of);

} // namespace kelvora
