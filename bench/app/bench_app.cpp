// Start-up cost of the main window: construction, post_init and the first shown frame,
// with an empty home and with a portfolio of 1,000 holdings of 20 purchases each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/app_context.h"
#include "core/clock.h"
#include "app/main_window.h"
#include "core/qt_prompts.h"
#include "marketdata/market_data_client.h"
#include "portfolio/model/portfolio_manager.h"

#include "common/sample_portfolio.h"

using namespace kelvora;

namespace {

// Answers every request with nothing, at once, so only the window's own work is measured.
class EmptyClient final : public MarketDataClient
{
public:
    PriceTable downloadDaily(const QStringList &, const DateWindow &, bool) override { return {}; }
    std::optional<FundData> fundData(const QString &) override { return std::nullopt; }
};

void first_frame(benchmark::State &state, int holdings, int purchases)
{
    QTemporaryDir home;
    AppContext ctx;
    ctx.paths = AppPaths::for_home(home.path());
    ctx.paths.ensure_directories();
    ctx.clock = std::make_shared<SystemClock>();
    ctx.prompts = std::make_shared<QtPrompts>();
    ctx.market = std::make_shared<EmptyClient>();
    if (holdings > 0 && !bench::write_sample_portfolio(ctx.paths.portfolio_file, holdings, purchases)) {
        state.SkipWithError("the portfolio could not be written");
        return;
    }

    for (auto _ : state) {
        auto w = std::make_unique<MainWindow>(ctx);
        w->post_init();
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            state.SkipWithError("window was not exposed");
        w->repaint();  // the first complete frame, painted synchronously
        benchmark::DoNotOptimize(w->isVisible());
        // Closing the window and taking it down (its store with it) are no part of its
        // start: both happen with the clock stopped.
        state.PauseTiming();
        w->close();
        w.reset();
        state.ResumeTiming();
    }
}

void BM_MainWindowConstructPostInitFirstFrame(benchmark::State &state)
{
    first_frame(state, 0, 0);
}
BENCHMARK(BM_MainWindowConstructPostInitFirstFrame)->Unit(benchmark::kMillisecond);

void BM_MainWindowFirstFrame1000Holdings20Purchases(benchmark::State &state)
{
    first_frame(state, 1000, 20);
}
BENCHMARK(BM_MainWindowFirstFrame1000Holdings20Purchases)->Unit(benchmark::kMillisecond);

} // namespace
