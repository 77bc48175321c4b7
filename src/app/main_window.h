#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include <utility>

#include "core/app_context.h"
#include "catalogue/category_map.h"
#include "marketdata/price_table.h"
#include "marketdata/worker_set.h"
#include "app/commodity_actions.h"  // the File menu runs CommodityActions::modify

class QCloseEvent;
class QComboBox;
class QDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kelvora {

class BusyState;
class CommonStartThread;
class ComparePanel;
class ConsoleStatus;
class DashboardWidget;
class EmptyState;
class FetchThread;
class ModernChart;
class PortfolioManager;
class PortfolioWidget;
class SharedPortfolio;

// The one top-level window: Dashboard, Compare and Portfolio tabs, the Compare
// workflow behind the Compare controls, the catalogue and its file, the busy state,
// the shortcuts and closing. It owns the catalogue, the Compare workers and the one
// portfolio store, which it shares with the Dashboard and the Portfolio tab. The Compare
// controls are laid out by a ComparePanel; the fields below name them.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(AppContext context);
    ~MainWindow() override;

    void post_init();
    // How long the common-start search waits after the last change to the ticked
    // tickers: 400 ms unless set (tests shorten it).
    void set_common_start_debounce(std::chrono::milliseconds wait);

    const AppContext &context() const { return _ctx; }
    // The Portfolio tab, built on the first call (showing the tab makes that call).
    PortfolioWidget *portfolio_tab();
    // True while any worker this window started is still inside its run.
    bool has_running_workers() const;
    // The busy dialog, null until the busy state is first entered.
    QProgressDialog *busy_dialog() const { return _busy_dialog; }

    // --- fields, in construction order
    CategoryMap categories;
    QString last_csv_path;
    const QString AUTO_LABEL;

    ModernChart *chart = nullptr;
    EmptyState *compare_empty_state = nullptr;  // over the chart while nothing is ticked or drawn
    QLineEdit *search_box = nullptr;
    QTreeWidget *tree = nullptr;
    QLabel *lbl_common = nullptr;
    QComboBox *range_combo = nullptr;
    QWidget *dates_row_widget = nullptr;
    QDateEdit *start_date = nullptr;
    QDateEdit *end_date = nullptr;
    QRadioButton *radio_relative = nullptr;
    QRadioButton *radio_absolute = nullptr;
    QComboBox *benchmark_combo = nullptr;
    QPushButton *btn_plot = nullptr;
    QPushButton *btn_clear = nullptr;

    std::unique_ptr<PortfolioManager> portfolio_manager;
    // The one portfolio with its prices that the Dashboard, the Portfolio tab and the
    // analytics dialogs read; one refresh serves them all.
    std::unique_ptr<SharedPortfolio> shared_portfolio;
    DashboardWidget *dashboard_widget = nullptr;
    // The Portfolio tab, null until it is first shown or asked for (portfolio_tab).
    PortfolioWidget *portfolio_widget = nullptr;
    QTabWidget *tab_widget = nullptr;

    QPointer<FetchThread> fetch_thread;
    QPointer<CommonStartThread> start_thread;
    // The console lines written while the window is open, in its status bar.
    ConsoleStatus *console_status = nullptr;

    // Runs a help dialog; empty means the dialog's own modal exec(). Tests answer the
    // dialog directly.
    std::function<int(QDialog &)> run_help_dialog;

    // --- the instrument tree
    void on_tree_item_changed(QTreeWidgetItem *item, int column);

    // --- catalogue file actions (File menu)
    void on_load_csv();
    void on_export_csv();
    void on_save_as_default();
    void on_restore_builtin();

    // --- Compare workflow
    void on_range_changed(int index);
    void on_manual_date_change();
    void on_common_found(const QDate &date);
    void on_common_failed(const QString &message);
    void on_clear();
    void on_plot();
    void on_fetch_failed(const QString &message);
    void on_data_ready(const PriceTable &table, const QStringList &tickers, const QString &mode);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The catalogue editor works on the window's catalogue and its file.
    friend struct CommodityActions;

    // --- start-up and window operations
    void _setup_shortcuts();
    void _on_escape();
    void _on_tab_changed(int index);
    void _update_portfolio_instruments();
    QList<QWidget *> _collect_ui_controls() const;
    void _set_busy(bool is_busy, const QString &message = QString());
    // Shows the Compare tab's empty state while nothing is ticked and nothing drawn.
    void _update_compare_empty_state();

    // --- theme and menus
    void _build_menubar();
    void _apply_dark_theme();
    // Settings › "Currency…": the display currency, then the Portfolio tab and the
    // Dashboard refilled with its symbol.
    void _show_currency_settings();
    // The Help entries: a new guide or glossary each time, run to its end, and the
    // about box.
    void _show_user_guide();
    void _show_dictionary();
    void _show_about();

    // --- catalogue and tree
    void _load_default_categories();
    void _rebuild_tree();
    void _filter_tree(const QString &text);
    static CategoryMap _deepcopy_categories(const CategoryMap &catalogue);
    // (success, "OK" or why the file was refused); on success replaces `categories`.
    std::pair<bool, QString> _load_categories_from_csv(const QString &path);
    bool _export_categories_to_csv(const QString &path, QString *error = nullptr) const;
    bool _save_categories_to_csv(const QString &path, QString *error = nullptr) const;
    QVector<CategoryRow> _categories_to_rowdicts() const;
    static CategoryMap _rows_to_categories(const QVector<CategoryRow> &rows);
    // After each replacement of the catalogue: tree, common-start label, auto range, debounce.
    void _refresh_catalogue();
    // The ticked instruments the filter shows: (tickers, display names), in tree order.
    std::pair<QStringList, QStringList> _selected_tickers() const;
    QString _name_from_ticker(const QString &ticker) const;

    // --- Compare workflow
    void _apply_range_preset(int years);
    void _apply_month_preset(int months);
    void _run_common_start();
    void _on_common_finished(bool busy_used);
    void _export_chart_png();
    // Escape or closing the busy dialog: lets go of the workers the busy dialog waits
    // for and leaves the busy state. False when it waited for none.
    bool _abandon_busy_work();
    // Cancels and lets go of the running workers without waiting for a download.
    void _abandon_workers();

    QString _default_dir;
    QString _last_csv_dir;
    QString _last_export_dir;
    ComparePanel *_panel = nullptr;  // lays out the Compare controls named above
    QTimer *_debounce = nullptr;
    bool _common_running = false;
    bool _common_rerun = false;
    bool _common_busy = false;  // the running common-start search holds the busy state
    QProgressDialog *_busy_dialog = nullptr;
    // Single-shot, 500 ms: the first refresh of the shared portfolio (from the
    // Dashboard), started by post_init only when the portfolio holds a holding (null
    // otherwise).
    QTimer *_first_dashboard_refresh = nullptr;
    QString _pending_benchmark;
    QStringList _pending_tickers;

    // Disables the controls, shows the busy dialog and holds other input while busy.
    BusyState *_busy = nullptr;
    // The Portfolio tab's page; the tab is built into it.
    QWidget *_portfolio_page = nullptr;
    // The Compare tab's page, and the tab's controls and chart until the tab is first
    // shown (built at once: the catalogue and the common-start search run on them).
    QWidget *_compare_page = nullptr;
    std::unique_ptr<QWidget> _compare_detached;

    AppContext _ctx;
    WorkerSet _workers;
};

} // namespace kelvora
