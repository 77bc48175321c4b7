// The allocation and sector views: redrawing the allocation of 1,000 holdings, and
// the sector fetch of 30 distinct funds against the loopback fake answering each
// request after 100 ms (beside one request alone, the bound it is measured against).

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "analytics/allocation_chart_dialog.h"
#include "analytics/sector_breakdown_dialog.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"
#include "portfolio/model/portfolio_manager.h"

using namespace kelvora;

namespace {

// A store of `count` holdings (nothing saved), each with one purchase, named in
// `names` distinct ways.
std::unique_ptr<PortfolioManager> store_of(const QTemporaryDir &dir, int count, int distinct_tickers,
                                           int names)
{
    auto store = std::make_unique<PortfolioManager>(dir.filePath("portfolio.json"));
    for (int i = 0; i < count; ++i) {
        PortfolioHolding h;
        h.id = QString::number(i);
        h.ticker = QStringLiteral("F%1").arg(i % distinct_tickers);
        h.name = QStringLiteral("Holding %1").arg(i % names);
        h.broker = QStringLiteral("Broker %1").arg(i % 7);
        h.account_type = QStringLiteral("ISA");
        h.transactions.push_back({QStringLiteral("t%1").arg(i), QStringLiteral("2024-01-02"),
                                  1000.0 + i, 5.0, 10.0 + i % 13, 0.0});
        store->holdings.insert(std::move(h));
    }
    return store;
}

QMap<QString, double> prices_of(int distinct_tickers)
{
    QMap<QString, double> prices;
    for (int i = 0; i < distinct_tickers; ++i)
        prices.insert(QStringLiteral("F%1").arg(i), 50.0 + i);
    return prices;
}

// 1,000 holdings by holding name, in `groups` distinct names (one wedge each), with
// the pie or (pie = 0) the text table: one redraw per iteration, run by the dialog
// itself as the measure combo flips (the same groups, new values).
void BM_AllocationUpdateChart1000Holdings(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto store = store_of(dir, 1000, 1000, static_cast<int>(state.range(0)));
    AllocationChartDialog dialog(store.get(), prices_of(1000), nullptr,
                                 state.range(1) ? PieFacility::Drawn : PieFacility::Absent);
    int index = 0;
    for (auto _ : state) {
        index = 1 - index;
        dialog.value_combo->setCurrentIndex(index);
    }
}
BENCHMARK(BM_AllocationUpdateChart1000Holdings)
    ->ArgNames({"groups", "pie"})
    ->Args({7, 1})
    ->Args({50, 1})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);

// 1,000 holdings of 1,000 distinct names, the pie redrawn for each change of a combo:
// measure = 1 flips between current value and amount invested (same groups, new
// values), measure = 0 between holding and broker (1,000 wedges, then 7).
void BM_AllocationSwitch1000Holdings(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto store = store_of(dir, 1000, 1000, 1000);
    AllocationChartDialog dialog(store.get(), prices_of(1000), nullptr, PieFacility::Drawn);
    QComboBox *combo = state.range(0) ? dialog.value_combo : dialog.view_combo;
    int index = 0;
    for (auto _ : state) {
        index = 1 - index;
        combo->setCurrentIndex(index);  // runs _update_chart
    }
}
BENCHMARK(BM_AllocationSwitch1000Holdings)->ArgName("measure")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

QByteArray fund_answer()
{
    return R"({"quoteSummary":{"result":[{"topHoldings":{"cashPosition":0.01,"stockPosition":0.99,
        "holdings":[{"symbol":"AAPL","holdingName":"Apple Inc","holdingPercent":0.09}],
        "sectorWeightings":[{"technology":0.5},{"healthcare":0.3},{"energy":0.2}]}}],"error":null}})";
}

FakeMarketServer &slow_fake()
{
    static FakeMarketServer *fake = [] {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        auto *server = new FakeMarketServer;  // lives for the whole run
        server->set_latency(std::chrono::milliseconds(100));
        for (int i = 0; i < 30; ++i)
            server->set_quote_summary_answer(QStringLiteral("F%1").arg(i), 200, fund_answer());
        if (!server->start())
            std::abort();
        return server;
    }();
    return *fake;
}

std::shared_ptr<YahooClient> slow_client()
{
    auto client = std::make_shared<YahooClient>(YahooClientOptions::with_base(slow_fake().base_url()));
    client->fundData(QStringLiteral("F0"));  // the session's cookie and crumb before timing
    return client;
}

void BM_OneFundRequest(benchmark::State &state)
{
    const auto client = slow_client();
    for (auto _ : state)
        benchmark::DoNotOptimize(client->fundData(QStringLiteral("F1")));
}
BENCHMARK(BM_OneFundRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole Fetch of the dialog: 30 holdings of 30 distinct funds.
void BM_SectorFetch30Funds(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto store = store_of(dir, 30, 30, 30);
    AppContext context;
    context.market = slow_client();
    SectorBreakdownDialog dialog(store.get(), prices_of(30), context, nullptr);
    dialog.fetch_button->click();  // connections open before timing
    const QTableWidget *table = dialog.holdings_table;
    for (auto _ : state) {
        dialog.fetch_button->click();
        const int last = table->rowCount() - 1;
        if (last != 29 || !table->item(last, 2)
            || table->item(last, 2)->text() != QStringLiteral("\u2713 Data"))
            state.SkipWithError("missing fund data");
    }
}
BENCHMARK(BM_SectorFetch30Funds)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
