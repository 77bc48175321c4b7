// The value series of 100 holdings over 7,800 trading days (thirty years), each bought
// in 20 purchases, and the returns drawn from it.

#include <benchmark/benchmark.h>

#include <deque>

#include "analytics/returns.h"
#include "analytics/value_series.h"

namespace {

using namespace kelvora;

constexpr int kHoldings = 100;
constexpr int kDays = 7800;
constexpr int kPurchases = 20;

struct LargeHistory
{
    std::deque<PortfolioHolding> store;
    QVector<const PortfolioHolding *> holdings;
    ClosesByTicker prices;

    LargeHistory()
    {
        // Weekdays from 1995 on; every other ticker trades on a second calendar that
        // misses one day in fifty, so the union of dates is a real merge.
        QVector<QDate> weekdays;
        for (QDate d(1995, 1, 2); weekdays.size() < kDays; d = d.addDays(1)) {
            if (d.dayOfWeek() <= 5)
                weekdays.push_back(d);
        }
        for (int i = 0; i < kHoldings; ++i) {
            const QString ticker = QStringLiteral("T%1.L").arg(i);
            DatedSeries series;
            for (int r = 0; r < kDays; ++r) {
                if (i % 2 == 1 && r % 50 == 7 + i % 13)
                    continue;
                series.dates.push_back(weekdays.at(r));
                series.closes.push_back(10.0 + i * 0.1 + (r % 97) * 0.05);
            }
            prices.insert(ticker, std::move(series));

            PortfolioHolding h;
            h.id = new_short_id();
            h.ticker = ticker;
            h.name = QStringLiteral("Holding %1").arg(i);
            // Purchases out of date order, spread over the whole span.
            for (int j = 0; j < kPurchases; ++j) {
                PortfolioTransaction t;
                t.id = new_short_id();
                const int r = ((j * 7 + i) % kPurchases) * (kDays / kPurchases) + i % 17;
                t.date = weekdays.at(r).addDays(j % 3 == 0 ? 1 : 0).toString(QStringLiteral("yyyy-MM-dd"));
                t.amount = 100.0 + i + j;
                t.fees = 1.5;
                t.units = (t.amount - t.fees) / 12.0;
                h.transactions.push_back(t);
            }
            store.push_back(std::move(h));
            holdings.push_back(&store.back());
        }
    }
};

const LargeHistory &history()
{
    static const LargeHistory h;
    return h;
}

void BM_ValueSeries(benchmark::State &state)
{
    const LargeHistory &h = history();
    for (auto _ : state) {
        ValueSeries s = compute_value_series(h.holdings, h.prices);
        benchmark::DoNotOptimize(s.value.data());
    }
}
BENCHMARK(BM_ValueSeries)->Unit(benchmark::kMillisecond);

// What the performance chart computes with its individual lines shown.
void BM_ValueSeriesPerHolding(benchmark::State &state)
{
    const LargeHistory &h = history();
    for (auto _ : state) {
        ValueSeries s = compute_value_series(h.holdings, h.prices, {true, true});
        benchmark::DoNotOptimize(s.holding_values.data());
    }
}
BENCHMARK(BM_ValueSeriesPerHolding)->Unit(benchmark::kMillisecond);

// What the benchmark comparison computes after its download.
void BM_ValueSeriesAndReturns(benchmark::State &state)
{
    const LargeHistory &h = history();
    for (auto _ : state) {
        const ValueSeries s = compute_value_series(h.holdings, h.prices);
        QVector<double> twr = time_weighted_return_pct(s);
        auto mwr = money_weighted_annual_rate(s);
        benchmark::DoNotOptimize(twr.data());
        benchmark::DoNotOptimize(mwr);
    }
}
BENCHMARK(BM_ValueSeriesAndReturns)->Unit(benchmark::kMillisecond);

} // namespace
