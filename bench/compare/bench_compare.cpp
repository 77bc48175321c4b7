// Compare tab speed: Plot pressed for ten ticked instruments of ten years each, whose
// prices are already in the memory cache, until the chart is drawn and painted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <random>

#include "core/app_context.h"
#include "core/clock.h"
#include "app/main_window.h"
#include "core/prompts.h"
#include "chart/modern_chart.h"
#include "marketdata/fetch_workers.h"
#include "marketdata/market_data_client.h"

using namespace kelvora;

namespace {

constexpr int INSTRUMENTS = 10;
constexpr int YEARS = 10;
const QDate TODAY(2026, 12, 18);

// Answers every request at once with a random walk per symbol on every weekday of the
// window (the whole history: 30 years).
class WalkClient final : public MarketDataClient
{
public:
    PriceTable downloadDaily(const QStringList &symbols, const DateWindow &window, bool) override
    {
        const QDate from = window.period.isEmpty() ? window.start : TODAY.addYears(-30);
        const QDate to = window.end.isValid() ? window.end : TODAY;
        QVector<QDate> dates;
        for (QDate d = from; d <= to; d = d.addDays(1)) {
            if (d.dayOfWeek() <= 5)
                dates.push_back(d);
        }
        QVector<QVector<double>> columns;
        std::mt19937 rng(7);
        std::normal_distribution<double> step(0.0, 0.012);
        for (int s = 0; s < symbols.size(); ++s) {
            QVector<double> column(dates.size());
            double value = 50.0 + s;
            for (double &v : column) {
                v = value;
                value *= std::exp(step(rng));
            }
            columns.push_back(std::move(column));
        }
        return PriceTable(std::move(dates), symbols, std::move(columns));
    }
    std::optional<FundData> fundData(const QString &) override { return std::nullopt; }
};

// Nothing is ever asked here; a prompt would only mean the run went wrong.
class SilentPrompts final : public Prompts
{
public:
    int shown = 0;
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
        ++shown;
        return {};
    }
    QString save_file_name(QWidget *, const QString &, const QString &, const QString &) override
    {
        ++shown;
        return {};
    }
};

// Runs the event loop until the price worker has delivered and is gone.
void wait_for_plot(MainWindow &w)
{
    while (w.fetch_thread) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_PlotTenCachedInstruments(benchmark::State &state)
{
    QTemporaryDir home;
    AppContext ctx;
    ctx.paths = AppPaths::for_home(home.path());
    ctx.paths.ensure_directories();
    ctx.clock = std::make_shared<FixedClock>(QDateTime(TODAY, QTime(10, 0)));
    auto prompts = std::make_shared<SilentPrompts>();
    ctx.prompts = prompts;
    ctx.market = std::make_shared<WalkClient>();

    MainWindow w(ctx);
    w.post_init();
    w.resize(1600, 1000);
    w.show();
    w.tab_widget->setCurrentIndex(1);

    // the first ten instruments of the tree, ticked as a user does
    int ticked = 0;
    for (int i = 0; i < w.tree->topLevelItemCount() && ticked < INSTRUMENTS; ++i) {
        QTreeWidgetItem *category = w.tree->topLevelItem(i);
        for (int j = 0; j < category->childCount() && ticked < INSTRUMENTS; ++j, ++ticked)
            category->child(j)->setCheckState(0, Qt::Checked);
    }
    // the common-start search those ticks start
    const QTimer *debounce = w.findChild<QTimer *>(QStringLiteral("common_start_debounce"));
    while (debounce->isActive() || w.start_thread) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    w.range_combo->setCurrentText(QStringLiteral("%1Y").arg(YEARS));

    // the first Plot fills the memory cache
    w.on_plot();
    wait_for_plot(w);
    if (w.chart->series_data().size() != INSTRUMENTS || prompts->shown != 0) {
        state.SkipWithError("the first plot did not draw the ten instruments");
        return;
    }

    for (auto _ : state) {
        w.on_plot();
        wait_for_plot(w);
        QApplication::processEvents();  // shows the new chips, runs the queued replot
        w.chart->repaint();
        state.PauseTiming();
        if (w.chart->series_data().size() != INSTRUMENTS) {
            state.SkipWithError("a plot did not draw the ten instruments");
            break;
        }
        // the chips of the previous plot, deleted once control is back in the event loop
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["points"] = double(w.chart->series_data().at(0).x.size()) * INSTRUMENTS;
}
BENCHMARK(BM_PlotTenCachedInstruments)->Unit(benchmark::kMillisecond);

} // namespace
