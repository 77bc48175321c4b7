#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/analytics_openers.h"
#include "core/theme.h"
#include "core/busy_state.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/console_status.h"
#include "core/resources.h"
#include "chart/modern_chart.h"
#include "chart/plot_canvas.h"
#include "compare/compare_panel.h"
#include "core/empty_state.h"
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

    // 5. the Compare controls, each change reaching its handler
    _panel = new ComparePanel(AUTO_LABEL, _ctx.clock->today());
    search_box = _panel->search_box;
    tree = _panel->tree;
    lbl_common = _panel->lbl_common;
    range_combo = _panel->range_combo;
    dates_row_widget = _panel->dates_row_widget;
    start_date = _panel->start_date;
    end_date = _panel->end_date;
    radio_relative = _panel->radio_relative;
    radio_absolute = _panel->radio_absolute;
    benchmark_combo = _panel->benchmark_combo;
    btn_plot = _panel->btn_plot;
    btn_clear = _panel->btn_clear;
    connect(search_box, &QLineEdit::textChanged, this, &MainWindow::_filter_tree);
    connect(range_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::on_range_changed);
    connect(start_date, &QDateEdit::dateChanged, this, &MainWindow::on_manual_date_change);
    connect(end_date, &QDateEdit::dateChanged, this, &MainWindow::on_manual_date_change);
    connect(btn_plot, &QPushButton::clicked, this, &MainWindow::on_plot);
    connect(btn_clear, &QPushButton::clicked, this, &MainWindow::on_clear);
    // 6. the Compare tab: the panel, then the chart taking the remaining width
    QWidget *compare_tab = _panel->page_with(chart);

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
    _debounce->setObjectName(QStringLiteral("common_start_debounce"));
    _debounce->setSingleShot(true);
    _debounce->setInterval(400);
    connect(_debounce, &QTimer::timeout, this, &MainWindow::_run_common_start);
    _common_running = false;
    _common_rerun = false;

    // 10. ticking in the tree
    connect(tree, &QTreeWidget::itemChanged, this, &MainWindow::on_tree_item_changed);

    // 11. the busy state: Escape in its dialog is the window's Escape (let go of the
    // download), and closing the dialog lets go of it too
    _busy = new BusyState(this);
    connect(_busy, &BusyState::escape_pressed, this, &MainWindow::_on_escape);
    connect(_busy, &BusyState::closed, this, [this] { _abandon_busy_work(); });

    // 12. console lines also show in the status bar
    console_status = new ConsoleStatus(this);
}

void MainWindow::set_common_start_debounce(std::chrono::milliseconds wait)
{
    _debounce->setInterval(wait);
}

MainWindow::~MainWindow()
{
    _abandon_workers();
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
        _first_dashboard_refresh->setObjectName(QStringLiteral("first_dashboard_refresh"));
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
    portfolio_widget->analytics =
        analytics_openers(_ctx, portfolio_manager.get(), shared_portfolio.get());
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
    return _panel->controls();
}

void MainWindow::_set_busy(bool is_busy, const QString &message)
{
    if (is_busy)
        _busy_dialog = _busy->enter(_collect_ui_controls(), message);
    else
        _busy->leave(_collect_ui_controls());
}

bool MainWindow::_abandon_busy_work()
{
    bool abandoned = false;
    // A worker already cancelled may still be inside its download, but it reports
    // nothing any more: the next press goes on to the filter box.
    if (fetch_thread && fetch_thread->isRunning() && !fetch_thread->is_cancelled()) {
        fetch_thread->cancel();
        _panel->restore_plot_button();
        abandoned = true;
    }
    // The common-start search cannot be interrupted inside its download: it is cut off
    // from the window (its result is dropped) and left to end on its own.
    if (_common_running && _common_busy && start_thread) {
        _workers.track(start_thread);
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

void MainWindow::_abandon_workers()
{
    _workers.track(fetch_thread);
    _workers.track(start_thread);
    _workers.abandon_all(this);
    fetch_thread.clear();
    start_thread.clear();
}

bool MainWindow::has_running_workers() const
{
    return _workers.any_running();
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
    _busy->dismiss();
    QMainWindow::closeEvent(event);
}

} // namespace kelvora
