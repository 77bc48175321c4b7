#pragma once

#include <QDate>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "marketdata/price_table.h"
#include "portfolio/model/kept_prices.h"
#include "portfolio/model/portfolio_manager.h"

// Market prices entering the portfolio: the refresh of current prices with the
// units of recent purchases, and the look-up of one purchase's price. Every price
// here is in the portfolio's currency (pence as pounds, other currencies through
// the exchange pairs of marketdata/portfolio_currency.h). Plain functions, no
// widgets: the Portfolio tab runs the downloads in the background and applies
// the results; kelvora-portfolio runs the same functions in its own thread.
namespace kelvora {

class MarketDataClient;

// What one refresh download brought: nothing (`no_data`: the service had no price
// for any ticker), or the latest price of each ticker that has one and every close
// of the month by date for the units of recent purchases. Every close is converted
// at the exchange rate of its own date (the latest price too: it is the last of the
// converted closes), so the current value is the last day's value of the history. A
// ticker whose exchange pair could not be had is left out of all and named in
// `missing_pairs`.
struct RefreshResult
{
    bool no_data = false;
    QMap<QString, double> current;  // ticker -> latest close
    QMap<QString, QDate> dates;     // ticker -> the date of that close
    PriceData price_data;           // ticker -> date text -> close
    PriceTable history;             // the month's closes, in the portfolio's currency
    QStringList missing_pairs;      // "USDGBP=X for AAPL"
};

// Downloads the last month ("1mo") of every ticker in one parallel request, and
// the exchange pairs they need to reach `currency`. Throws MarketDataError on a
// failed request. Safe to run on any thread: it touches no store.
RefreshResult download_refresh(MarketDataClient &client, const QStringList &tickers,
                               const QString &currency);

// Puts the refresh into the portfolio: the current prices into `current_prices`
// (added or replaced, never removed), the missing pairs as console lines, then the
// store's `update_units_from_prices`, which saves. Nothing for a `no_data` result.
// False when that save failed (the units as they were; the store's save_error says
// why).
bool apply_refresh(const RefreshResult &result, PortfolioManager &store,
                   QMap<QString, double> &current_prices);

// The tickers of a refresh whose exchange pair could not be had (named in
// `missing_pairs`): no price of theirs can be converted until it is back.
QSet<QString> tickers_without_pair(const RefreshResult &result);

// The date of the newest close among a refresh's current prices; invalid when none.
QDate newest_close_date(const RefreshResult &result);

// Keeps the refresh's current prices (with their dates, in `currency`) in the kept
// prices file, beside the ones of tickers it did not bring; false with the reason on
// a failed write.
bool keep_refreshed_prices(const RefreshResult &result, const QString &currency,
                           const QString &path, QString *error = nullptr);

// What a refresh did, for callers without a window (kelvora-portfolio).
enum class RefreshOutcome { NothingHeld, NoData, Refreshed, NotSaved };

// The whole refresh of the portfolio: its distinct tickers downloaded and applied.
// NothingHeld without holdings (nothing downloaded, nothing saved); NotSaved when
// the file could not be written (the store as before, its save_error says why).
// Throws MarketDataError on a failed request, before anything changed. `no_pair`
// receives tickers_without_pair of the download.
RefreshOutcome refresh_portfolio(MarketDataClient &client, PortfolioManager &store,
                                 QMap<QString, double> &current_prices,
                                 QSet<QString> *no_pair = nullptr);

// The outcome of looking up a purchase's price.
struct PriceAtDate
{
    enum Kind { Found, DateInFuture, NoData, NoPrice, Failure };
    Kind kind = NoData;
    double price = 0.0;   // Found: the close, in the portfolio's currency
    QDate date;           // Found: the trading day it comes from
    QString error;        // Failure: the reason
};

// True when `date` lies after `today`: no price can be asked for it.
bool price_date_in_future(const QDate &date, const QDate &today);

// The close of `ticker` for a purchase on `date`: from the three weeks around it
// (14 days before to 7 after), the latest close on or before the date, else the
// earliest after it. With `today`, a date after it is DateInFuture and nothing is
// requested; without, a future date takes the latest close of the window. A close
// whose exchange pair could not be had is left out (NoData, and a console line
// naming the pair); a failed request is a Failure. Never throws.
PriceAtDate fetch_price_at_date(MarketDataClient &client, const QString &ticker,
                                const QDate &date, const QString &currency,
                                const std::optional<QDate> &today = std::nullopt);

// A purchase date text "year-month-day" as a date; invalid when it is not one.
QDate parse_purchase_date(const QString &text);

// Units a net amount buys at a price: (amount - fees) / price when both the net
// amount and the price are above 0; nothing otherwise.
std::optional<double> units_for(double amount, double fees, double price);

// ---- the figures of the Portfolio tab and of kelvora-portfolio

// True for a purchase whose price is not known yet (no units): "price pending". Such a
// purchase is never a loss: its money is left out of every gain and return until a
// price gives it units.
bool price_pending(const PortfolioTransaction &t);

// What was paid for the purchases that have a price, and how many have none yet.
struct PricedCost
{
    double gross = 0.0;  // amounts, fees included
    double net = 0.0;    // amounts less fees
    int pending = 0;     // purchases with price pending
};
PricedCost priced_cost(const PortfolioHolding &holding);

// The holdings as the returns take them: copies without their purchases whose price
// is pending, in the order given. The pointers stay valid while this lives.
class PricedHoldings
{
public:
    explicit PricedHoldings(const QVector<const PortfolioHolding *> &holdings);
    const QVector<const PortfolioHolding *> &holdings() const { return _pointers; }
    int left_out() const { return _left_out; }  // purchases left out

private:
    std::vector<PortfolioHolding> _copies;
    QVector<const PortfolioHolding *> _pointers;
    int _left_out = 0;
};

// One holding valued at a current price (none, or 0 or less: not priced). The gain is
// over the purchases that have a price; `pending` counts those that have none.
struct HoldingValue
{
    bool priced = false;
    double price = 0.0;
    double value = 0.0;     // total_units x price
    double gain = 0.0;      // value + net proceeds of the sales - net amount of the priced purchases
    double gain_pct = 0.0;  // gain / that net amount x 100; 0 when it is 0
    double unrealised = 0.0;  // value - pooled cost of the units held (see holding_gains.h)
    double realised = 0.0;    // the sales' realised gain (see holding_gains.h), priced or not
    int pending = 0;        // purchases with price pending
    bool all_pending = false;  // every purchase is: no value and no gain to show yet
};
HoldingValue value_holding(const PortfolioHolding &holding,
                           const QMap<QString, double> &current_prices);

// The first and last purchase dates by text order; `last_top_up` only with two or
// more purchases. Both empty without purchases.
struct PurchaseSpan
{
    QString first_buy;
    QString last_top_up;
};
PurchaseSpan purchase_span(const PortfolioHolding &holding);

// The totals over every holding of the store. The gains are against what was paid for
// the purchases that have a price (those with price pending are left out).
struct PortfolioTotals
{
    double gross = 0.0;  // sum of total_invested
    double fees = 0.0;
    double net = 0.0;
    double value = 0.0;  // over the priced holdings only
    int pending = 0;     // purchases with price pending
    double net_proceeds = 0.0;  // of every sale: proceeds - fees of selling
    double gross_gain = 0.0;    // value + net_proceeds - gross of the priced purchases
    double gross_gain_pct = 0.0;
    double net_gain = 0.0;      // value + net_proceeds - net of the priced purchases
    double net_gain_pct = 0.0;
    double realised = 0.0;      // the realised gains of every holding (pooled cost)
    double unrealised = 0.0;    // value - pooled cost held, over the priced holdings only
};
PortfolioTotals portfolio_totals(const PortfolioManager &store,
                                 const QMap<QString, double> &current_prices);

// A percentage with its sign and one decimal: "+12.3", "-4.0".
QString signed_percent(double value);

} // namespace kelvora
