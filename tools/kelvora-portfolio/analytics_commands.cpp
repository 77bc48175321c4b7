#include "analytics_commands.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <exception>

#include "analytics/analytics_logic.h"
#include "core/clock.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"

namespace kelvora {

namespace {

constexpr int kNoData = 3;
constexpr int kUsage = 64;

QString number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void print(std::FILE *to, const QString &line)
{
    std::fputs(line.toUtf8().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

int usage(std::FILE *err, const QString &why)
{
    print(err, QStringLiteral("kelvora-portfolio: ") + why);
    return kUsage;
}

struct Options
{
    bool performance = false;
    QString benchmark;
    QString period;
    QStringList holding_ids;
};

// Nothing with the reason in `why` when the options do not read.
std::optional<Options> read_options(const QStringList &args, QString *why)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool has_value = i + 1 < args.size();
        if (arg == QLatin1String("--performance")) {
            o.performance = true;
        } else if (arg == QLatin1String("--benchmark") && has_value) {
            o.benchmark = args.at(++i);
        } else if (arg == QLatin1String("--period") && has_value) {
            o.period = args.at(++i);
        } else if (arg == QLatin1String("--holdings") && has_value) {
            o.holding_ids = args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else {
            *why = QStringLiteral("unexpected argument %1").arg(arg);
            return std::nullopt;
        }
    }
    if (o.performance == !o.benchmark.isEmpty()) {
        *why = QStringLiteral("give either --performance or --benchmark TICKER");
        return std::nullopt;
    }
    if (!o.benchmark.isEmpty() && !o.holding_ids.isEmpty()) {
        *why = QStringLiteral("--holdings goes with --performance only");
        return std::nullopt;
    }
    return o;
}

int performance(const Options &o, const PortfolioManager &store, MarketDataClient &client,
                const Clock &clock, std::FILE *out, std::FILE *err)
{
    QVector<const PortfolioHolding *> holdings;
    for (const QString &id : o.holding_ids) {
        const PortfolioHolding *h = store.holdings.find(id);
        if (!h)
            return usage(err, QStringLiteral("no holding with id %1").arg(id));
        if (!holdings.contains(h))  // a holding named twice counts once
            holdings.push_back(h);
    }
    holdings = holdings_or_all(store, holdings);
    const QString period = o.period.isEmpty() ? performance_periods().first() : o.period;
    if (!performance_periods().contains(period))
        return usage(err, QStringLiteral("--performance takes the periods %1")
                              .arg(performance_periods().join(QStringLiteral(", "))));
    const QStringList tickers = distinct_tickers(holdings);
    if (tickers.isEmpty()) {
        print(err, QStringLiteral("No holdings."));
        return kNoData;
    }
    const QDate start =
        performance_period_start(period, earliest_purchase_date(holdings), clock.today());
    std::optional<ClosesByTicker> prices;
    try {
        prices = download_holding_prices(client, tickers, start, store.currency);
    } catch (const std::exception &e) {
        print(err, QStringLiteral("Failed to fetch data: ") + QString::fromUtf8(e.what()));
        return kNoData;
    }
    if (!prices) {
        print(err, QStringLiteral("Could not fetch price data."));
        return kNoData;
    }
    // Purchases whose price is pending are left out until priced.
    const ValueSeries series = compute_value_series(PricedHoldings(holdings).holdings(), *prices);
    print(out, QStringLiteral("Date,value,gross_cost,net_invested"));
    for (int i = 0; i < series.size(); ++i) {
        print(out, QStringLiteral("%1,%2,%3,%4")
                       .arg(series.dates.at(i).toString(QStringLiteral("yyyy-MM-dd")),
                            number(series.value.at(i)), number(series.gross_cost.at(i)),
                            number(series.net_invested.at(i))));
    }
    return 0;
}

int benchmark(const Options &o, const PortfolioManager &store, MarketDataClient &client,
              const Clock &clock, std::FILE *out, std::FILE *err)
{
    const QString period = o.period.isEmpty() ? benchmark_periods().first() : o.period;
    if (!benchmark_periods().contains(period))
        return usage(err, QStringLiteral("--benchmark takes the periods %1")
                              .arg(benchmark_periods().join(QStringLiteral(", "))));
    const QVector<const PortfolioHolding *> holdings = holdings_or_all(store);
    const QDate start =
        benchmark_period_start(period, earliest_purchase_date(holdings), clock.today());
    std::optional<ComparisonPrices> prices;
    try {
        prices = download_comparison_prices(client, distinct_tickers(holdings), o.benchmark, start,
                                            store.currency);
    } catch (const std::exception &e) {
        print(err, QStringLiteral("Comparison failed: ") + QString::fromUtf8(e.what()));
        return kNoData;
    }
    if (!prices) {
        print(err, QStringLiteral("Could not fetch price data."));
        return kNoData;
    }
    const std::optional<Comparison> c =
        compare_with_benchmark(PricedHoldings(holdings).holdings(), *prices);
    if (!c) {
        print(err, QStringLiteral("No portfolio value data available."));
        return kNoData;
    }
    const auto day = [](const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); };
    const std::optional<MoneyWeightedReturn> &mwr = c->money_weighted;
    QString annual;
    QString over_window;
    if (mwr) {
        const double annual_rate =
            mwr->annual ? mwr->rate : std::expm1(std::log1p(mwr->rate) * 365.0 / std::max(1, mwr->days));
        // Under a year there is no annual rate to show, only the window's own return.
        if (mwr->annual)
            annual = number(annual_rate * 100.0);
        over_window = number(mwr->annual ? std::expm1(std::log1p(annual_rate) * mwr->days / 365.0) * 100.0
                                         : mwr->rate * 100.0);
    }
    print(out, QStringLiteral("twr_pct,benchmark_pct,difference_pct,mwr_annual_pct,mwr_window_pct,from,to"));
    print(out, QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                   .arg(number(c->portfolio), c->has_benchmark ? number(c->benchmark) : QString(),
                        c->has_benchmark ? number(c->difference) : QString(), annual, over_window,
                        day(c->from), day(c->to)));
    if (!c->has_benchmark) {
        print(err, QStringLiteral("No benchmark data for the period %1 to %2.").arg(day(c->from), day(c->to)));
        return kNoData;
    }
    return 0;
}

} // namespace

bool is_analytics_command(const QStringList &options)
{
    return options.contains(QStringLiteral("--performance")) ||
           options.contains(QStringLiteral("--benchmark"));
}

int run_analytics_command(const QStringList &options, const PortfolioManager &store,
                          MarketDataClient &client, const Clock &clock, std::FILE *out,
                          std::FILE *err)
{
    QString why;
    const std::optional<Options> o = read_options(options, &why);
    if (!o)
        return usage(err, why);
    return o->performance ? performance(*o, store, client, clock, out, err)
                          : benchmark(*o, store, client, clock, out, err);
}

} // namespace kelvora
