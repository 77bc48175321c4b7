// The Compare workflow of the main window: range presets, the common start date,
// plotting, clearing and exporting.
#include "app/main_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include "core/clock.h"
#include "core/prompts.h"
#include "chart/modern_chart.h"
#include "compare/compare_logic.h"
#include "compare/compare_panel.h"
#include "marketdata/fetch_workers.h"

namespace kelvora {

void MainWindow::_apply_range_preset(int years)
{
    const QDate today = _ctx.clock->today();
    ComparePanel::set_date_quietly(end_date, today);
    ComparePanel::set_date_quietly(start_date, years_before(today, years));
}

void MainWindow::_apply_month_preset(int months)
{
    const QDate today = _ctx.clock->today();
    ComparePanel::set_date_quietly(end_date, today);
    ComparePanel::set_date_quietly(start_date, months_before(today, months));
}

void MainWindow::on_range_changed(int)
{
    const RangeChoice choice = parse_range_item(range_combo->currentText(), AUTO_LABEL);
    dates_row_widget->setVisible(choice.kind == RangeChoice::Custom
                                 || choice.kind == RangeChoice::Auto);
    switch (choice.kind) {
    case RangeChoice::Auto:
        _debounce->start();
        break;
    case RangeChoice::Years:
        _apply_range_preset(choice.count);
        break;
    case RangeChoice::Months:
        _apply_month_preset(choice.count);
        break;
    case RangeChoice::Custom:
    case RangeChoice::Unknown:
        break;
    }
}

void MainWindow::on_manual_date_change()
{
    if (range_combo->currentText() == QLatin1String("Custom"))
        return;
    const QSignalBlocker block(range_combo);
    range_combo->setCurrentText(QStringLiteral("Custom"));
}

void MainWindow::_run_common_start()
{
    const QStringList tickers = _selected_tickers().first;
    if (tickers.isEmpty()) {
        _panel->set_common_label(QStringLiteral("Common start: —"));
        return;
    }
    if (_common_running) {
        _common_rerun = true;
        return;
    }
    const bool use_busy = range_combo->currentText() == AUTO_LABEL;
    if (use_busy) {
        _set_busy(true, QStringLiteral("Finding common start date..."));
        _panel->set_common_label(QStringLiteral("Common start: calculating…"));
    }
    _common_running = true;
    _common_rerun = false;
    _common_busy = use_busy;

    auto *worker = new CommonStartThread(_ctx.market, tickers);
    start_thread = worker;
    _workers.track(worker);
    connect(worker, &CommonStartThread::found, this, &MainWindow::on_common_found);
    connect(worker, &CommonStartThread::failed, this, &MainWindow::on_common_failed);
    connect(worker, &QThread::finished, this, [this, use_busy] { _on_common_finished(use_busy); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void MainWindow::on_common_found(const QDate &date)
{
    const QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (range_combo->currentText() == AUTO_LABEL) {
        ComparePanel::set_date_quietly(start_date, date);
        ComparePanel::set_date_quietly(end_date, _ctx.clock->today());
        _panel->set_common_label(QStringLiteral("Common start: %1 (auto)").arg(text));
    } else {
        _panel->set_common_label(QStringLiteral("Common start: %1").arg(text));
    }
}

void MainWindow::on_common_failed(const QString &message)
{
    _panel->set_common_label(QStringLiteral("Common start: n/a (%1)").arg(message));
}

void MainWindow::_on_common_finished(bool busy_used)
{
    _common_running = false;
    _common_busy = false;
    if (busy_used)
        _set_busy(false);
    if (_common_rerun) {
        _common_rerun = false;
        _debounce->start();
    }
}

void MainWindow::on_clear()
{
    ModernChart *shown = compare_chart();
    shown->clear();
    shown->set_title(QString());
    _update_compare_empty_state();
}

void MainWindow::on_plot()
{
    const QStringList ticked = _selected_tickers().first;
    if (ticked.isEmpty()) {
        _ctx.prompts->warning(this, QStringLiteral("No selection"),
                              QStringLiteral("Please select at least one item."));
        return;
    }
    const QDate start = start_date->date();
    const QDate end = end_date->date();
    if (start > end) {
        _ctx.prompts->warning(this, QStringLiteral("Invalid dates"),
                              QStringLiteral("Start must be before end."));
        return;
    }
    const QString mode = radio_relative->isChecked() ? QStringLiteral("relative")
                                                     : QStringLiteral("absolute");
    const QString benchmark = benchmark_ticker(benchmark_combo->currentText());
    const QStringList request = plot_request(ticked, benchmark);

    _set_busy(true, QStringLiteral("Fetching market data..."));
    _panel->show_fetching();

    _pending_benchmark = benchmark;
    _pending_tickers = ticked;
    _pending_tickers.removeAll(benchmark);

    PriceSource source{_ctx.market, _ctx.paths.cache_dir, _ctx.clock};
    auto *worker = new FetchThread(source, request, start, end, mode);
    fetch_thread = worker;
    _workers.track(worker);
    // Only the latest request, not cancelled, is drawn or reported. Escape can cancel the
    // worker after it sent its result and before that result is taken here; and once a
    // common-start search ends during a download, Plot is usable again, so a newer request
    // can replace this one while it still runs.
    const QPointer<FetchThread> request_worker = worker;
    const auto is_current = [this, request_worker] {
        return request_worker && request_worker == fetch_thread && !request_worker->is_cancelled();
    };
    connect(worker, &FetchThread::finished, this,
            [this, is_current](const PriceTable &table, const QStringList &tickers,
                               const QString &mode) {
                if (is_current())
                    on_data_ready(table, tickers, mode);
            });
    connect(worker, &FetchThread::failed, this, [this, is_current](const QString &message) {
        if (is_current())
            on_fetch_failed(message);
    });
    connect(worker, &FetchThread::progress, this, [this, is_current](const QString &text) {
        if (_busy_dialog && is_current())
            _busy_dialog->setLabelText(text);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void MainWindow::on_fetch_failed(const QString &message)
{
    _set_busy(false);
    _panel->restore_plot_button();
    _ctx.prompts->critical(this, QStringLiteral("Error"), message);
}

void MainWindow::on_data_ready(const PriceTable &table, const QStringList &, const QString &mode)
{
    _set_busy(false);
    _panel->restore_plot_button();

    const QVector<SeriesInput> series = build_compare_series(
        table, _pending_tickers, _pending_benchmark, benchmark_name(benchmark_combo->currentText()),
        mode, [this](const QString &ticker) { return _name_from_ticker(ticker); });

    ModernChart *shown = compare_chart();
    shown->set_title(plot_title(mode));
    shown->set_labels(QStringLiteral("Date"), plot_y_label(mode));
    shown->plot_series(series, mode);
    if (mode == QLatin1String("relative"))
        shown->add_horizontal_line(100.0);
    _update_compare_empty_state();
}

void MainWindow::_export_chart_png()
{
    const QString path = compare_chart()->export_png(_last_export_dir);
    if (!path.isEmpty())
        _last_export_dir = QFileInfo(path).absolutePath();
}

} // namespace kelvora
