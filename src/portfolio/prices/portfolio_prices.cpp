#include "portfolio/prices/portfolio_prices.h"

#include <QVector>

#include <algorithm>
#include <cmath>

#include "marketdata/market_data_client.h"
#include "marketdata/portfolio_currency.h"
#include "portfolio/model/holding_gains.h"

namespace kelvora {

RefreshResult download_refresh(MarketDataClient &client, const QStringList &tickers,
                               const QString &currency)
{
    RefreshResult out;
    const QuotedPrices prices =
        download_quoted(client, tickers, DateWindow::named(QStringLiteral("1mo")), true, currency);
    if (prices.quoted.is_empty()) {
        out.no_data = true;
        return out;
    }
    // Each close at the rate of its own date; the missing pairs are named once.
    PriceTable converted =
        convert_to_currency(prices.quoted, prices.pairs, currency, &out.missing_pairs);
    for (const QString &ticker : tickers) {
        const int column = converted.column_index(ticker);
        if (column < 0)
            continue;
        QMap<QString, double> by_date;
        for (const auto &close : converted.valid_values(column))
            by_date.insert(close.first.toString(Qt::ISODate), close.second);
        if (by_date.isEmpty())
            continue;
        out.price_data.insert(ticker, by_date);
        const auto last = converted.last_valid(column);
        out.current.insert(ticker, last->second);
        out.dates.insert(ticker, last->first);
    }
    out.history = std::move(converted);
    return out;
}

QSet<QString> tickers_without_pair(const RefreshResult &result)
{
    static const QString FOR = QStringLiteral(" for ");
    QSet<QString> out;
    for (const QString &line : result.missing_pairs) {
        const int at = line.indexOf(FOR);
        if (at >= 0)
            out.insert(line.mid(at + FOR.size()));
    }
    return out;
}

QDate newest_close_date(const RefreshResult &result)
{
    QDate newest;
    for (const QDate &date : result.dates) {
        if (!newest.isValid() || date > newest)
            newest = date;
    }
    return newest;
}

bool keep_refreshed_prices(const RefreshResult &result, const QString &currency,
                           const QString &path, QString *error)
{
    KeptPrices kept = KeptPrices::load(path);
    for (auto it = result.current.cbegin(); it != result.current.cend(); ++it)
        kept.prices.insert(it.key(), KeptPrice{result.dates.value(it.key()), it.value(), currency});
    return kept.save(path, error);
}

bool apply_refresh(const RefreshResult &result, PortfolioManager &store,
                   QMap<QString, double> &current_prices)
{
    if (result.no_data)
        return true;
    report_missing_pairs(result.missing_pairs);
    for (auto it = result.current.cbegin(); it != result.current.cend(); ++it)
        current_prices.insert(it.key(), it.value());
    return store.update_units_from_prices(result.price_data);
}

RefreshOutcome refresh_portfolio(MarketDataClient &client, PortfolioManager &store,
                                 QMap<QString, double> &current_prices, QSet<QString> *no_pair)
{
    const QStringList tickers = store.get_all_tickers();
    if (tickers.isEmpty())
        return RefreshOutcome::NothingHeld;
    const RefreshResult result = download_refresh(client, tickers, store.currency);
    if (result.no_data)
        return RefreshOutcome::NoData;
    if (no_pair)
        *no_pair = tickers_without_pair(result);
    return apply_refresh(result, store, current_prices) ? RefreshOutcome::Refreshed
                                                        : RefreshOutcome::NotSaved;
}

bool price_date_in_future(const QDate &date, const QDate &today)
{
    return date > today;
}

PriceAtDate fetch_price_at_date(MarketDataClient &client, const QString &ticker,
                                const QDate &date, const QString &currency,
                                const std::optional<QDate> &today)
{
    PriceAtDate out;
    if (today && price_date_in_future(date, *today)) {
        out.kind = PriceAtDate::DateInFuture;
        return out;
    }
    try {
        const PriceTable table = download_in_currency(
            client, {ticker}, DateWindow::between(date.addDays(-14), date.addDays(7)), false,
            currency);
        if (table.is_empty()) {
            out.kind = PriceAtDate::NoData;
            return out;
        }
        // The ticker's own column; a client naming it otherwise gives its first.
        const int column = std::max(0, table.column_index(ticker));
        const auto on_or_before = table.latest_on_or_before(column, date);
        const auto chosen = on_or_before ? on_or_before : table.first_valid(column);
        if (!chosen) {
            out.kind = PriceAtDate::NoPrice;
            return out;
        }
        out.kind = PriceAtDate::Found;
        out.date = chosen->first;
        out.price = chosen->second;
    } catch (const std::exception &e) {
        out.kind = PriceAtDate::Failure;
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

QDate parse_purchase_date(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return {};
    bool ok_year = false;
    bool ok_month = false;
    bool ok_day = false;
    const int year = parts.at(0).trimmed().toInt(&ok_year);
    const int month = parts.at(1).trimmed().toInt(&ok_month);
    const int day = parts.at(2).trimmed().toInt(&ok_day);
    if (!ok_year || !ok_month || !ok_day)
        return {};
    return QDate(year, month, day);
}

std::optional<double> units_for(double amount, double fees, double price)
{
    const double net = amount - fees;
    if (price > 0 && net > 0)
        return net / price;
    return std::nullopt;
}

bool price_pending(const PortfolioTransaction &t)
{
    return !(t.units > 0);
}

PricedCost priced_cost(const PortfolioHolding &holding)
{
    PricedCost out;
    for (const PortfolioTransaction &t : holding.transactions) {
        if (price_pending(t)) {
            ++out.pending;
            continue;
        }
        out.gross += t.amount;
        out.net += t.amount - t.fees;
    }
    return out;
}

PricedHoldings::PricedHoldings(const QVector<const PortfolioHolding *> &holdings)
{
    _copies.reserve(static_cast<std::size_t>(holdings.size()));
    for (const PortfolioHolding *h : holdings) {
        PortfolioHolding copy = *h;
        RecordList<PortfolioTransaction> priced;
        for (const PortfolioTransaction &t : h->transactions) {
            if (price_pending(t))
                ++_left_out;
            else
                priced.push_back(t);
        }
        copy.transactions = std::move(priced);
        _copies.push_back(std::move(copy));
    }
    for (const PortfolioHolding &h : _copies)
        _pointers.push_back(&h);
}

HoldingValue value_holding(const PortfolioHolding &holding,
                           const QMap<QString, double> &current_prices)
{
    HoldingValue out;
    const PricedCost cost = priced_cost(holding);
    out.pending = cost.pending;
    out.all_pending = cost.pending > 0 && cost.pending == holding.transactions.size();
    const std::optional<PooledGains> pooled =
        holding.sales.isEmpty() ? std::nullopt : std::optional<PooledGains>(pooled_gains(holding));
    if (pooled)
        out.realised = pooled->realised;
    const double price = current_prices.value(holding.ticker, 0.0);
    if (!(price > 0))
        return out;
    out.priced = true;
    out.price = price;
    out.value = holding.total_units() * price;
    if (!pooled) {
        out.gain = out.value - cost.net;
        out.unrealised = out.value - cost.gross;
    } else {
        out.gain = out.value + pooled->net_proceeds() - cost.net;
        out.unrealised = pooled->unrealised(out.value);
    }
    out.gain_pct = cost.net > 0 ? out.gain / cost.net * 100.0 : 0.0;
    return out;
}

PurchaseSpan purchase_span(const PortfolioHolding &holding)
{
    PurchaseSpan out;
    const auto &purchases = holding.transactions;
    if (purchases.isEmpty())
        return out;
    // Text order of "yyyy-MM-dd" is date order; the extremes need no full sort.
    QString first = purchases.at(0).date;
    QString last = first;
    for (const PortfolioTransaction &t : purchases) {
        if (t.date < first)
            first = t.date;
        if (last < t.date)
            last = t.date;
    }
    out.first_buy = first;
    if (purchases.size() >= 2)
        out.last_top_up = last;
    return out;
}

PortfolioTotals portfolio_totals(const PortfolioManager &store,
                                 const QMap<QString, double> &current_prices)
{
    PortfolioTotals out;
    double priced_gross = 0.0;
    double priced_net = 0.0;
    for (const PortfolioHolding &h : store.holdings) {
        out.gross += h.total_invested();
        out.fees += h.total_fees();
        out.net += h.net_invested();
        const PricedCost cost = priced_cost(h);
        priced_gross += cost.gross;
        priced_net += cost.net;
        out.pending += cost.pending;
        const PooledGains pooled = pooled_gains(h);
        out.net_proceeds += pooled.net_proceeds();
        out.realised += pooled.realised;
        const double price = current_prices.value(h.ticker, 0.0);
        if (price > 0) {
            const double value = h.total_units() * price;
            out.value += value;
            out.unrealised += pooled.unrealised(value);
        }
    }
    out.gross_gain = out.value + out.net_proceeds - priced_gross;
    out.gross_gain_pct = priced_gross > 0 ? out.gross_gain / priced_gross * 100.0 : 0.0;
    out.net_gain = out.value + out.net_proceeds - priced_net;
    out.net_gain_pct = priced_net > 0 ? out.net_gain / priced_net * 100.0 : 0.0;
    return out;
}

QString signed_percent(double value)
{
    QString text = QString::number(value, 'f', 1);
    if (!text.startsWith(QLatin1Char('-')))
        text.prepend(QLatin1Char('+'));
    return text;
}

} // namespace kelvora
