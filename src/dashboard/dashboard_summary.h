#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "analytics/value_series.h"
#include "marketdata/portfolio_currency.h"

// What the Dashboard tab shows, computed from the portfolio and its prices without
// any widget: the five card texts, the two lists and the values of the small chart.
namespace kelvora {

class PortfolioManager;

// Latest price by ticker, in the portfolio's currency.
using PriceMap = QMap<QString, double>;

// The colours the cards use for a gain, a loss and a figure not known yet.
inline constexpr const char *GAIN_COLOR = "#4ade80";
inline constexpr const char *LOSS_COLOR = "#f87171";
inline constexpr const char *PENDING_COLOR = "#a0a0a3";

// The text of one summary card; an empty colour keeps the card's colour as it is.
struct CardText
{
    QString text;
    QString color;
};

// One of the dashboard's two lists as it stands before its names are fitted to a width:
// each row's name and the texts of its other cells, one list of texts per column.
struct DashboardList
{
    enum Kind { TopHoldings, RecentActivity };
    Kind kind = TopHoldings;
    QStringList names;
    QVector<QStringList> other_columns;
    // The text in place of the list when it has no row; empty: an empty table.
    QString when_empty;
};

// Everything the dashboard's cards and lists show.
struct DashboardView
{
    CardText value;
    CardText invested;
    CardText gain;
    CardText realised;    // realised gains of every sale, by pooled average cost
    CardText unrealised;  // value of the units held less their pooled cost
    CardText dividends;
    CardText holdings;
    QString top_holdings_html;   // rich text
    QString recent_activity_html;
    QString top_holdings_tip;    // plain text: the whole of each name shortened, one a line
    QString recent_activity_tip;
    // The two lists whose fitted form the four texts above are (see fit_lists).
    DashboardList top_holdings;
    DashboardList recent_activity;
};

// Shortens a holding's name to the room its list leaves it: `name` and the texts of
// the list's other columns (one list of texts per column, every row's text in it). The
// window measures them in its font; without one, names are shown whole.
using NameFit = std::function<QString(const QString &name, const QVector<QStringList> &other_columns)>;

// The figures behind the cards: invested totals over every holding, the value over
// the holdings whose ticker has a price above 0.
struct DashboardTotals
{
    int holding_count = 0;
    double total_invested = 0.0;  // purchase amounts, fees included
    double total_fees = 0.0;
    double net_invested = 0.0;    // total_invested - total_fees
    double total_dividends = 0.0;
    double total_value = 0.0;
    // What the purchases with a price cost, less fees: the gain is against it (a
    // purchase whose price is pending is no loss).
    double priced_net = 0.0;
    int priced_count = 0;         // holdings whose ticker has a price
    double net_proceeds = 0.0;  // of every sale: proceeds - fees of selling
    double realised = 0.0;      // see holding_gains.h
    double unrealised = 0.0;    // over the priced holdings
};

DashboardTotals dashboard_totals(const PortfolioManager &manager, const PriceMap &prices);

// The cards and lists for the portfolio as it is now, with money in the manager's
// currency. An empty portfolio gives the "No holdings" texts; before any holding has
// a price, the value, the gain and the largest holdings read "—".
// The names in the lists go through `fit`; those it shortens are listed whole in the tips.
DashboardView dashboard_view(const PortfolioManager &manager, const PriceMap &prices,
                             const NameFit &fit = {});

// Writes the lists' texts and tips of `view` again from its two lists, the names
// through `fit`: for a new width, without going through the portfolio again.
void fit_lists(DashboardView &view, const NameFit &fit);

// The small chart's points: the portfolio's value on each date of the history whose
// value is above 0, in date order; `dates`, when given, receives the date of each.
QVector<double> mini_chart_values(const PortfolioManager &manager, const ClosesByTicker &history,
                                  QVector<QDate> *dates = nullptr);

// What one download gives the dashboard: each requested ticker's closes in the
// portfolio's currency (only tickers with at least one close) and its latest price.
struct DashboardPrices
{
    ClosesByTicker history;
    PriceMap latest;
};

// Reads a download of `tickers` into the portfolio's `currency`: pence by the
// service's stated currency first, other currencies through their exchange-rate
// pairs. When exactly one ticker was asked for and the answer has a single column
// under another name, that column is the ticker's. Missing exchange rates are named
// in `missing_pairs`.
DashboardPrices read_dashboard_prices(const QuotedPrices &download, const QStringList &tickers,
                                      const QString &currency,
                                      QStringList *missing_pairs = nullptr);

} // namespace kelvora
