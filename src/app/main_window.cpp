#include "app/main_window.h"

#include <QScreen>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/theme.h"
#include "core/plain_text.h"
#include "core/background_call.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/resources.h"
#include "chart/modern_chart.h"
#include "chart/plot_canvas.h"
#include "compare/compare_logic.h"
#include "core/empty_state.h"
#include "core/steady_button.h"
#include "dashboard/dashboard_widget.h"
#include "marketdata/fetch_workers.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "portfolio/prices/shared_portfolio.h"

namespace kelvora {

namespace {

const char *const TAB_STYLE =
    "QTabWidget::pane { border: 1px solid #505052; border-radius: 8px; background: #1e1e1e; }"
    "QTabBar::tab { background: #2a2a2b; color: #a0a0a3; padding: 8px 12px; margin-right: 2px;"
    " border-top-left-radius: 8px; border-top-right-radius: 8px; font-size: 13px;"
    " min-width: 70px; }"
    "QTabBar::tab:selected { background: #3a3a3b; color: #f0f0f1; font-weight: bold; }"
    "QTabBar::tab:hover:!selected { background: #353535; color: #ccc; }";

} // namespace

namespace {
const QSize MINIMUM_SIZE(900, 600);
const QSize DEFAULT_SIZE(1120, 720);
} // namespace

MainWindow::MainWindow(AppContext context)
    : QMainWindow(nullptr), AUTO_LABEL(QStringLiteral("Common start → Today (auto)")),
      _ctx(std::move(context))
{
    // 1. title, icon, minimum size
    setWindowTitle(QStringLiteral("Kelvora"));
    const QIcon icon(resource_path(QStringLiteral("Logo_Kelvora.png")));
    if (!icon.isNull())
        setWindowIcon(icon);
    // Small enough for a 1024×640 screen; the first size is the usual one, cut to the
    // screen's free area (a 2× display has half the room).
    setMinimumSize(MINIMUM_SIZE);
    resize(first_window_size(DEFAULT_SIZE, MINIMUM_SIZE, available_screen_size(this)));

    // 2. catalogue and folders
    last_csv_path = QFileInfo::exists(_ctx.paths.default_csv) ? _ctx.paths.default_csv : QString();
    _default_dir = _ctx.paths.documents_or_home();
    _last_csv_dir = _default_dir;
    _last_export_dir = _default_dir;

    // 3. chart
    chart = new ModernChart(_ctx.prompts);
    // The chart's menu export and Ctrl+E share one last-used folder.
    connect(chart, &ModernChart::export_requested, this, &MainWindow::_export_chart_png);
    // Over the empty plot until something is ticked or drawn.
    compare_empty_state = new EmptyState(QStringLiteral(
        "Tick instruments in the tree on the left, then Plot to compare them."));
    EmptyState::center_over(compare_empty_state, chart->plot_widget);

    // 4. menus, theme and shortcuts before any Compare control exists
    _build_menubar();
    _apply_dark_theme();
    _setup_shortcuts();

    // 5-6. the Compare tab: left panel, then the chart taking the remaining width
    QWidget *left_panel = _build_left_panel();
    auto *compare_tab = new QWidget;
    auto *compare_layout = new QHBoxLayout(compare_tab);
    compare_layout->setContentsMargins(5, 5, 5, 10);
    compare_layout->addWidget(left_panel, 0);
    compare_layout->addWidget(chart, 1);

    // 7. the one portfolio store, read once here, and the Dashboard tab, built without a
    // parent: under the styled window it would meet the style sheet again when it moves
    // into the tab widget below. The Portfolio tab is built when it is first shown.
    portfolio_manager = std::make_unique<PortfolioManager>(_ctx.paths.portfolio_file, _ctx.clock);
    // The prices kept from an earlier run show on every view until the first refresh.
    shared_portfolio = std::make_unique<SharedPortfolio>(
        portfolio_manager.get(), _ctx.market, _ctx.clock, KeptPrices::file_in(_ctx.paths.cache_dir));
    dashboard_widget = new DashboardWidget(shared_portfolio.get());
    _portfolio_page = new QWidget;
    auto *portfolio_layout = new QVBoxLayout(_portfolio_page);
    portfolio_layout->setContentsMargins(0, 0, 0, 0);

    // 8. tabs; connected after they are added, so opening runs no tab handler
    // The tab widget hangs under the window before the tabs go in: moving a finished
    // tree under the styled window re-matches the style sheet against every widget in
    // it, so each tab is moved once, not once into the tabs and again with them.
    tab_widget = new QTabWidget;
    tab_widget->setStyleSheet(QString::fromLatin1(TAB_STYLE));
    setCentralWidget(tab_widget);
    tab_widget->addTab(dashboard_widget, QStringLiteral("Dashboard"));
    // The Compare tab joins its page when it is first shown (see _on_tab_changed).
    _compare_detached.reset(compare_tab);
    _compare_page = new QWidget;
    auto *compare_page_layout = new QVBoxLayout(_compare_page);
    compare_page_layout->setContentsMargins(0, 0, 0, 0);
    tab_widget->addTab(_compare_page, QStringLiteral("Compare"));
    tab_widget->addTab(_portfolio_page, QStringLiteral("Portfolio"));
    connect(tab_widget, &QTabWidget::currentChanged, this, &MainWindow::_on_tab_changed);
    // The Dashboard's first steps are the Portfolio tab's own actions.
    connect(dashboard_widget, &DashboardWidget::add_holding_requested, this, [this] {
        tab_widget->setCurrentWidget(_portfolio_page);  // builds the tab
        portfolio_tab()->action(PortfolioWidget::Command::AddHolding)->trigger();
    });
    connect(dashboard_widget, &DashboardWidget::import_requested, this, [this] {
        tab_widget->setCurrentWidget(_portfolio_page);  // builds the tab
        portfolio_tab()->action(PortfolioWidget::Command::Import)->trigger();
    });

    // 9. workers and the common-start debounce
    _debounce = new QTimer(this);
    _debounce->setSingleShot(true);
    _debounce->setInterval(400);
    connect(_debounce, &QTimer::timeout, this, &MainWindow::_run_common_start);
    _common_running = false;
    _common_rerun = false;

    // 10. ticking in the tree
    connect(tree, &QTreeWidget::itemChanged, this, &MainWindow::on_tree_item_changed);

    // 11. console lines also show in the status bar; any thread may write one, so the
    // line reaches the window through the event loop
    QPointer<MainWindow> self(this);
    _sink_before = set_console_sink({});
    set_console_sink([self, before = _sink_before](const QString &line) {
        if (before)
            before(line);
        else
            console_line_to_standard_error(line);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, line] {
                if (self)
                    self->_show_console_line(line);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::_show_console_line(const QString &line)
{
    console_messages.append(line);
    while (console_messages.size() > 100)
        console_messages.removeFirst();
    if (!lbl_console) {
        lbl_console = new QLabel;
        lbl_console->setTextFormat(Qt::PlainText);
        lbl_console->setStyleSheet(QStringLiteral("color: #f0f0f1;"));
        statusBar()->addWidget(lbl_console, 1);
        // The bar is made with the first line, after the window is on screen: a child
        // made then stays hidden until it is shown.
        statusBar()->show();
    }
    lbl_console->setText(line);
    lbl_console->setToolTip(plain_tooltip(QStringLiteral("Messages:\n") + console_messages.join(QLatin1Char('\n'))));
}

void MainWindow::set_common_start_debounce(std::chrono::milliseconds wait)
{
    _debounce->setInterval(wait);
}

MainWindow::~MainWindow()
{
    set_console_sink(std::move(_sink_before));
    _abandon_workers();
}

QWidget *MainWindow::_build_left_panel()
{
    auto *panel = new QWidget;
    panel->setFixedWidth(380);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    // 1. filter box
    search_box = new QLineEdit;
    search_box->setObjectName(QStringLiteral("searchBox"));
    search_box->setPlaceholderText(QStringLiteral("🔍 Filter instruments..."));
    search_box->setClearButtonEnabled(true);
    connect(search_box, &QLineEdit::textChanged, this, &MainWindow::_filter_tree);
    layout->addWidget(search_box);

    // 2. the instrument tree and the common-start label
    auto *choose_box = new QGroupBox(QStringLiteral("Choose items (check to select)"));
    auto *choose_layout = new QVBoxLayout(choose_box);
    tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setAnimated(true);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    choose_layout->addWidget(tree, 1);
    lbl_common = new QLabel;
    lbl_common->setTextFormat(Qt::PlainText);
    lbl_common->setStyleSheet(QStringLiteral("color: #f0f0f1;"));
    lbl_common->setWordWrap(true);
    _set_common_label(QStringLiteral("Common start: —"));
    choose_layout->addWidget(lbl_common);
    // The tree takes the panel's spare height.
    layout->addWidget(choose_box, 1);

    // 3. date range
    auto *range_box = new QGroupBox(QStringLiteral("Date range"));
    auto *range_layout = new QVBoxLayout(range_box);
    range_layout->setContentsMargins(8, range_layout->contentsMargins().top(), 8,
                                     range_layout->contentsMargins().bottom());
    auto *range_row = new QHBoxLayout;
    range_row->addWidget(new QLabel(QStringLiteral("Range:")));
    range_combo = new QComboBox;
    range_combo->addItems({AUTO_LABEL, QStringLiteral("Custom"), QStringLiteral("1M"),
                           QStringLiteral("3M"), QStringLiteral("6M"), QStringLiteral("1Y"),
                           QStringLiteral("2Y"), QStringLiteral("5Y"), QStringLiteral("10Y"),
                           QStringLiteral("20Y"), QStringLiteral("25Y"), QStringLiteral("30Y")});
    range_combo->setCurrentIndex(0);
    connect(range_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::on_range_changed);
    range_row->addWidget(range_combo, 1);
    range_layout->addLayout(range_row);

    dates_row_widget = new QWidget;
    auto *dates_row = new QHBoxLayout(dates_row_widget);
    dates_row->setContentsMargins(0, 0, 0, 0);
    start_date = new QDateEdit;
    end_date = new QDateEdit;
    const QDate today = _ctx.clock->today();
    for (QDateEdit *edit : {start_date, end_date}) {
        edit->setCalendarPopup(true);
        edit->setMinimumWidth(115);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Never narrower than the date in the font in use: the named fonts are often
        // missing and their stand-ins run wider. Slimmer side padding than other fields
        // lets both dates share one row of the fixed-width panel.
        edit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        edit->setStyleSheet(QStringLiteral("QDateEdit { padding-left: 6px; padding-right: 2px; }"));
    }
    end_date->setDate(today);
    start_date->setDate(years_before(today, 10));
    connect(start_date, &QDateEdit::dateChanged, this, &MainWindow::on_manual_date_change);
    connect(end_date, &QDateEdit::dateChanged, this, &MainWindow::on_manual_date_change);
    dates_row->addWidget(new QLabel(QStringLiteral("Start:")));
    dates_row->addWidget(start_date);
    dates_row->addSpacing(10);
    dates_row->addWidget(new QLabel(QStringLiteral("End:")));
    dates_row->addWidget(end_date);
    range_layout->addWidget(dates_row_widget);
    layout->addWidget(range_box);

    // 4. plot mode and benchmark
    auto *mode_box = new QGroupBox(QStringLiteral("Plot mode"));
    auto *mode_layout = new QVBoxLayout(mode_box);
    auto *radio_row = new QHBoxLayout;
    radio_relative = new QRadioButton(QStringLiteral("Relative (rebase to 100)"));
    radio_absolute = new QRadioButton(QStringLiteral("Absolute"));
    radio_relative->setChecked(true);  // siblings in one layout are auto-exclusive
    radio_row->addWidget(radio_relative);
    radio_row->addWidget(radio_absolute);
    mode_layout->addLayout(radio_row);
    auto *bench_row = new QHBoxLayout;
    bench_row->addWidget(new QLabel(QStringLiteral("Benchmark:")));
    benchmark_combo = new QComboBox;
    benchmark_combo->addItems(
        {QStringLiteral("(None)"), QStringLiteral("S&P 500 (^GSPC)"),
         QStringLiteral("NASDAQ 100 (^NDX)"), QStringLiteral("Dow Jones (^DJI)"),
         QStringLiteral("FTSE 100 (^FTSE)"), QStringLiteral("DAX (^GDAXI)"),
         QStringLiteral("Nikkei 225 (^N225)"), QStringLiteral("Gold (GC=F)"),
         QStringLiteral("Bitcoin (BTC-USD)")});
    benchmark_combo->setCurrentIndex(0);
    benchmark_combo->setToolTip(QStringLiteral("Add a benchmark index for comparison"));
    bench_row->addWidget(benchmark_combo, 1);
    mode_layout->addLayout(bench_row);
    layout->addWidget(mode_box);

    // 5. buttons
    auto *buttons = new QHBoxLayout;
    btn_plot = new SteadyButton({QStringLiteral("Plot (Ctrl+P)"), QStringLiteral("Fetching…")});
    btn_clear = new QPushButton(QStringLiteral("Clear (Ctrl+L)"));
    connect(btn_plot, &QPushButton::clicked, this, &MainWindow::on_plot);
    connect(btn_clear, &QPushButton::clicked, this, &MainWindow::on_clear);
    buttons->addWidget(btn_plot);
    buttons->addWidget(btn_clear);
    layout->addLayout(buttons);
    return panel;
}

void MainWindow::_set_common_label(const QString &text)
{
    lbl_common->setText(text);  // plain (see its construction): it may name instruments
    lbl_common->setToolTip(plain_tooltip(text));
}

void MainWindow::_switch_to_auto_range()
{
    if (range_combo->currentText() != AUTO_LABEL) {
        const QSignalBlocker block(range_combo);
        range_combo->setCurrentIndex(range_combo->findText(AUTO_LABEL));
    }
    dates_row_widget->setVisible(true);
}

void MainWindow::post_init()
{
    _load_default_categories();
    _rebuild_tree();
    _update_compare_empty_state();
    _debounce->start();
    _update_portfolio_instruments();
    if (portfolio_manager->holding_count() > 0) {
        _first_dashboard_refresh = new QTimer(this);
        _first_dashboard_refresh->setSingleShot(true);
        _first_dashboard_refresh->setInterval(500);
        connect(_first_dashboard_refresh, &QTimer::timeout, dashboard_widget,
                &DashboardWidget::refresh_if_stale);
        _first_dashboard_refresh->start();
    }
}

void MainWindow::_setup_shortcuts()
{
    auto add = [this](const QKeySequence &key, auto slot) {
        auto *sc = new QShortcut(key, this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, slot);
        return sc;
    };
    add(QKeySequence(QStringLiteral("Ctrl+P")), &MainWindow::on_plot);
    add(QKeySequence(QStringLiteral("Ctrl+L")), &MainWindow::on_clear);
    // Ctrl+E belongs to the File menu's "Export Chart as PNG…" entry, so the key
    // press and the menu share one binding.

    // From the other tabs the filter is out of sight: show the Compare tab first.
    add(QKeySequence(QStringLiteral("Ctrl+F")), [this] {
        tab_widget->setCurrentIndex(1);
        search_box->setFocus(Qt::ShortcutFocusReason);
    });
    add(QKeySequence(Qt::Key_Escape), &MainWindow::_on_escape);
}

void MainWindow::_on_escape()
{
    if (_abandon_busy_work())
        return;
    if (!search_box->text().isEmpty()) {
        search_box->clear();
        return;
    }
    search_box->clearFocus();
}

PortfolioWidget *MainWindow::portfolio_tab()
{
    if (portfolio_widget)
        return portfolio_widget;
    // Built under the page that already hangs in the styled window: the style sheet
    // meets each of its widgets once.
    portfolio_widget = new PortfolioWidget(shared_portfolio.get(), {}, _ctx, _portfolio_page);
    _portfolio_page->layout()->addWidget(portfolio_widget);
    portfolio_widget->show();  // at once, not when the layout's queued show comes round
    _hand_analytics_to_portfolio();
    _update_portfolio_instruments();
    return portfolio_widget;
}

void MainWindow::_on_tab_changed(int index)
{
    if (index == 1 && _compare_detached) {
        _compare_page->layout()->addWidget(_compare_detached.get());
        _compare_detached.release()->show();
    }
    if (index == 2)
        portfolio_tab();
    // Both tabs show the shared portfolio; a visit downloads only when its prices are
    // no longer fresh.
    if (portfolio_manager->holding_count() == 0)
        return;
    if (index == 0)
        dashboard_widget->refresh_if_stale();
    else if (index == 2)
        portfolio_widget->refresh_if_stale();
}

void MainWindow::_update_portfolio_instruments()
{
    if (!portfolio_widget)
        return;  // the tab takes the catalogue when it is built
    InstrumentList instruments;
    for (const auto &category : categories.categories())
        for (const auto &entry : category.entries)
            instruments.push_back(entry);
    portfolio_widget->set_available_instruments(instruments);
}

QList<QWidget *> MainWindow::_collect_ui_controls() const
{
    return {tree,           range_combo,    start_date, end_date,
            radio_relative, radio_absolute, btn_plot,   btn_clear,
            search_box,     benchmark_combo, dates_row_widget};
}

void MainWindow::_set_busy(bool is_busy, const QString &message)
{
    for (QWidget *w : _collect_ui_controls())
        w->setEnabled(!is_busy);
    if (!is_busy) {
        _busy_hold.reset();
        if (_busy_dialog)
            _busy_dialog->hide();
        return;
    }
    if (!_busy_dialog) {
        _busy_dialog = new QProgressDialog(this);
        _busy_dialog->setWindowTitle(QStringLiteral("Kelvora"));
        // Not modal: Qt refuses the window system's close request to a window that a
        // modal dialog blocks, and closing must always end the program. The input hold
        // below keeps every other window from taking input instead.
        _busy_dialog->setWindowModality(Qt::NonModal);
        _busy_dialog->setMinimumDuration(0);
        _busy_dialog->setRange(0, 0);
        _busy_dialog->setCancelButton(nullptr);
        _busy_dialog->setAutoClose(false);
        _busy_dialog->setAutoReset(false);
        // The dialog holds the keyboard while busy: Escape pressed there must reach the
        // window's Escape handling (let go of the download) instead of just hiding the
        // dialog, and closing the dialog does the same.
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), _busy_dialog);
        connect(escape, &QShortcut::activated, this, &MainWindow::_on_escape);
        connect(_busy_dialog, &QProgressDialog::canceled, this, [this] { _abandon_busy_work(); });
    }
    _busy_dialog->setLabelText(message.isEmpty() ? QStringLiteral("Please wait...") : message);
    _busy_dialog->show();
    _busy_dialog->raise();
    _busy_dialog->activateWindow();
    if (!_busy_hold)
        _busy_hold = std::make_unique<InputHold>(_busy_dialog);
}

bool MainWindow::_abandon_busy_work()
{
    bool abandoned = false;
    // A worker already cancelled may still be inside its download, but it reports
    // nothing any more: the next press goes on to the filter box.
    if (fetch_thread && fetch_thread->isRunning() && !fetch_thread->is_cancelled()) {
        fetch_thread->cancel();
        _restore_plot_button();
        abandoned = true;
    }
    // The common-start search cannot be interrupted inside its download: it is cut off
    // from the window (its result is dropped) and left to end on its own.
    if (_common_running && _common_busy && start_thread) {
        _track_worker(start_thread);
        disconnect(start_thread, nullptr, this, nullptr);
        start_thread.clear();
        _common_running = false;
        _common_busy = false;
        _common_rerun = false;
        lbl_common->setText(QStringLiteral("Common start: —"));
        abandoned = true;
    }
    if (abandoned)
        _set_busy(false);
    return abandoned;
}

void MainWindow::_track_worker(QThread *worker)
{
    _workers.removeAll(QPointer<QThread>());  // workers that ended have deleted themselves
    if (worker && !_workers.contains(worker))
        _workers.push_back(worker);
}

void MainWindow::_abandon_workers()
{
    // A worker may be inside a blocking download: it is told to stop, cut off from
    // this window and left to end on its own; it deletes itself when its run ends.
    // That holds for every worker still running, not only the latest of each kind: a
    // price worker cancelled with Escape may still be downloading when a newer one
    // has finished. Cache files are renamed into place only when complete, so ending
    // the process under a running worker leaves nothing that reads as a finished file.
    _track_worker(fetch_thread);
    _track_worker(start_thread);
    for (const QPointer<QThread> &worker : qAsConst(_workers)) {
        if (!worker)
            continue;
        if (auto *fetch = qobject_cast<FetchThread *>(worker.data()))
            fetch->cancel();
        disconnect(worker, nullptr, this, nullptr);
    }
    fetch_thread.clear();
    start_thread.clear();
}

bool MainWindow::has_running_workers() const
{
    for (const QPointer<QThread> &worker : _workers) {
        if (worker && worker->isRunning())
            return true;
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    try {
        _abandon_workers();
    } catch (const std::exception &e) {
        // stopping the workers never keeps the window open
        console_line(QStringLiteral("Could not stop the downloads on closing: ")
                     + QString::fromUtf8(e.what()));
    } catch (...) {
        console_line(QStringLiteral("Could not stop the downloads on closing"));
    }
    _debounce->stop();
    if (_first_dashboard_refresh)
        _first_dashboard_refresh->stop();
    _busy_hold.reset();
    if (_busy_dialog)
        _busy_dialog->hide();
    QMainWindow::closeEvent(event);
}

} // namespace kelvora
