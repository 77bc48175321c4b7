// The CSV import of purchases and the look-ups of their prices.
//
// BM_ImportRows: rows over 50 tickers applied to a fresh store (all rows in one
// save), then their prices looked up from a client that answers at once.
// BM_ImportOneTicker: 200,000 rows of one ticker with their units and price (no
// look-ups) applied to a fresh store and saved: every new purchase id is checked
// against the holding's others, which must stay linear.
// BM_QueuedLookups: 1,000 queued purchases over 20 tickers against the loopback fake
// service answering each request after 100 ms.

#include <QDate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "fake_market_server.h"
#include "marketdata/default_client.h"
#include "portfolio/transfer/portfolio_import.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/purchase_lookups.h"

namespace {

using namespace kelvora;

// Weekday closes of any symbol inside the window, at once.
class InstantClient final : public MarketDataClient
{
public:
    PriceTable downloadDaily(const QStringList &symbols, const DateWindow &window, bool) override
    {
        QVector<QDate> dates;
        for (QDate d = window.start; d <= window.end; d = d.addDays(1)) {
            if (d.dayOfWeek() <= 5)
                dates << d;
        }
        QVector<QVector<double>> columns;
        QStringList currencies;
        for (int s = 0; s < symbols.size(); ++s) {
            QVector<double> closes;
            for (const QDate &d : dates)
                closes << 100.0 + s + d.dayOfYear() / 10.0;
            columns << closes;
            currencies << QStringLiteral("GBP");
        }
        PriceTable table(dates, symbols, columns);
        table.set_currencies(currencies);
        return table;
    }
    std::optional<FundData> fundData(const QString &) override { return std::nullopt; }
};

ImportTable import_rows(int count, int tickers)
{
    ImportTable t{{"Ticker", "Date", "Amount", "Fees", "Broker", "Account Type"}, {}, {}};
    const QDate first(2020, 1, 6);
    for (int i = 0; i < count; ++i) {
        t.rows.append({QStringLiteral("T%1.L").arg(i % tickers),
                       first.addDays(i * 3 % 1500).toString(QStringLiteral("yyyy-MM-dd")),
                       QString::number(100 + i % 900), QStringLiteral("1.5"),
                       QStringLiteral("AJ Bell"), QStringLiteral("ISA")});
    }
    return t;
}

void BM_ImportRows(benchmark::State &state)
{
    const ImportTable table = import_rows(static_cast<int>(state.range(0)), 50);
    auto client = std::make_shared<InstantClient>();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        PortfolioManager store(dir.filePath(QStringLiteral("portfolio.json")));
        state.ResumeTiming();
        // as import_from runs it
        const ImportOutcome out = apply_import(store, table, import_defaults(store, {}));
        store.begin_batch();
        GroupedLookups lookups(client, out.queue, store.currency);
        ImmediateProgress progress;
        run_lookups(store, lookups, out.queue, progress);
        store.end_batch();
        benchmark::DoNotOptimize(out.imported);
    }
}
BENCHMARK(BM_ImportRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportOneTicker(benchmark::State &state)
{
    ImportTable table{{"Ticker", "Date", "Amount", "Fees", "Units", "Price"}, {}, {}};
    const QDate first(2020, 1, 6);
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i)
        table.rows.append({QStringLiteral("VWRL.L"),
                           first.addDays(i % 1500).toString(QStringLiteral("yyyy-MM-dd")),
                           QString::number(100 + i % 900), QStringLiteral("1.5"),
                           QStringLiteral("4"), QStringLiteral("25")});
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        PortfolioManager store(dir.filePath(QStringLiteral("portfolio.json")));
        state.ResumeTiming();
        const ImportOutcome out = apply_import(store, table, import_defaults(store, {}));
        if (!out.saved || out.imported != count)
            state.SkipWithError("the import did not save every row");
        benchmark::DoNotOptimize(out.imported);
    }
}
BENCHMARK(BM_ImportOneTicker)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueuedLookups(benchmark::State &state)
{
    FakeMarketServer fake;
    fake.start();
    fake.set_latency(std::chrono::milliseconds(100));
    setenv("KELVORA_MARKET_DATA_URL", fake.base_url().toUtf8().constData(), 1);
    const std::shared_ptr<MarketDataClient> client = make_default_market_client();

    QTemporaryDir dir;
    PortfolioManager store(dir.filePath(QStringLiteral("portfolio.json")));
    QVector<QueuedLookup> queue;
    const QDate first(2023, 1, 2);
    for (int t = 0; t < 20; ++t) {
        PortfolioHolding h;
        h.id = new_short_id();
        h.ticker = QStringLiteral("Q%1.L").arg(t);
        h.name = h.ticker;
        for (int p = 0; p < 50; ++p) {
            PortfolioTransaction tr;
            tr.id = QStringLiteral("%1").arg(p, 8, 10, QLatin1Char('0'));
            tr.date = first.addDays(p * 7 + t).toString(QStringLiteral("yyyy-MM-dd"));
            tr.amount = 1000;
            tr.fees = 10;
            h.transactions.append(tr);
        }
        store.holdings.insert(h);
    }
    // in queue order as an import of interleaved rows makes it
    for (int p = 0; p < 50; ++p) {
        for (const PortfolioHolding &h : store.holdings) {
            const PortfolioTransaction &tr = h.transactions.at(p);
            queue.append({h.id, tr.id, h.ticker, tr.date, tr.amount, tr.fees});
        }
    }
    store.save();
    for (auto _ : state) {
        GroupedLookups lookups(client, queue, store.currency);
        ImmediateProgress progress;
        benchmark::DoNotOptimize(run_lookups(store, lookups, queue, progress));
    }
    fake.stop();
}
BENCHMARK(BM_QueuedLookups)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
