#include "compare/compare_logic.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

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

} // namespace kelvora
