#include "analytics/returns.h"

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

// The flows discounted at log(1 + r) = y, each over (days ÷ 365) years.
double net_present_value(const QVector<CashFlow> &flows, double y)
{
    double sum = 0.0;
    for (const CashFlow &f : flows)
        sum += f.amount * std::exp(-y * f.days / 365.0);
    return sum;
}

} // namespace

QVector<double> time_weighted_return_pct(const ValueSeries &series)
{
    const int n = series.size();
    QVector<double> out(n, 0.0);
    double growth = 1.0;
    for (int i = 1; i < n; ++i) {
        const double before = series.value.at(i - 1);
        const double day = before == 0.0
                               ? 0.0
                               : (series.value.at(i) - series.flow.at(i)) / before - 1.0;
        growth *= 1.0 + day;
        out[i] = (growth - 1.0) * 100.0;
    }
    return out;
}

std::optional<double> annual_rate_netting_to_zero(const QVector<CashFlow> &flows)
{
    double longest = 0.0;
    double largest = 0.0;
    for (const CashFlow &f : flows) {
        longest = std::max(longest, std::abs(f.days));
        largest = std::max(largest, std::abs(f.amount));
    }
    if (longest <= 0.0 || largest <= 0.0 || !std::isfinite(largest))
        return std::nullopt;
    QVector<CashFlow> scaled = flows;
    for (CashFlow &f : scaled)
        f.amount /= largest;

    // y = log(1 + r) over a range whose discount factors stay finite: from a loss of
    // all but e^-700 of the money to growth no real window reaches.
    const double bound = std::min(700.0, 700.0 * 365.0 / longest);
    constexpr int steps = 4000;
    double lo = -bound;
    double f_lo = net_present_value(scaled, lo);
    if (f_lo == 0.0)
        return std::expm1(lo);
    for (int s = 1; s <= steps; ++s) {
        const double hi = -bound + 2.0 * bound * s / steps;
        const double f_hi = net_present_value(scaled, hi);
        if (f_hi == 0.0)
            return std::expm1(hi);
        if ((f_lo < 0.0) != (f_hi < 0.0)) {
            // A sign change brackets a root: halve the bracket down to rounding.
            double a = lo;
            double b = hi;
            double f_a = f_lo;
            for (int i = 0; i < 200 && b - a > 1e-15 * std::max(1.0, std::abs(a)); ++i) {
                const double mid = 0.5 * (a + b);
                const double f_mid = net_present_value(scaled, mid);
                if (f_mid == 0.0)
                    return std::expm1(mid);
                if ((f_mid < 0.0) == (f_a < 0.0)) {
                    a = mid;
                    f_a = f_mid;
                } else {
                    b = mid;
                }
            }
            const double rate = std::expm1(0.5 * (a + b));
            if (!std::isfinite(rate))
                return std::nullopt;
            return rate;
        }
        lo = hi;
        f_lo = f_hi;
    }
    return std::nullopt;
}

std::optional<double> money_weighted_annual_rate(const ValueSeries &series)
{
    const int n = series.size();
    if (n < 2 || !(series.value.first() > 0.0))
        return std::nullopt;
    const QDate &first = series.dates.first();
    QVector<CashFlow> flows;
    flows.push_back({0.0, -series.value.first()});
    for (const CountedPurchase &p : series.purchases) {
        if (p.index <= 0 || p.index >= n)
            continue;
        const QDate &put_in = p.date > first ? p.date : series.dates.at(p.index);
        flows.push_back({static_cast<double>(first.daysTo(put_in)), -p.amount});
    }
    flows.push_back({static_cast<double>(first.daysTo(series.dates.last())), series.value.last()});
    return annual_rate_netting_to_zero(flows);
}

QVector<double> benchmark_change_pct(const QVector<QDate> &dates, const DatedSeries &benchmark)
{
    QVector<double> out(dates.size(), 0.0);
    if (dates.isEmpty())
        return out;
    const std::optional<double> base = benchmark.close_on_or_before(dates.first());
    if (!base || *base == 0.0)
        return out;
    int next = 0;
    double close = *base;
    for (int i = 0; i < dates.size(); ++i) {
        while (next < benchmark.dates.size() && benchmark.dates.at(next) <= dates.at(i))
            close = benchmark.closes.at(next++);
        out[i] = (close / *base - 1.0) * 100.0;
    }
    return out;
}

} // namespace kelvora
