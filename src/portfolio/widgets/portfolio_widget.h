#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

#include "core/app_context.h"
#include "portfolio/model/kept_prices.h"
#include "portfolio/widgets/portfolio_dialogs.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace kelvora {

class EmptyState;
class PortfolioManager;
class SharedPortfolio;
struct PortfolioHolding;

// The analytics dialogs the tab opens. They live above this subsystem, so the window
// that builds the tab hands them in; one left empty shows an information box naming
// the dialog instead. Each runs its dialog modally with `parent` as its parent.
struct AnalyticsOpeners
{
    // The holdings to chart, in row order (every holding for "Chart All").
    std::function<void(QWidget *parent, const QVector<const PortfolioHolding *> &holdings)>
        performance_chart;
    std::function<void(QWidget *parent)> benchmark_comparison;
    // With the tab's current prices.
    std::function<void(QWidget *parent, const QMap<QString, double> &prices)> allocation_chart;
    std::function<void(QWidget *parent, const QMap<QString, double> &prices)> sector_breakdown;
    // The sales matched with purchases by UK tax year; reads the store only.
    std::function<void(QWidget *parent)> capital_gains;
};

// The Portfolio tab: every holding of the store in a sortable table with its cost,
// units, current price, value and gain, the portfolio's totals, a filter, and the
// actions that add, top up, edit and delete holdings. It changes the portfolio only
// through the store's operations, each of which saves the file before it returns;
// the table holds nothing of its own beyond each row's holding id (in the Name
// cell), so it is rebuilt from the store after every change.
//
// The prices shown (ticker -> latest close in the portfolio's currency, with their
// date) are the shared portfolio's: the tab redraws whenever its store or its prices
// change, whoever changed them. `_refresh_prices` (the button) always downloads;
// `refresh_if_stale` (a visit of the tab) only when the snapshot is no longer fresh.
// Every download runs in the background while the windows keep painting and input is
// held; when the program closes during one, the action returns at once and changes
// nothing. Failures are told in message boxes through the context's prompts, or as
// console lines where the user did not ask.
class PortfolioWidget : public QWidget
{
    Q_OBJECT
public:
    // The tab of the window's shared portfolio.
    PortfolioWidget(SharedPortfolio *document, InstrumentList instruments,
                    const AppContext &context, QWidget *parent = nullptr);
    // A tab with a shared portfolio of its own over `manager` (kept prices read from
    // the context's cache folder).
    PortfolioWidget(PortfolioManager *manager, InstrumentList instruments,
                    const AppContext &context, QWidget *parent = nullptr);
    ~PortfolioWidget() override;

    // What the user can do on the tab, one QAction each: its button triggers it and
    // follows its enabled state and tooltip, and the commands on the selected holding
    // also make up the table's context menu. The commands on the selected holdings
    // are enabled only while a row is selected; the others always are, and each
    // checks its own preconditions.
    enum class Command {
        AddHolding,
        RefreshPrices,
        TopUp,
        Sell,
        Transactions,
        EditDetails,
        Delete,
        ChartSelected,
        ChartAll,
        Import,
        Export,
        ExportTransactions,
        Allocation,
        Sectors,
        Benchmark,
        Dividends,
        CapitalGains,
        Backup,
        Restore,
    };
    QAction *action(Command command) const;

    // Sizes the Name column: the width the other columns leave, and never less than
    // its names need (up to about 28 characters, the rest elided); the table scrolls
    // sideways when that is more than the window has.
    void fit_name_column();

    void set_available_instruments(const InstrumentList &instruments);

    // The price refresh of a visit of the tab: only when the prices are no longer
    // fresh (the Refresh Prices command always downloads).
    void refresh_if_stale();

    // ---- fields
    SharedPortfolio *document;
    PortfolioManager *portfolio_manager;
    InstrumentList available_instruments;
    AnalyticsOpeners analytics;

    // The shared portfolio's current prices and how old they are.
    const QMap<QString, double> &current_prices() const;
    const PriceFreshness &prices_freshness() const;

