// The Dashboard's recomputation: cards, both lists and the value chart of a large
// portfolio, without any download.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "analytics/value_series.h"
#include "chart/plot_canvas.h"
#include "core/clock.h"
#include "dashboard/dashboard_widget.h"
#include "portfolio/prices/shared_portfolio.h"
#include "portfolio/model/portfolio_manager.h"

using namespace kelvora;

namespace {

constexpr int HOLDINGS = 1000;
constexpr int PURCHASES = 20;
constexpr int DAYS = 35;

// 1,000 holdings of distinct tickers with 20 purchases each over two years, and 35
// daily closes for every ticker.
void BM_RefreshData(benchmark::State &state)
{
    QTemporaryDir dir;
    PortfolioManager manager(QDir(dir.path()).filePath(QStringLiteral("portfolio.json")));
    const QDate today(2024, 5, 10);
    QMap<QString, double> prices;
    QHash<QString, DatedSeries> history;
    for (int h = 0; h < HOLDINGS; ++h) {
        PortfolioHolding holding;
        holding.id = new_short_id();
        holding.ticker = QStringLiteral("T%1.L").arg(h);
        holding.name = QStringLiteral("Holding number %1 with a long fund name").arg(h);
        for (int p = 0; p < PURCHASES; ++p) {
            PortfolioTransaction t;
            t.id = new_short_id();
            t.date = today.addDays(-(p * 37 + h % 30)).toString(QStringLiteral("yyyy-MM-dd"));
            t.amount = 100.0 + h + p;
            t.fees = 1.0;
            t.units = t.amount / (10.0 + h % 7);
            t.price_at_purchase = 10.0 + h % 7;
            holding.transactions.push_back(t);
        }
        DatedSeries series;
        for (int d = DAYS - 1; d >= 0; --d) {
            series.dates.push_back(today.addDays(-d));
            series.closes.push_back(10.0 + h % 7 + d * 0.01);
        }
        prices.insert(holding.ticker, series.closes.last());
        history.insert(holding.ticker, series);
        manager.holdings.insert(std::move(holding));
    }

    // refresh_data never downloads: no market-data client is needed.
    DashboardWidget dashboard(&manager, nullptr,
                              std::make_shared<FixedClock>(QDateTime(today, QTime(10, 0))));
    dashboard.document->set_prices(prices);
    QVector<QDate> dates;
    QStringList names;
    QVector<QVector<double>> columns;
    for (auto it = history.cbegin(); it != history.cend(); ++it) {
        dates = it.value().dates;
        names << it.key();
        columns << it.value().closes;
    }
    dashboard.document->set_history(PriceTable(dates, names, columns));
    for (auto _ : state) {
        dashboard.refresh_data();
        benchmark::DoNotOptimize(dashboard.mini_chart->lines());
    }
    // Lets the queued replots run once, outside the measurement.
    QCoreApplication::processEvents();
}
BENCHMARK(BM_RefreshData)->Unit(benchmark::kMillisecond);

} // namespace
