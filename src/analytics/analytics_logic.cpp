#include "analytics/analytics_logic.h"

#include <QSet>

#include <algorithm>
#include <cmath>

#include "marketdata/portfolio_currency.h"
#include "portfolio/model/portfolio_manager.h"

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
    // The benchmark goes through the same currency step as the holdings: a change in
    // dollars is not a change in pounds.
    const PriceTable converted =
        download_in_currency(client, symbols, DateWindow::from(start), true, currency);
    if (converted.is_empty())
        return std::nullopt;
    ComparisonPrices out;
    out.holdings = series_from_table(converted, tickers);
    out.benchmark = series_from_table(converted, {benchmark_ticker}).value(benchmark_ticker);
    out.start = start;
    return out;
}

std::optional<Comparison> compare_with_benchmark(const QVector<const PortfolioHolding *> &holdings,
                                                 const ComparisonPrices &prices)
{
    ValueSeriesOptions options;
    options.window_start = prices.start;
    const ValueSeries valued =
        compute_value_series(holdings, prices.holdings, options, prices.benchmark.dates);
    if (valued.isEmpty() || !(valued.value.first() > 0.0))
        return std::nullopt;
    Comparison out;
    const std::optional<CommonWindow> window = common_window(valued.dates, prices.benchmark);
    out.has_benchmark = window.has_value();
    out.series = window ? series_between(valued, window->from, window->to) : valued;
    out.from = out.series.dates.first();
    out.to = out.series.dates.last();
    out.portfolio_pct = time_weighted_return_pct(out.series);
    out.portfolio = out.portfolio_pct.last();
    if (out.has_benchmark) {
        out.benchmark_pct = benchmark_change_pct(out.series.dates, prices.benchmark);
        out.benchmark = out.benchmark_pct.last();
        out.difference = out.portfolio - out.benchmark;
    }
    out.money_weighted = money_weighted_return(out.series);
    return out;
}

bool is_level(double difference_pct)
{
    return QString::number(std::abs(difference_pct), 'f', 2) == QLatin1String("0.00");
}

QString signed_percent(double value, int decimals)
{
    const QString digits = QString::number(std::abs(value), 'f', decimals);
    // A value that rounds to zero has no sign to show: -0.00 reads +0.00.
    const bool zero = std::all_of(digits.cbegin(), digits.cend(),
                                  [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); });
    const QString sign = std::signbit(value) && !zero ? QStringLiteral("-") : QStringLiteral("+");
    return sign + digits + QLatin1Char('%');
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

QString money_weighted_text(const MoneyWeightedReturn &mwr)
{
    const QString pct = signed_percent(mwr.rate * 100.0, 2);
    if (mwr.annual)
        return pct + QStringLiteral(" a year");
    return pct + (mwr.days == 1 ? QStringLiteral(" over 1 day") : QStringLiteral(" over %1 days").arg(mwr.days));
}

namespace {

const QString GREY = QStringLiteral("<span style=\"color: #a0a0a3;\">%1</span>");

QString day_text(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// The money-weighted return and what it counts.
QString money_weighted_paragraph(const std::optional<MoneyWeightedReturn> &mwr)
{
    if (!mwr)
        return QStringLiteral("<b>Money-weighted return:</b> %1")
            .arg(GREY.arg(QStringLiteral("no rate exists for this window")));
    const QString basis =
        mwr->annual ? QStringLiteral("the annual rate the money you paid earned")
                    : QStringLiteral("what the money you paid earned over the window, not annualised: "
                                     "the window is under a year");
    return QStringLiteral("<b>Money-weighted return:</b> %1 %2")
        .arg(coloured(money_weighted_text(*mwr), mwr->rate),
             GREY.arg(QStringLiteral("(%1; purchases with their fees as money paid in, sales less "
                                     "their fees and dividends as money received, each on its date)")
                          .arg(basis)));
}

const QString TWR_WORDS = QStringLiteral(
    "(time-weighted, dividends included: money added or taken out by a sale is not growth, fees "
    "paid are lost)");

} // namespace

QString period_returns_html(const ValueSeries &series)
{
    if (series.isEmpty())
        return QString();
    const double twr = time_weighted_return_pct(series).last();
    return QStringLiteral("<b>%1 to %2:</b> <b>Time-weighted return:</b> %3 %4<br>%5")
        .arg(day_text(series.dates.first()), day_text(series.dates.last()),
             coloured(signed_percent(twr, 2), twr), GREY.arg(TWR_WORDS),
             money_weighted_paragraph(money_weighted_return(series)));
}

QString comparison_results_html(const Comparison &comparison, const QString &benchmark_name,
                                const QString &currency)
{
    const QString name = benchmark_name.toHtmlEscaped();
    QString html = QStringLiteral("<h3>Comparison Results</h3>");
    const QString window =
        comparison.has_benchmark
            ? QStringLiteral("Compared from %1 to %2, the dates both cover; both in %3, the benchmark's "
                             "closes converted like your holdings', each at the exchange rate of its own date.")
            : QStringLiteral("Your portfolio from %1 to %2, in %3.");
    html += QStringLiteral("<p>%1</p>")
                .arg(GREY.arg(window.arg(day_text(comparison.from), day_text(comparison.to),
                                         currency.toHtmlEscaped())));
    html += QStringLiteral("<p><b>Your Portfolio:</b> %1 %2</p>")
                .arg(coloured(signed_percent(comparison.portfolio, 2), comparison.portfolio),
                     GREY.arg(TWR_WORDS));
    if (!comparison.has_benchmark) {
        html += QStringLiteral("<p><b>%1:</b> %2</p>")
                    .arg(name, GREY.arg(QStringLiteral("there is no benchmark data for the period "
                                                       "%1 to %2")
                                            .arg(day_text(comparison.from), day_text(comparison.to))));
    } else {
        html += QStringLiteral("<p><b>%1:</b> %2 %3</p>")
                    .arg(name, coloured(signed_percent(comparison.benchmark, 2), comparison.benchmark),
                         GREY.arg(QStringLiteral("(its price change)")));
        const bool level = is_level(comparison.difference);
        const double shown = level ? 0.0 : comparison.difference;
        html += QStringLiteral("<p><b>Outperformance:</b> %1 %2</p>")
                    .arg(coloured(signed_percent(shown, 2), shown),
                         level ? QStringLiteral("(Level with the benchmark)")
                         : shown > 0.0 ? QStringLiteral("(You beat the benchmark! \U0001F389)")
                                       : QStringLiteral("(Benchmark ahead)"));
    }
    html += QStringLiteral("<p>%1</p>").arg(money_weighted_paragraph(comparison.money_weighted));
    return html;
}

} // namespace kelvora
