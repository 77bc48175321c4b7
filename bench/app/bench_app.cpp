// Start-up cost of the main window: construction, post_init and the first shown frame,
// with an empty home and with a portfolio of 1,000 holdings of 20 purchases each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QWindow>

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

// Waits, without sleeping, until the shown window can be painted: true once it is
// exposed, false if that has not happened within five seconds. The offscreen platform
// exposes a new window through a queued event, so the events are processed in a loop
// and the flag read after each pass. QTest::qWaitForWindowExposed would do the same,
// but it sleeps 10 ms after each pass before it looks, so every start would be timed
// 10 ms slower than the window really is.
bool wait_until_exposed(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (!handle)
        return false;
    const QDeadlineTimer deadline(5000);
    while (!handle->isExposed()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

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
        if (!wait_until_exposed(w.get())) {
            state.SkipWithError("the window was not exposed within five seconds");
            break;
        }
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