    QLineEdit *search_box = nullptr;
    // Off: holdings sold out are left out of the table (never out of the summary).
    QCheckBox *show_closed = nullptr;
    QTableWidget *table = nullptr;
    QLabel *lbl_total_invested = nullptr;
    QLabel *lbl_total_fees = nullptr;
    QLabel *lbl_net_invested = nullptr;
    QLabel *lbl_current_value = nullptr;
    QLabel *lbl_gross_gain = nullptr;
    QLabel *lbl_net_gain = nullptr;
    QLabel *lbl_realised = nullptr;
    QLabel *lbl_unrealised = nullptr;
    QLabel *lbl_prices_as_of = nullptr;
    QPushButton *btn_add = nullptr;
    QPushButton *btn_refresh = nullptr;
    QPushButton *btn_topup = nullptr;
    QPushButton *btn_sell = nullptr;
    QPushButton *btn_transactions = nullptr;
    QPushButton *btn_edit_details = nullptr;
    QPushButton *btn_delete = nullptr;
    QPushButton *btn_chart_selected = nullptr;
    EmptyState *empty_state = nullptr;  // over the empty table: what to do first
    QPushButton *btn_first_holding = nullptr;
    QPushButton *btn_first_import = nullptr;
    QPushButton *btn_chart = nullptr;
    QPushButton *btn_import = nullptr;
    QPushButton *btn_export = nullptr;
    QPushButton *btn_export_transactions = nullptr;  // every record in the import format
    QPushButton *btn_allocation = nullptr;
    QPushButton *btn_sectors = nullptr;
    QPushButton *btn_benchmark = nullptr;
    QPushButton *btn_dividends = nullptr;
    QPushButton *btn_capital_gains = nullptr;
    QPushButton *btn_backup = nullptr;
    QPushButton *btn_restore = nullptr;

    const AppContext &context() const { return _ctx; }

    // The close on the purchase date (or the latest before it) gives the purchase its
    // units and price, saved; no price leaves it as it is, a failure is one console
    // line. False only when the program is closing: the caller must return at once.
    // Public while nothing on the tab calls it (a new purchase is priced by its dialog
    // on OK, the refresh and the import look prices up in purchase_lookups), so that
    // its test can reach it.
    bool _auto_fetch_transaction_price(const QString &holding_id, const QString &purchase_id,
                                       const QString &ticker, const QString &date_text,
                                       double amount, double fees);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ---- building the page, top to bottom
    void _build();
    void _build_actions();
    void _build_header(QVBoxLayout *layout);
    void _build_summary(QVBoxLayout *layout);
    void _build_table(QVBoxLayout *layout);
    void _build_button_rows(QVBoxLayout *layout);
    // A button for `command`, showing the action's button text and icon.
    QPushButton *_button(Command command);
    // Enables the commands on the selected holdings while a row is selected.
    void _update_selection_actions();

    // ---- the table
    QString _fmt(double value, int decimals = 2, bool show_sign = false) const;
    QString _sym() const;
    void _populate_table(const QString &filter_text = QString());
    void _filter_table(const QString &text);
    void _show_summary();
    void _show_prices_as_of();
    PortfolioHolding *_get_selected_holding() const;
    QVector<PortfolioHolding *> _get_selected_holdings() const;

    // ---- user actions
    void _view_transactions();
    void _on_row_double_clicked(const QModelIndex &index);
    void _delete_selected();
    void _show_context_menu(const QPoint &position);
    // The context menu for the current selection (empty without one).
    std::unique_ptr<QMenu> _build_context_menu();
    void _edit_holding_details();
    void _show_dividends();
    void _show_performance_chart();
    void _show_selected_performance_chart();
    void _show_allocation_chart();
    void _show_sector_breakdown();
    void _show_benchmark_comparison();
    void _show_capital_gains();

    // ---- prices and new purchases
    void _refresh_prices();
    // The refresh; a failure is said only for the first in a row (a refresh runs at
    // visits of the tab).
    void _run_refresh(bool only_if_stale);
    // Looks up the price of every purchase still without units, whatever its date
    // (unpriced_purchases); the ones with no price are named once per run on the
    // console; tickers in `skip` (no exchange pair) wait for the next refresh. False
    // only when the program is closing.
    bool _fill_unpriced_purchases(const QSet<QString> &skip);
    void _add_holding();
    void _topup_selected();
    // A sale of the selected holding (SaleDialog), recorded through the store.
    void _sell_selected();

    // ---- files
    void _export_csv();
    void _export_transactions();
    void _import_csv();
    void _backup_portfolio();
    void _restore_portfolio();

    // ---- the dialogs these actions open, one method each
    // True when the purchases were changed.
    bool _open_transactions(PortfolioHolding &holding);
    // True when the dialog was closed by its Close button.
    bool _open_dividends();
    void _open_performance_chart(const QVector<PortfolioHolding *> &holdings);
    void _open_allocation_chart();
    void _open_sector_breakdown();
    void _open_benchmark_comparison();
    void _open_capital_gains();

    // A change made here: every view of the shared portfolio redraws.
    void _store_changed();
    // "Save Failed" with the store's reason: the change was undone.
    void _save_failed();

    std::unique_ptr<SharedPortfolio> _own_document;
    AppContext _ctx;
    QVector<QAction *> _actions;  // by Command
    bool _last_refresh_save_failed = false;
    QSet<QString> _told_unpriced;  // "holding id/purchase id" named as without a price
};

} // namespace kelvora
