#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

#include "marketdata/price_table.h"
#include "portfolio/model/portfolio_records.h"

// The dated value of a set of holdings, rebuilt from their purchases and daily closes:
// what the performance chart, the benchmark comparison and the dashboard's value chart
// draw. Plain logic, no widgets.
namespace kelvora {

// One ticker's closes in date order, missing prices already removed.
struct DatedSeries
{
    QVector<QDate> dates;
    QVector<double> closes;

    bool isEmpty() const { return dates.isEmpty(); }
    // The last close dated on or before `date`; nothing when there is none.
    std::optional<double> close_on_or_before(const QDate &date) const;
};

// Closes by ticker (exact text), as the dialogs keep them between redraws.
using ClosesByTicker = QHash<QString, DatedSeries>;

// The closes of each of `tickers` that the table holds, missing values removed. A
// ticker whose column has no close at all is kept with an empty series; a ticker
// without a column gets no entry. The table is expected in the portfolio's currency
// (`download_in_currency`), so no pence rule is applied here.
ClosesByTicker series_from_table(const PriceTable &table, const QStringList &tickers);

// A purchase date read as "yyyy-MM-dd" (four-digit year, two-digit month and day);
// an invalid date for any other text.
QDate read_purchase_date(const QString &text);

// The smallest purchase date over the holdings, skipping dates that do not read.
std::optional<QDate> earliest_purchase_date(const QVector<const PortfolioHolding *> &holdings);

// Money that passed between the investor and the holdings, counted on one of the
// series' dates. Purchases put money in; sales and dividends (and, in general,
// anything paid to the investor) take it out.
struct ExternalFlow
{
    int index = 0;        // the date index on which it counts
    QDate date;           // its own date (may lie before dates[index]: a weekend, a late first close)
    double paid_in = 0;   // money the investor paid: a purchase's amount, fees included
    double paid_out = 0;  // money the investor received: a dividend, a sale's net proceeds
};

// The value of a set of holdings on every date of the union of their closes.
//
// On each date d, a holding whose ticker has a series with a close on or before d
// adds (units bought less units sold on or before d) × (its last close on or before d) to `value`,
// and the amounts and net amounts (amount − fees) of those purchases to `gross_cost`
// and `net_invested`. A holding without such a close adds nothing on that date, not
// even its cost: it enters the totals from its first close on. Purchases whose date
// does not read are left out everywhere.
//
// The money between the investor and the holdings, for the returns: a purchase dated
// on or after the window's start (`ValueSeriesOptions::window_start`) was paid in at
// its amount, fees included, on the date it counts; one dated before it is part of the
// holdings the window opens with, paid in at its value at that date's close (so it is
// neither a gain nor a loss). A purchase without units (not yet priced) is no payment.
// A dividend dated inside the window is paid out to the investor on the first date on
// or after its own (from its holding's first close on); one after the last date is
// not counted.
//
// A sale counts like a purchase, on the first date on or after its own, after that
// day's purchases: its units leave the value from that date on, taking out of
// `gross_cost` and `net_invested` their share of the holding's costs by the pooled
// average (units sold ÷ units held); `flow` falls by their value at that close. Sold
// inside the window, its net proceeds (proceeds less the costs of selling) are paid
// out to the investor; sold before it, its units are gone from the holdings the
// window opens with, paid out at their value at that close.
struct ValueSeries
{
    QVector<QDate> dates;  // ascending
    QVector<double> value;
    QVector<double> gross_cost;
    QVector<double> net_invested;
    // The value at d's close of the units that entered the value on d (purchases made
    // since the previous date, and the units a holding already had when its first
    // close arrives), less that of the units sold on d: the time-weighted return takes
    // it out of the day's own move.
    QVector<double> flow;
    // Per date, the sums of the payments below: what the investor paid in and received.
    QVector<double> paid_in;
    QVector<double> paid_out;
    // Per holding, in the order given: its value alone on every date (0 before its
    // first close); an empty vector for a holding whose ticker has no series. Filled
    // only when asked for.
    QVector<QVector<double>> holding_values;
    // Every payment counted on some date, in holding order then date order (purchases
    // and sales of a holding in date order, then its dividends).
    QVector<ExternalFlow> payments;

    int size() const { return dates.size(); }
    bool isEmpty() const { return dates.isEmpty(); }
};

struct ValueSeriesOptions
{
    ValueSeriesOptions(bool trim_ = true, bool per_holding_ = false, const QDate &window_start_ = {})
        : trim(trim_), per_holding(per_holding_), window_start(window_start_)
    {
    }
    // Drop every date before the first one whose value is above 0 (nothing when no
    // value is above 0).
    bool trim = true;
    bool per_holding = false;
    // The first day of the window the returns measure: purchases before it are the
    // holdings the window opens with, dividends before it are not counted. Invalid:
    // every purchase and dividend counts as money paid in or out.
    QDate window_start;
};

// The value series of `holdings` (in the order given) over the union of the dates of
// every series in `prices` and `extra_dates` (a benchmark's dates, say). Takes
// O(dates × tickers + purchases × log purchases); nothing is re-scanned per date.
ValueSeries compute_value_series(const QVector<const PortfolioHolding *> &holdings,
                                 const ClosesByTicker &prices,
                                 const ValueSeriesOptions &options = {},
                                 const QVector<QDate> &extra_dates = {});

// Drops every date before the first one whose value is above 0; drops nothing when
// no value is above 0. The money paid in or out on the dropped dates counts on the
// first date kept.
void trim_to_first_value(ValueSeries &series);

// The part of the series dated `from` to `to` (both included). When dates before
// `from` are dropped, the window opens at the close of its first date: the holdings
// then held are paid in at their value there, and the earlier payments and those of
// that date itself are dropped. Nothing is left when no date lies inside.
ValueSeries series_between(const ValueSeries &series, const QDate &from, const QDate &to);

} // namespace kelvora
