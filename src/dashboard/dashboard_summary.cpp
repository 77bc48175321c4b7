#include "dashboard/dashboard_summary.h"

#include <algorithm>
#include <array>

#include "portfolio/model/holding_gains.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"

namespace kelvora {

namespace {

constexpr int LIST_LENGTH = 5;

// The first `count` entries of `items` in the order `before` gives, equal entries in
// their original order: a pass with a short sorted buffer instead of sorting them all.
template <typename T, typename Before>
QVector<T> first_in_order(const QVector<T> &items, int count, Before before)
{
    QVector<T> out;
    out.reserve(count + 1);
    for (const T &item : items) {
        if (out.size() == count && !before(item, out.last()))
            continue;
        // After every entry it does not come before, so equal entries keep their order.
        auto at = std::upper_bound(out.begin(), out.end(), item,
                                   [&](const T &a, const T &b) { return before(a, b); });
        out.insert(at, item);
        if (out.size() > count)
            out.removeLast();
    }
    return out;
}

QString table_html(const QStringList &rows)
{
    if (rows.isEmpty())
        return QStringLiteral("<table width=\"100%\"></table>");
    return QStringLiteral("<table width=\"100%\">") + rows.join(QString()) +
           QStringLiteral("</table>");
}

QString percent_text(double value, bool show_sign)
{
    const QString number = QString::number(value, 'f', 1);
    return (show_sign && !number.startsWith(QLatin1Char('-')) ? QStringLiteral("+") : QString()) +
           number + QLatin1Char('%');
}

// A list's rich text and tip, its names through `fit` (those shortened listed whole in
// the tip).
void fit_list(const DashboardList &list, const NameFit &fit, QString &html, QString &tip)
{
    QStringList rows;
    QStringList cut;
    for (int i = 0; i < list.names.size(); ++i) {
        const QString &name = list.names.at(i);
        const QString shown = fit ? fit(name, list.other_columns) : name;
        if (shown != name)
            cut << name;
        if (list.kind == DashboardList::TopHoldings)
            rows << QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td>"
                                   "<td align=\"right\" style=\"color: #a0a0a3;\">%3</td></tr>")
                        .arg(shown.toHtmlEscaped(), list.other_columns[0].at(i).toHtmlEscaped(),
                             list.other_columns[1].at(i));
        else
            rows << QStringLiteral("<tr><td style=\"color: #a0a0a3;\">%1</td><td>%2</td>"
                                   "<td align=\"right\">%3</td></tr>")
                        .arg(list.other_columns[0].at(i).toHtmlEscaped(), shown.toHtmlEscaped(),
                             list.other_columns[1].at(i).toHtmlEscaped());
    }
    tip = cut.join(QLatin1Char('\n'));
    html = rows.isEmpty() && !list.when_empty.isEmpty() ? list.when_empty : table_html(rows);
}

} // namespace

void fit_lists(DashboardView &view, const NameFit &fit)
{
    fit_list(view.top_holdings, fit, view.top_holdings_html, view.top_holdings_tip);
    fit_list(view.recent_activity, fit, view.recent_activity_html, view.recent_activity_tip);
}

DashboardTotals dashboard_totals(const PortfolioManager &manager, const PriceMap &prices)
{
    DashboardTotals totals;
    totals.holding_count = manager.holding_count();
    for (const PortfolioHolding &holding : manager.holdings) {
        totals.total_invested += holding.total_invested();
        totals.total_fees += holding.total_fees();
        totals.priced_net += priced_cost(holding).net;
        const PooledGains pooled = pooled_gains(holding);
        totals.net_proceeds += pooled.net_proceeds();
        totals.realised += pooled.realised;
        const auto price = prices.constFind(holding.ticker);
        if (price != prices.cend() && price.value() > 0.0) {
            const double value = holding.total_units() * price.value();
            totals.total_value += value;
            totals.unrealised += pooled.unrealised(value);
            ++totals.priced_count;
        }
    }
    totals.net_invested = totals.total_invested - totals.total_fees;
    totals.total_dividends = manager.get_total_dividends();
    return totals;
}

