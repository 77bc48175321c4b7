// downloadDaily against the loopback fake with 100 ms latency on every request: one
// symbol, 36 symbols in parallel (the client's default bound, and one request per
// symbol at once), 36 one after another; and reading a 30-year daily chart answer.

#include <benchmark/benchmark.h>

#include <QDate>

#include <cstdlib>
#include <memory>

#include "fake_market_server.h"
#include "market_generator.h"
#include "marketdata/yahoo_answers.h"
#include "marketdata/yahoo_client.h"

using namespace kelvora;

namespace {

FakeMarketServer &slow_fake()
{
    static FakeMarketServer *fake = [] {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        auto *server = new FakeMarketServer;  // lives for the whole run
        server->set_latency(std::chrono::milliseconds(100));
        server->set_today(QDate(2024, 6, 14));
        if (!server->start())
            std::abort();
        return server;
    }();
    return *fake;
}

QStringList symbols(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("B%1").arg(i);
    return out;
}

void download(benchmark::State &state, int count, bool parallel, int bound)
{
    YahooClientOptions options = YahooClientOptions::with_base(slow_fake().base_url());
    options.parallel_requests = bound;
    YahooClient client(options);
    const QStringList list = symbols(count);
    const DateWindow window = DateWindow::named(QStringLiteral("1mo"));
    client.downloadDaily(list, window, parallel);  // connections open before timing
    for (auto _ : state) {
        const PriceTable table = client.downloadDaily(list, window, parallel);
        if (table.column_count() != count)
            state.SkipWithError("missing columns");
        benchmark::DoNotOptimize(table);
    }
}

void BM_DownloadOneSymbol(benchmark::State &state)
{
    download(state, 1, true, YahooClientOptions().parallel_requests);
}
BENCHMARK(BM_DownloadOneSymbol)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download36Parallel(benchmark::State &state)
{
    download(state, 36, true, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Download36Parallel)
    ->ArgName("bound")
    ->Arg(YahooClientOptions().parallel_requests)
    ->Arg(36)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Download36Sequential(benchmark::State &state)
{
    download(state, 36, false, 1);
}
BENCHMARK(BM_Download36Sequential)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ParseChartAnswer30Years(benchmark::State &state)
{
    const QVector<GeneratedBar> bars =
        MarketGenerator::bars(QStringLiteral("LONG"), {}, QDate(2024, 12, 31), QDate(1995, 1, 2));
    const QByteArray body = MarketGenerator::chart_answer(QStringLiteral("LONG"), bars);
    for (auto _ : state) {
        const auto closes = parse_chart_answer(body);
        benchmark::DoNotOptimize(closes);
    }
    state.counters["bars"] = static_cast<double>(bars.size());
    state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseChartAnswer30Years)->Unit(benchmark::kMillisecond);

} // namespace
