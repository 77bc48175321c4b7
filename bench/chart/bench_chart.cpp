// Chart speed: plotting many long series, one pointer move, and the PNG render.

#include "chart/modern_chart.h"
#include "chart/plot_canvas.h"

#include "core/prompts.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using namespace kelvora;

constexpr int SERIES = 36;
constexpr int POINTS = 7800;
constexpr double DAY = 86400.0;

QVector<SeriesInput> make_series()
{
    std::mt19937 rng(42);
    std::normal_distribution<double> step(0.0, 0.012);
    QVector<SeriesInput> out;
    for (int s = 0; s < SERIES; ++s) {
        SeriesInput in;
        in.name = QStringLiteral("Series %1").arg(s);
        in.x.resize(POINTS);
        in.y.resize(POINTS);
        double value = 100.0;
        for (int i = 0; i < POINTS; ++i) {
            in.x[i] = 946684800.0 + i * DAY;
            in.y[i] = value;
            value *= std::exp(step(rng));
        }
        in.pct_change = in.y.last() - 100.0;
        in.is_benchmark = s == SERIES - 1;
        out.append(in);
    }
    return out;
}

// Message boxes and dialogs are never shown here.
class SilentPrompts final : public Prompts
{
public:
    QString path;
    void information(QWidget *, const QString &, const QString &) override {}
    void warning(QWidget *, const QString &, const QString &) override {}
    void critical(QWidget *, const QString &, const QString &) override {}
    PromptButton question(QWidget *, const QString &, const QString &, PromptButtons,
                          PromptButton) override
    {
        return prompt_button::No;
    }
    QString open_file_name(QWidget *, const QString &, const QString &, const QString &) override
    {
        return path;
    }
    QString save_file_name(QWidget *, const QString &, const QString &, const QString &) override
    {
        return path;
    }
};

struct ShownChart
{
    std::shared_ptr<SilentPrompts> prompts = std::make_shared<SilentPrompts>();
    ModernChart chart{prompts};
    ShownChart()
    {
        chart.resize(1280, 800);
        chart.show();
        QApplication::processEvents();
    }
    // The benchmark series plotted and painted.
    void plot()
    {
        chart.plot_series(make_series());
        chart.plot_widget->replot(QCustomPlot::rpImmediateRefresh);
        QApplication::processEvents();
    }
};

void BM_PlotAndFirstPaint(benchmark::State &state)
{
    ShownChart shown;
    const QVector<SeriesInput> series = make_series();
    for (auto _ : state) {
        shown.chart.plot_series(series);
        // Shows the new chips and runs the queued replot; then everything is painted once.
        QApplication::processEvents();
        shown.chart.repaint();
        state.PauseTiming();
        // The chips of the previous plot, deleted once control is back in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlotAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PointerMove(benchmark::State &state)
{
    ShownChart shown;
    shown.plot();
    const QRect area = shown.chart.plot_widget->axisRect()->rect();
    int step = 0;
    for (auto _ : state) {
        const QPointF pos(area.left() + 10 + (step * 37) % (area.width() - 20),
                          area.top() + 10 + (step * 23) % (area.height() - 20));
        ++step;
        // The pointer's movement as the canvas receives it from the window.
        QMouseEvent move(QEvent::MouseMove, pos, shown.chart.plot_widget->mapToGlobal(pos.toPoint()),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(shown.chart.plot_widget, &move);
        shown.chart.plot_widget->repaint();
    }
}
BENCHMARK(BM_PointerMove)->Unit(benchmark::kMillisecond);

void BM_ExportRender(benchmark::State &state)
{
    ShownChart shown;
    shown.plot();
    for (auto _ : state) {
        QImage image = shown.chart.plot_widget->render_image(1920);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_ExportRender)->Unit(benchmark::kMillisecond);

// The same render written as a PNG file.
void BM_ExportRenderAndWrite(benchmark::State &state)
{
    ShownChart shown;
    shown.plot();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    for (auto _ : state) {
        QString error;
        if (!shown.chart.plot_widget->render_png(path, 1920, &error))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_ExportRenderAndWrite)->Unit(benchmark::kMillisecond);

// The dashed benchmark line after a deep zoom on the value axis: the dashes are cut only
// where the plot shows the line.
void BM_DashedLineDeepZoom(benchmark::State &state)
{
    ShownChart shown;
    QVector<SeriesInput> one = make_series().mid(SERIES - 1); // the benchmark, dashed
    shown.chart.plot_series(one);
    shown.chart.plot_widget->replot(QCustomPlot::rpImmediateRefresh);
    QCPAxis *y = shown.chart.plot_widget->yAxis;
    const QCPRange fitted = y->range();
    y->setRange(fitted.center() - fitted.size() / 2e5, fitted.center() + fitted.size() / 2e5);
    for (auto _ : state)
        shown.chart.plot_widget->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_DashedLineDeepZoom)->Unit(benchmark::kMillisecond);

} // namespace