DashboardView dashboard_view(const PortfolioManager &manager, const PriceMap &prices,
                             const NameFit &fit)
{
    DashboardView view;
    const QString sym = manager.currency_symbol();
    if (manager.holding_count() == 0) {
        const QString zero = sym + QStringLiteral("0.00");
        view.value = {zero, {}};
        view.invested = {zero, {}};
        view.gain = {QStringLiteral("No holdings"), {}};
        view.realised = {zero, {}};
        view.unrealised = {zero, {}};
        view.dividends = {zero, {}};
        view.holdings = {QStringLiteral("0"), {}};
        view.top_holdings.when_empty = QStringLiteral("No holdings yet. Add some from the Portfolio tab!");
        view.recent_activity.kind = DashboardList::RecentActivity;
        view.recent_activity.when_empty = QStringLiteral("No transactions yet.");
        fit_lists(view, fit);
        return view;
    }

    const DashboardTotals totals = dashboard_totals(manager, prices);
    view.value = {totals.priced_count > 0 ? manager.format_currency(totals.total_value)
                                          : QStringLiteral("—"),
                  {}};
    view.invested = {manager.format_currency(totals.total_invested), {}};
    view.dividends = {manager.format_currency(totals.total_dividends), {}};
    view.holdings = {QString::number(totals.holding_count), {}};
    const auto coloured = [&manager](double gain) {
        return CardText{manager.format_currency(gain, 2, true),
                        QString::fromLatin1(gain >= 0.0 ? GAIN_COLOR : LOSS_COLOR)};
    };
    view.realised = coloured(totals.realised);
    view.unrealised = totals.total_value > 0.0
                          ? coloured(totals.unrealised)
                          : CardText{QStringLiteral("Click Refresh"), QString::fromLatin1(PENDING_COLOR)};
    if (totals.total_value > 0.0) {
        const double gain = totals.total_value + totals.net_proceeds - totals.priced_net;
        const double pct = totals.priced_net > 0.0 ? gain / totals.priced_net * 100.0 : 0.0;
        view.gain = {manager.format_currency(gain, 2, true) + QStringLiteral(" (") +
                         percent_text(pct, true) + QLatin1Char(')'),
                     QString::fromLatin1(gain >= 0.0 ? GAIN_COLOR : LOSS_COLOR)};
    } else {
        view.gain = {QStringLiteral("—"), QString::fromLatin1(PENDING_COLOR)};
    }

    // The largest priced holdings, equal values in the store's order.
    struct Priced
    {
        const PortfolioHolding *holding;
        double value;
    };
    QVector<Priced> priced;
    priced.reserve(manager.holding_count());
    for (const PortfolioHolding &holding : manager.holdings) {
        const auto price = prices.constFind(holding.ticker);
        if (price != prices.cend() && price.value() > 0.0 && !holding_is_closed(holding))
            priced.push_back({&holding, holding.total_units() * price.value()});
    }
    const QVector<Priced> top =
        first_in_order(priced, LIST_LENGTH, [](const Priced &a, const Priced &b) {
            return a.value > b.value;
        });
    DashboardList &top_list = view.top_holdings;
    top_list.other_columns.resize(2);
    top_list.when_empty = QStringLiteral("—");
    for (const Priced &p : top) {
        const double share = totals.total_value > 0.0 ? p.value / totals.total_value * 100.0 : 0.0;
        top_list.names << p.holding->name;
        top_list.other_columns[0] << format_money(sym, p.value, 0, false);
        top_list.other_columns[1] << QLatin1Char('(') + percent_text(share, false) + QLatin1Char(')');
    }

    // The latest purchases by date text (ISO dates sort as text), newest first; equal
    // dates in holding and purchase order.
    struct Purchase
    {
        const PortfolioHolding *holding;
        const PortfolioTransaction *transaction;
    };
    QVector<Purchase> purchases;
    for (const PortfolioHolding &holding : manager.holdings) {
        for (const PortfolioTransaction &t : holding.transactions)
            purchases.push_back({&holding, &t});
    }
    const QVector<Purchase> recent =
        first_in_order(purchases, LIST_LENGTH, [](const Purchase &a, const Purchase &b) {
            return a.transaction->date > b.transaction->date;
        });
    DashboardList &recent_list = view.recent_activity;
    recent_list.kind = DashboardList::RecentActivity;
    recent_list.other_columns.resize(2);
    for (const Purchase &p : recent) {
        recent_list.names << p.holding->name;
        recent_list.other_columns[0] << p.transaction->date;
        recent_list.other_columns[1] << format_money(sym, p.transaction->amount, 0, false);
    }
    fit_lists(view, fit);
    return view;
}

QVector<double> mini_chart_values(const PortfolioManager &manager, const ClosesByTicker &history,
                                  QVector<QDate> *dates)
{
    QVector<const PortfolioHolding *> holdings;
    holdings.reserve(manager.holding_count());
    for (const PortfolioHolding &holding : manager.holdings)
        holdings.push_back(&holding);
    ValueSeriesOptions options;
    options.trim = false;  // every date without value goes, not only the leading ones
    const ValueSeries series = compute_value_series(holdings, history, options);
    QVector<double> values;
    values.reserve(series.size());
    if (dates)
        dates->clear();
    for (int i = 0; i < series.value.size(); ++i) {
        if (series.value.at(i) <= 0.0)
            continue;
        values.push_back(series.value.at(i));
        if (dates)
            dates->push_back(series.dates.at(i));
    }
    return values;
}

DashboardPrices read_dashboard_prices(const QuotedPrices &download, const QStringList &tickers,
                                      const QString &currency, QStringList *missing_pairs)
{
    QuotedPrices prices = download;
    if (tickers.size() == 1 && prices.quoted.column_count() == 1 &&
        prices.quoted.column_names().first() != tickers.first())
        prices.quoted = prices.quoted.with_column_renamed(0, tickers.first());

    DashboardPrices out;
    const PriceTable converted =
        convert_to_currency(prices.quoted, prices.pairs, currency, missing_pairs);
    const ClosesByTicker series = series_from_table(converted, tickers);
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        if (!it.value().isEmpty())
            out.history.insert(it.key(), it.value());
    }
    // The latest price takes each exchange rate at its latest close; the missing
    // pairs were already named by the conversion above.
    const PriceMap latest = latest_in_currency(prices.quoted, prices.pairs, currency);
    for (const QString &ticker : tickers) {
        const auto price = latest.constFind(ticker);
        if (price != latest.cend())
            out.latest.insert(ticker, price.value());
    }
    return out;
}

} // namespace kelvora
