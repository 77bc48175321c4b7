#pragma once

#include <QDate>
#include <QVector>

#include <optional>

#include "analytics/value_series.h"

// Returns of a value series that new money cannot inflate, and a benchmark's change
// over the same dates. Plain logic, no widgets.
namespace kelvora {

// The time-weighted return in percent on every date of `series`: on each date d after
// the first, the day's return is (V(d) − F(d)) ÷ V(previous date) − 1, where F(d) is
// the value at d's close of the units that entered since the previous date (`flow`),
// or 0 when V(previous date) is 0; the line is the running product of (1 + return)
// minus 1. 0 on the first date, so buying more never shows as a gain.
QVector<double> time_weighted_return_pct(const ValueSeries &series);

// The money-weighted return of the window as an annual rate (0.07 for 7 % a year):
// the r that nets to zero the value on the first date and the amount (fees included)
// of every later purchase as money put in, against the value on the last date as money
// taken out, each discounted by (1 + r) to the power (days from the first date) ÷ 365.
// A purchase dated before the first date that only counts later (its holding's first
// close came later) is put in on the date it counts. Nothing when no rate exists: a
// single date, no value to start from, or flows that no rate above −100 % nets to zero.
std::optional<double> money_weighted_annual_rate(const ValueSeries &series);

// One dated amount of money: negative put in, positive taken out.
struct CashFlow
{
    double days = 0;  // from the first date
    double amount = 0;
};

// The annual rate r that makes the flows, each discounted by (1 + r)^(days ÷ 365), sum
// to 0: of several, the one nearest 0 %, found by bracketing on log(1 + r) and narrowing
// the bracket; nothing when the sum keeps one sign over every rate from about −100 % to
// far above any real return.
std::optional<double> annual_rate_netting_to_zero(const QVector<CashFlow> &flows);

// The benchmark's change in percent on each of `dates`: against its last close on or
// before the first date; 0 throughout when the series is empty or has no close on or
// before the first date.
QVector<double> benchmark_change_pct(const QVector<QDate> &dates, const DatedSeries &benchmark);

} // namespace kelvora
