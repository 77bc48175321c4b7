#include "analytics/analytics_logic.h"

#include <QSet>

#include <algorithm>
#include <cmath>

#include "marketdata/portfolio_currency.h"
#include "portfolio/portfolio_manager.h"

namespace kelvora {

namespace {

// Days back from today for the fixed periods; 0 for a choice not offered.
int days_back(const QString &choice)
{
    static const QHash<QString, int> days{{QStringLiteral("1M"), 30},  {QStringLiteral("3M"), 90},
                                          {QStringLiteral("6M"), 180}, {QStringLiteral("1Y"), 365},
                                          {QStringLiteral("2Y"), 730}, {QStringLiteral("5Y"), 1825}};
    return days.value(choice, 0);
}

QString coloured(const QString &text, double value)
{
    return QStringLiteral("<span style=\"color: %1;\">%2</span>").arg(gain_colour(value), text);
}

} // namespace

QStringList performance_periods()
{
    return {QStringLiteral("All Holdings"), QStringLiteral("1M"), QStringLiteral("3M"),
            QStringLiteral("6M"),           QStringLiteral("1Y"), QStringLiteral("2Y"),
            QStringLiteral("5Y")};
}

QStringList benchmark_periods()
{
    return {QStringLiteral("All Time"), QStringLiteral("1M"), QStringLiteral("3M"),
            QStringLiteral("6M"),       QStringLiteral("1Y"), QStringLiteral("2Y")};
}

QDate performance_period_start(const QString &choice, const std::optional<QDate> &earliest,
                               const QDate &today)
{
    if (choice == QLatin1String("All Holdings"))
        return earliest ? *earliest : today.addDays(-365);
    const int back = performance_periods().contains(choice) ? days_back(choice) : 0;
    return today.addDays(-(back > 0 ? back : 365));
}

QDate benchmark_period_start(const QString &choice, const std::optional<QDate> &earliest,
                             const QDate &today)
{
    if (choice == QLatin1String("All Time"))
        return earliest ? earliest->addDays(-7) : today.addDays(-365);
    const int back = benchmark_periods().contains(choice) ? days_back(choice) : 0;
    return today.addDays(-(back > 0 ? back : 365));
}

QVector<const PortfolioHolding *> holdings_or_all(const PortfolioManager &store,
                                                  const QVector<const PortfolioHolding *> &chosen)
{
    if (!chosen.isEmpty())
        return chosen;
    QVector<const PortfolioHolding *> out;
    for (const PortfolioHolding &h : store.holdings)
        out.push_back(&h);
    return out;
}

QStringList distinct_tickers(const QVector<const PortfolioHolding *> &holdings)
{
    QStringList out;
    QSet<QString> seen;
    for (const PortfolioHolding *h : holdings) {
        if (!seen.contains(h->ticker)) {
            seen.insert(h->ticker);
            out.push_back(h->ticker);
        }
    }
    return out;
}

std::optional<ClosesByTicker> download_holding_prices(MarketDataClient &client,
                                                 const QStringList &tickers, const QDate &start,
                                                 const QString &currency)
{
    const PriceTable table =
        download_in_currency(client, tickers, DateWindow::from(start), true, currency);
    if (table.is_empty())
        return std::nullopt;
    return series_from_table(table, tickers);
}

std::optional<ComparisonPrices> download_comparison_prices(MarketDataClient &client,
                                                           const QStringList &tickers,
                                                           const QString &benchmark_ticker,
                                                           const QDate &start,
                                                           const QString &currency)
{
    QStringList symbols = tickers;
    if (!symbols.contains(benchmark_ticker))
        symbols.push_back(benchmark_ticker);
    const QuotedPrices quoted =
        download_quoted(client, symbols, DateWindow::from(start), true, currency);
    if (quoted.quoted.is_empty())
        return std::nullopt;
    QStringList missing;
    const PriceTable converted = convert_to_currency(quoted.quoted, quoted.pairs, currency, &missing);
    // The benchmark is compared as quoted: a rate it lacks leaves nothing out.
    const QString benchmark_line = QStringLiteral(" for ") + benchmark_ticker;
    if (!tickers.contains(benchmark_ticker))
        missing.erase(std::remove_if(missing.begin(), missing.end(),
                                     [&](const QString &line) { return line.endsWith(benchmark_line); }),
                      missing.end());
    report_missing_pairs(missing);
    ComparisonPrices out;
    out.holdings = series_from_table(converted, tickers);
    out.benchmark = series_from_table(quoted.quoted, {benchmark_ticker}).value(benchmark_ticker);
    return out;
}

std::optional<Comparison> compare_with_benchmark(const QVector<const PortfolioHolding *> &holdings,
                                                 const ComparisonPrices &prices)
{
    Comparison out;
    out.series = compute_value_series(holdings, prices.holdings, {}, prices.benchmark.dates);
    if (out.series.isEmpty() || !(out.series.value.first() > 0.0))
        return std::nullopt;
    out.portfolio_pct = time_weighted_return_pct(out.series);
    out.benchmark_pct = benchmark_change_pct(out.series.dates, prices.benchmark);
    out.portfolio = out.portfolio_pct.last();
    out.benchmark = out.benchmark_pct.last();
    out.difference = out.portfolio - out.benchmark;
    out.money_weighted = money_weighted_annual_rate(out.series);
    return out;
}

QString signed_percent(double value, int decimals)
{
    const QString sign = std::signbit(value) ? QStringLiteral("-") : QStringLiteral("+");
    return sign + QString::number(std::abs(value), 'f', decimals) + QLatin1Char('%');
}

QString gain_colour(double value)
{
    return value >= 0.0 ? QStringLiteral("#4ade80") : QStringLiteral("#f87171");
}

QString performance_summary_html(const ValueSeries &series, const QString &symbol)
{
    if (series.isEmpty())
        return QString();
    const double value = series.value.last();
    const double gross = series.gross_cost.last();
    const double net = series.net_invested.last();
    const double gross_gain = value - gross;
    const double net_gain = value - net;
    const double gross_pct = gross > 0.0 ? gross_gain / gross * 100.0 : 0.0;
    const double net_pct = net > 0.0 ? net_gain / net * 100.0 : 0.0;
    const QStringList segments{
        QStringLiteral("<b>Value:</b> ") + format_money(symbol, value, 2, false),
        QStringLiteral("<b>Gross Cost:</b> ") + format_money(symbol, gross, 2, false),
        QStringLiteral("<b>Fees:</b> ") + format_money(symbol, gross - net, 2, false),
        coloured(QStringLiteral("<b>Gross Gain: %1 (%2)</b>")
                     .arg(format_money(symbol, gross_gain, 2, true), signed_percent(gross_pct, 1)),
                 gross_gain),
        coloured(QStringLiteral("<b>Net Gain: %1 (%2)</b>")
                     .arg(format_money(symbol, net_gain, 2, true), signed_percent(net_pct, 1)),
                 net_gain),
    };
    return segments.join(QStringLiteral(" | "));
}

QString performance_axis_title(const QString &symbol)
{
    return QStringLiteral("Value (%1)").arg(symbol);
}

QString comparison_results_html(const Comparison &comparison, const QString &benchmark_name,
                                const QString &currency)
{
    const QString grey = QStringLiteral("<span style=\"color: #888;\">%1</span>");
    QString html = QStringLiteral("<h3>Comparison Results</h3>");
    html += QStringLiteral("<p><b>Your Portfolio:</b> %1 %2</p>")
                .arg(coloured(signed_percent(comparison.portfolio, 2), comparison.portfolio),
                     grey.arg(QStringLiteral("(time-weighted: money added is not counted as growth)")));
    html += QStringLiteral("<p><b>%1:</b> %2</p>")
                .arg(benchmark_name.toHtmlEscaped(),
                     coloured(signed_percent(comparison.benchmark, 2), comparison.benchmark));
    html += QStringLiteral("<p><b>Outperformance:</b> %1 %2</p>")
                .arg(coloured(signed_percent(comparison.difference, 2), comparison.difference),
                     comparison.difference > 0.0
                         ? QStringLiteral("(You beat the benchmark! \U0001F389)")
                         : QStringLiteral("(Benchmark ahead)"));
    if (comparison.money_weighted) {
        const double pct = *comparison.money_weighted * 100.0;
        html += QStringLiteral("<p><b>Money-weighted return:</b> %1 %2</p>")
                    .arg(coloured(signed_percent(pct, 2) + QStringLiteral(" a year"), pct),
                         grey.arg(QStringLiteral(
                             "(the annual rate your money earned, purchases on their dates)")));
    } else {
        html += QStringLiteral("<p><b>Money-weighted return:</b> %1</p>")
                    .arg(grey.arg(QStringLiteral("no annual rate exists for this window")));
    }
    html += QStringLiteral("<p>%1</p>")
                .arg(grey.arg(QStringLiteral("Percentage changes, each in its own currency: "
                                             "your portfolio in %1, the benchmark as quoted.")
                                  .arg(currency.toHtmlEscaped())));
    return html;
}

} // namespace kelvora
