#include "analytics/value_series.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace kelvora {

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

bool is_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int digits(const QString &text, int from, int count)
{
    int out = 0;
    for (int i = from; i < from + count; ++i)
        out = out * 10 + (text.at(i).unicode() - '0');
    return out;
}

// The union of two ascending date lists.
QVector<QDate> merged(const QVector<QDate> &a, const QVector<QDate> &b)
{
    if (a == b || b.isEmpty())
        return a;
    if (a.isEmpty())
        return b;
    QVector<QDate> out;
    out.reserve(std::max(a.size(), b.size()));
    std::set_union(a.cbegin(), a.cend(), b.cbegin(), b.cend(), std::back_inserter(out));
    return out;
}

// The ticker's close carried forward onto every date: NaN before its first close.
QVector<double> carried_forward(const DatedSeries &series, const QVector<QDate> &dates)
{
    QVector<double> out(dates.size(), kMissing);
    int next = 0;
    double close = kMissing;
    for (int i = 0; i < dates.size(); ++i) {
        while (next < series.dates.size() && series.dates.at(next) <= dates.at(i))
            close = series.closes.at(next++);
        out[i] = close;
    }
    return out;
}

struct Purchase
{
    QDate date;
    double units;
    double amount;
    double net;
};

} // namespace

std::optional<double> DatedSeries::close_on_or_before(const QDate &date) const
{
    const auto it = std::upper_bound(dates.cbegin(), dates.cend(), date);
    if (it == dates.cbegin())
        return std::nullopt;
    return closes.at(static_cast<int>(std::distance(dates.cbegin(), it)) - 1);
}

SeriesMap series_from_table(const PriceTable &table, const QStringList &tickers)
{
    SeriesMap out;
    for (const QString &ticker : tickers) {
        if (out.contains(ticker))
            continue;
        const int column = table.column_index(ticker);
        if (column < 0)
            continue;
        DatedSeries series;
        const QVector<double> &closes = table.column(column);
        for (int r = 0; r < closes.size(); ++r) {
            if (!std::isnan(closes.at(r))) {
                series.dates.push_back(table.dates().at(r));
                series.closes.push_back(closes.at(r));
            }
        }
        out.insert(ticker, std::move(series));
    }
    return out;
}

QDate read_purchase_date(const QString &text)
{
    // Read by hand: the charts read every purchase on every redraw, and the general
    // date parser costs more than the rest of the computation.
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return {};
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_digit(text.at(i)))
            return {};
    }
    return QDate(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
}

std::optional<QDate> earliest_purchase_date(const QVector<const PortfolioHolding *> &holdings)
{
    std::optional<QDate> earliest;
    for (const PortfolioHolding *holding : holdings) {
        for (const PortfolioTransaction &t : holding->transactions) {
            const QDate date = read_purchase_date(t.date);
            if (date.isValid() && (!earliest || date < *earliest))
                earliest = date;
        }
    }
    return earliest;
}

ValueSeries compute_value_series(const QVector<const PortfolioHolding *> &holdings,
                                 const SeriesMap &prices, const ValueSeriesOptions &options,
                                 const QVector<QDate> &extra_dates)
{
    ValueSeries out;
    for (auto it = prices.cbegin(); it != prices.cend(); ++it)
        out.dates = merged(out.dates, it.value().dates);
    out.dates = merged(out.dates, extra_dates);
    const int n = out.dates.size();
    out.value.fill(0.0, n);
    out.gross_cost.fill(0.0, n);
    out.net_invested.fill(0.0, n);
    out.flow.fill(0.0, n);
    if (options.per_holding)
        out.holding_values.resize(holdings.size());
    double *value = out.value.data();
    double *gross_cost = out.gross_cost.data();
    double *net_invested = out.net_invested.data();
    double *flow = out.flow.data();
    const QDate *dates = out.dates.constData();

    // Two holdings of one ticker share its carried-forward closes.
    QHash<QString, QVector<double>> aligned;
    QVector<Purchase> purchases;
    for (int h = 0; h < holdings.size(); ++h) {
        const PortfolioHolding &holding = *holdings.at(h);
        const auto series = prices.constFind(holding.ticker);
        if (series == prices.cend())
            continue;
        auto closes = aligned.constFind(holding.ticker);
        if (closes == aligned.cend())
            closes = aligned.insert(holding.ticker, carried_forward(series.value(), out.dates));
        const double *price = closes.value().constData();
        double *alone = nullptr;
        if (options.per_holding) {
            out.holding_values[h].fill(0.0, n);
            alone = out.holding_values[h].data();
        }

        purchases.clear();
        for (const PortfolioTransaction &t : holding.transactions) {
            const QDate date = read_purchase_date(t.date);
            if (date.isValid())
                purchases.push_back({date, t.units, t.amount, t.amount - t.fees});
        }
        std::stable_sort(purchases.begin(), purchases.end(),
                         [](const Purchase &a, const Purchase &b) { return a.date < b.date; });

        int first = 0;
        while (first < n && std::isnan(price[first]))
            ++first;
        int next = 0;
        double units = 0.0;
        double gross = 0.0;
        double net = 0.0;
        double units_before = 0.0;  // counted on the previous date; none before the first close
        for (int i = first; i < n; ++i) {
            const QDate &day = dates[i];
            while (next < purchases.size() && purchases.at(next).date <= day) {
                const Purchase &p = purchases.at(next++);
                units += p.units;
                gross += p.amount;
                net += p.net;
                out.purchases.push_back({i, p.date, p.amount});
            }
            const double held = units * price[i];
            value[i] += held;
            gross_cost[i] += gross;
            net_invested[i] += net;
            if (units != units_before)
                flow[i] += (units - units_before) * price[i];
            units_before = units;
            if (alone)
                alone[i] = held;
        }
    }
    if (n > 0)
        out.flow[0] = 0.0;
    if (options.trim)
        trim_to_first_value(out);
    return out;
}

void trim_to_first_value(ValueSeries &series)
{
    const auto first = std::find_if(series.value.cbegin(), series.value.cend(),
                                    [](double v) { return v > 0.0; });
    if (first == series.value.cend() || first == series.value.cbegin())
        return;
    const int k = static_cast<int>(std::distance(series.value.cbegin(), first));
    series.dates.remove(0, k);
    series.value.remove(0, k);
    series.gross_cost.remove(0, k);
    series.net_invested.remove(0, k);
    series.flow.remove(0, k);
    series.flow[0] = 0.0;
    for (QVector<double> &values : series.holding_values) {
        if (!values.isEmpty())
            values.remove(0, k);
    }
    for (CountedPurchase &p : series.purchases)
        p.index = std::max(0, p.index - k);
}

} // namespace kelvora
