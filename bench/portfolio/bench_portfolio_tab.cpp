// The Portfolio tab: refilling the table of 1,000 holdings with 20 purchases each, and
// the price refresh of 50 distinct tickers against the loopback fake at 100 ms per
// request (in the portfolio's currency, and in five currencies with their exchange
// pairs), beside one request of one ticker. The refresh's parallelism is the client's
// (`parallel_requests`): each refresh runs at the client's own bound and at 50.

#include <benchmark/benchmark.h>

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "core/app_context.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "portfolio/prices/shared_portfolio.h"

#include "common/sample_portfolio.h"

using namespace kelvora;

namespace {

// Counts message boxes instead of showing them; a benchmark that needs one has failed.
class CountingPrompts final : public Prompts
{
public:
    std::atomic<int> shown{0};
    void information(QWidget *, const QString &, const QString &) override { ++shown; }
    void warning(QWidget *, const QString &, const QString &) override { ++shown; }
    void critical(QWidget *, const QString &, const QString &) override { ++shown; }
    PromptButton question(QWidget *, const QString &, const QString &, PromptButtons,
                          PromptButton) override
    {
        ++shown;
        return prompt_button::No;
    }
    QString open_file_name(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString save_file_name(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }
};

const QDate TODAY(2024, 6, 14);

AppContext context(std::shared_ptr<MarketDataClient> market, std::shared_ptr<CountingPrompts> prompts)
{
    AppContext ctx;
    ctx.clock = std::make_shared<FixedClock>(QDateTime(TODAY, QTime(10, 0)));
    ctx.prompts = std::move(prompts);
    ctx.market = std::move(market);
    return ctx;
}

void BM_PopulateTable(benchmark::State &state)
{
    QTemporaryDir dir;
    PortfolioManager store(dir.filePath(QStringLiteral("portfolio.json")));
    auto prompts = std::make_shared<CountingPrompts>();
    PortfolioWidget w(&store, {}, context(nullptr, prompts));
    QMap<QString, double> prices;
    bench::add_sample_holdings(store, 1000, 20);
    for (int i = 0; i < 1000; ++i) {
        if (i % 10)  // one in ten without a price
            prices.insert(bench::sample_ticker(i), 2.5 + i % 13);
    }
    w.document->set_prices(prices);
    w.resize(1400, 800);
    w.show();
    w.document->mark_store_changed();  // the tab redraws its table
    for (auto _ : state) {
        w.document->mark_store_changed();
        benchmark::DoNotOptimize(w.table->rowCount());
    }
}
BENCHMARK(BM_PopulateTable)->Unit(benchmark::kMillisecond);

FakeMarketServer &slow_fake()
{
    static FakeMarketServer *fake = [] {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        auto *server = new FakeMarketServer;  // lives for the whole run
        server->set_latency(std::chrono::milliseconds(100));
        server->set_today(TODAY);
        if (!server->start())
            std::abort();
        return server;
    }();
    return *fake;
}

std::shared_ptr<YahooClient> slow_client(int parallel_requests)
{
    YahooClientOptions options = YahooClientOptions::with_base(slow_fake().base_url());
    if (parallel_requests > 0)
        options.parallel_requests = parallel_requests;
    return std::make_shared<YahooClient>(options);
}

// 50 distinct tickers: all London (pence, into pounds without a pair), or ten each
// in pence, US dollars, euros, yen and Australian dollars (four pairs).
QStringList tickers(bool five_currencies)
{
    static const char *const suffixes[] = {".L", "", ".DE", ".T", ".AX"};
    QStringList out;
    for (int i = 0; i < 50; ++i)
        out << QStringLiteral("P%1").arg(i) + QLatin1String(five_currencies ? suffixes[i % 5] : ".L");
    return out;
}

void refresh(benchmark::State &state, bool five_currencies)
{
    QTemporaryDir dir;
    PortfolioManager store(dir.filePath(QStringLiteral("portfolio.json")));
    const QStringList symbols = tickers(five_currencies);
    for (int i = 0; i < symbols.size(); ++i)
        store.holdings.insert(bench::sample_holding(i, symbols.at(i), 2));
    auto prompts = std::make_shared<CountingPrompts>();
    auto client = slow_client(static_cast<int>(state.range(0)));
    PortfolioWidget w(&store, {}, context(client, prompts));
    w.btn_refresh->click();  // connections open before timing
    for (auto _ : state) {
        w.btn_refresh->click();
        benchmark::DoNotOptimize(w.current_prices().size());
    }
    if (prompts->shown > 0 || w.current_prices().size() != symbols.size())
        state.SkipWithError("the refresh did not price every ticker");
}

void BM_RefreshPrices50Tickers(benchmark::State &state)
{
    refresh(state, false);
}
BENCHMARK(BM_RefreshPrices50Tickers)
    ->ArgName("parallel")
    ->Arg(0)  // the client's own bound
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RefreshPrices50TickersFiveCurrencies(benchmark::State &state)
{
    refresh(state, true);
}
BENCHMARK(BM_RefreshPrices50TickersFiveCurrencies)
    ->ArgName("parallel")
    ->Arg(0)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The yardstick: one request of one symbol against the same fake.
void BM_OneRequest(benchmark::State &state)
{
    auto client = slow_client(0);
    const DateWindow window = DateWindow::named(QStringLiteral("1mo"));
    client->downloadDaily({QStringLiteral("P0.L")}, window, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(client->downloadDaily({QStringLiteral("P0.L")}, window, true));
}
BENCHMARK(BM_OneRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client alone: the same 50 symbols in one parallel download, bound 50, for what
// the refresh adds to it.
void BM_ClientDownload50(benchmark::State &state)
{
    auto client = slow_client(50);
    const DateWindow window = DateWindow::named(QStringLiteral("1mo"));
    const QStringList list = tickers(false);
    client->downloadDaily(list, window, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(client->downloadDaily(list, window, true));
}
BENCHMARK(BM_ClientDownload50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
