#include "compare/compare_logic.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace kelvora {

RangeChoice parse_range_item(const QString &text, const QString &auto_label)
{
    if (text == auto_label)
        return {RangeChoice::Auto, 0};
    if (text == QLatin1String("Custom"))
        return {RangeChoice::Custom, 0};
    if (text.size() >= 2 && (text.endsWith(QLatin1Char('Y')) || text.endsWith(QLatin1Char('M')))) {
        bool ok = false;
        const int n = text.left(text.size() - 1).toInt(&ok);
        if (ok && n > 0)
            return {text.endsWith(QLatin1Char('Y')) ? RangeChoice::Years : RangeChoice::Months, n};
    }
    return {RangeChoice::Unknown, 0};
}

QDate years_before(const QDate &today, int years)
{
    const int year = today.year() - years;
    const int day = std::min(today.day(), QDate(year, today.month(), 1).daysInMonth());
    return QDate(year, today.month(), day);
}

QDate months_before(const QDate &today, int months)
{
    return today.addMonths(-months);
}

QString benchmark_ticker(const QString &item)
{
    if (item == QLatin1String("(None)"))
        return {};
    const int open = item.indexOf(QLatin1Char('('));
    if (open < 0)
        return {};
    const int close = item.indexOf(QLatin1Char(')'), open + 1);
    if (close <= open + 1)
        return {};
    return item.mid(open + 1, close - open - 1);
}

QString benchmark_name(const QString &item)
{
    const int cut = item.indexOf(QLatin1String(" ("));
    return cut < 0 ? item : item.left(cut);
}

QStringList plot_request(const QStringList &ticked, const QString &benchmark)
{
    QStringList request = ticked;
    if (!benchmark.isEmpty() && !request.contains(benchmark))
        request.push_back(benchmark);
    return request;
}

double date_to_x(const QDate &date)
{
    return double(QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
}

QString plot_title(const QString &mode)
{
    return mode == QLatin1String("relative") ? QStringLiteral("Relative performance (rebased to 100)")
                                             : QStringLiteral("Absolute prices");
}

QString plot_y_label(const QString &mode)
{
    return mode == QLatin1String("relative") ? QStringLiteral("Index (Start = 100)")
                                             : QStringLiteral("Price");
}

QVector<SeriesInput> build_compare_series(const PriceTable &table,
                                          const QStringList &pending_tickers,
                                          const QString &pending_benchmark,
                                          const QString &benchmark_display_name,
                                          const QString &mode,
                                          const std::function<QString(const QString &)> &name_of)
{
    const auto make = [&table](int column, const QString &name, const QString &ticker) {
        SeriesInput s;
        s.name = name;
        s.ticker = ticker;
        const auto values = table.valid_values(column);
        s.x.reserve(values.size());
        s.y.reserve(values.size());
        for (const auto &v : values) {
            s.x.push_back(date_to_x(v.first));
            s.y.push_back(v.second);
        }
        return s;
    };
    const auto change = [](double first, double last) {
        return first == 0.0 ? std::numeric_limits<double>::quiet_NaN()
                            : (last - first) / first * 100.0;
    };

    QVector<SeriesInput> out;
    for (int c = 0; c < table.column_count(); ++c) {
        const QString &ticker = table.column_names().at(c);
        if ((!pending_benchmark.isEmpty() && ticker == pending_benchmark)
            || !pending_tickers.contains(ticker))
            continue;
        SeriesInput s = make(c, name_of(ticker), ticker);
        if (s.y.size() < 2)
            continue;
        s.pct_change = change(s.y.first(), s.y.last());
        s.first_value = s.y.first();
        out.push_back(std::move(s));
    }

    const int bench = pending_benchmark.isEmpty() ? -1 : table.column_index(pending_benchmark);
    if (bench >= 0) {
        SeriesInput s = make(bench, benchmark_display_name, pending_benchmark);
        if (s.y.size() >= 2) {
            const double first = s.y.first();
            s.pct_change = change(first, s.y.last());
            s.is_benchmark = true;
            if (mode == QLatin1String("relative")) {
                if (first != 0.0) {
                    for (double &v : s.y)
                        v = v / first * 100.0;
                }
                s.first_value = 100.0;
            } else {
                s.first_value = first;
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

} // namespace kelvora
