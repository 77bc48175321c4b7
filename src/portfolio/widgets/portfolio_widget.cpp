#include "portfolio/widgets/portfolio_widget.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "core/console.h"
#include "core/background_call.h"
#include "core/clock.h"
#include "core/empty_state.h"
#include "core/icons.h"
#include "chart/flow_layout.h"
#include "core/prompts.h"
#include "core/table_items.h"
#include "marketdata/market_data_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/model/holding_gains.h"
#include "portfolio/widgets/dividends_dialog.h"
#include "portfolio/prices/portfolio_prices.h"
#include "portfolio/widgets/portfolio_transfer_dialogs.h"
#include "portfolio/transfer/purchase_lookups.h"
#include "portfolio/prices/shared_portfolio.h"
#include "portfolio/widgets/transactions_dialog.h"

namespace kelvora {

namespace {

const QString DASH = QStringLiteral("—");
const QColor GAIN_COLOUR(QStringLiteral("#4ade80"));
const QColor LOSS_COLOUR(QStringLiteral("#f87171"));
const QColor PENDING_COLOUR(QStringLiteral("#a0a0a3"));
// A purchase whose price is not known yet (no units): left out of the gains.
const QString PRICE_PENDING = QStringLiteral("price pending");

const char *const MENU_STYLE =
    "QMenu { background: #2f2f30; border: 1px solid #4a4a4c; padding: 6px; color: #f0f0f1; }"
    "QMenu::item { padding: 6px 14px; border-radius: 6px; }"
    "QMenu::item:selected { background: #3a3a3b; }";

enum Column {
    COL_NAME,
    COL_TICKER,
    COL_BROKER,
    COL_ACCOUNT,
    COL_FIRST_BUY,
    COL_LAST_TOP_UP,
    COL_GROSS,
    COL_FEES,
    COL_NET,
    COL_UNITS,
    COL_PRICE,
    COL_VALUE,
    COL_GAIN,
    COL_GAIN_PCT,
    COL_REALISED,
    COL_UNREALISED,
    COLUMN_COUNT
};

} // namespace

PortfolioWidget::PortfolioWidget(SharedPortfolio *shared, InstrumentList instruments,
                                 const AppContext &context, QWidget *parent)
    : QWidget(parent), document(shared), portfolio_manager(&shared->store()),
      available_instruments(std::move(instruments)), _ctx(context)
{
    _build();
}

PortfolioWidget::PortfolioWidget(PortfolioManager *manager, InstrumentList instruments,
                                 const AppContext &context, QWidget *parent)
    : QWidget(parent), document(nullptr), portfolio_manager(manager),
      available_instruments(std::move(instruments)), _ctx(context)
{
    // Without a cache folder nothing is kept (never a file in the working folder).
    _own_document = std::make_unique<SharedPortfolio>(
        manager, context.market, context.clock,
        context.paths.cache_dir.isEmpty() ? QString() : KeptPrices::file_in(context.paths.cache_dir));
    document = _own_document.get();
    _build();
}

const QMap<QString, double> &PortfolioWidget::current_prices() const
{
    return document->current_prices();
}

const PriceFreshness &PortfolioWidget::prices_freshness() const
{
    return document->freshness();
}

void PortfolioWidget::_store_changed()
{
    document->mark_store_changed();
}

// ---- building the page

namespace {

// One command of the tab: the action's text (as the context menu shows it), the text of
// its button, its icon, its tooltip (shown on the button) and what it runs.
struct CommandEntry
{
    PortfolioWidget::Command command;
    void (PortfolioWidget::*run)();
    const char *object_name;
    QString text;
    QString button_text;
    const char *icon;
    QString tooltip;
};

// The tooltip `action` was given; none when it has only Qt's stand-in, its text (no
// text here carries a mnemonic or "...", which the stand-in would leave out).
QString own_tooltip(const QAction *action)
{
    const QString tip = action->toolTip();
    return tip == action->text() ? QString() : tip;
}

// `button` stands for `action`: a press triggers it, and it is enabled while the
// action is and shows the action's tooltip.
void follow_action(QPushButton *button, QAction *action)
{
    const auto follow = [button, action] {
        button->setEnabled(action->isEnabled());
        button->setToolTip(own_tooltip(action));
    };
    follow();
    QObject::connect(action, &QAction::changed, button, follow);
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}

} // namespace

void PortfolioWidget::_build()
{
    _build_actions();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    _build_header(layout);
    _build_summary(layout);
    _build_table(layout);
    _build_button_rows(layout);
    _update_selection_actions();

    // Whoever changes the portfolio or its prices, the table follows.
    const auto redraw = [this] { _populate_table(search_box->text()); };
    connect(document, &SharedPortfolio::store_changed, this, redraw);
    connect(document, &SharedPortfolio::prices_changed, this, redraw);
    _populate_table();
}

void PortfolioWidget::_build_actions()
{
    using C = Command;
    using W = PortfolioWidget;
    const QList<CommandEntry> entries = {
        {C::AddHolding, &W::_add_holding, "addHoldingAction", QStringLiteral("Add Holding"), {},
         "add", {}},
        {C::RefreshPrices, &W::_refresh_prices, "refreshPricesAction",
         QStringLiteral("Refresh Prices"), {}, "refresh", {}},
        {C::TopUp, &W::_topup_selected, "topUpAction", QStringLiteral("Top-Up"), {}, "topup", {}},
        {C::Sell, &W::_sell_selected, "sellAction", QStringLiteral("Sell…"), {}, "money",
         QStringLiteral("Record a sale of units")},
        {C::Transactions, &W::_view_transactions, "transactionsAction",
         QStringLiteral("View Transactions"), QStringLiteral("Transactions"), "transactions", {}},
        {C::EditDetails, &W::_edit_holding_details, "editDetailsAction", QStringLiteral("Edit"), {},
         "edit", QStringLiteral("Edit holding name, broker, or account type")},
        {C::Delete, &W::_delete_selected, "deleteAction", QStringLiteral("Delete Holding"),
         QStringLiteral("Delete"), "delete", {}},
        {C::ChartSelected, &W::_show_selected_performance_chart, "chartSelectedAction",
         QStringLiteral("Chart Selected"), {}, "chart",
         QStringLiteral("Show performance chart for selected holdings only")},
        {C::ChartAll, &W::_show_performance_chart, "chartAllAction", QStringLiteral("Chart All"),
         {}, "chart", QStringLiteral("Show performance chart for all holdings")},
        {C::Import, &W::_import_csv, "importAction", QStringLiteral("Import"), {}, "import", {}},
        {C::Export, &W::_export_csv, "exportAction", QStringLiteral("Export"), {}, "export", {}},
        {C::ExportTransactions, &W::_export_transactions, "exportTransactionsAction",
         QStringLiteral("Export Transactions…"), {}, "export",
         QStringLiteral("Write every purchase, sale and dividend in the import format")},
        {C::Allocation, &W::_show_allocation_chart, "allocationAction",
         QStringLiteral("Allocation"), {}, "pie", QStringLiteral("View portfolio allocation pie chart")},
        {C::Sectors, &W::_show_sector_breakdown, "sectorsAction", QStringLiteral("Sectors"), {},
         "sectors", QStringLiteral("View sector & geographic breakdown from fund data")},
        {C::Benchmark, &W::_show_benchmark_comparison, "benchmarkAction",
         QStringLiteral("Benchmark"), {}, "benchmark",
         QStringLiteral("Compare portfolio vs market benchmarks")},
        {C::Dividends, &W::_show_dividends, "dividendsAction", QStringLiteral("Dividends"), {},
         "money", QStringLiteral("Track dividend income")},
        {C::CapitalGains, &W::_show_capital_gains, "capitalGainsAction",
         QStringLiteral("Capital Gains"), {}, "transactions",
         QStringLiteral("UK capital gains of your sales by tax year")},
        {C::Backup, &W::_backup_portfolio, "backupAction", QStringLiteral("Backup"), {}, "backup",
         QStringLiteral("Backup portfolio data to JSON file")},
        {C::Restore, &W::_restore_portfolio, "restoreAction", QStringLiteral("Restore"), {},
         "restore", QStringLiteral("Restore portfolio from backup file")},
    };
    _actions.resize(entries.size());
    for (const CommandEntry &entry : entries) {
        auto *action = new QAction(get_icon(QLatin1String(entry.icon)), entry.text, this);
        action->setObjectName(QLatin1String(entry.object_name));
        action->setIconText(entry.button_text.isEmpty() ? entry.text : entry.button_text);
        if (!entry.tooltip.isEmpty())
            action->setToolTip(entry.tooltip);
        const auto run = entry.run;
        connect(action, &QAction::triggered, this, [this, run] { (this->*run)(); });
        _actions[int(entry.command)] = action;
    }
}

QAction *PortfolioWidget::action(Command command) const
{
    return _actions.value(int(command));
}

QPushButton *PortfolioWidget::_button(Command command)
{
    QAction *act = action(command);
    auto *button = new QPushButton(act->icon(), act->iconText());
    follow_action(button, act);
    return button;
}

void PortfolioWidget::_build_header(QVBoxLayout *layout)
{
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("My Portfolio"));
    title->setFont(QFont(QStringLiteral("Segoe UI"), 16, QFont::Bold));
    header->addWidget(title);
    header->addSpacing(20);
    search_box = new QLineEdit;
    search_box->setPlaceholderText(QStringLiteral("Filter holdings..."));
    search_box->setMaximumWidth(200);
    connect(search_box, &QLineEdit::textChanged, this, &PortfolioWidget::_filter_table);
    header->addWidget(search_box);
    header->addSpacing(12);
    show_closed = new QCheckBox(QStringLiteral("Show closed holdings"));
    show_closed->setToolTip(QStringLiteral("Also list the holdings that have been sold out"));
    connect(show_closed, &QCheckBox::toggled, this,
            [this] { _populate_table(search_box->text()); });
    header->addWidget(show_closed);
    header->addStretch();
    lbl_prices_as_of = new QLabel;
    header->addWidget(lbl_prices_as_of);
    header->addSpacing(12);
    btn_add = _button(Command::AddHolding);
    btn_refresh = _button(Command::RefreshPrices);
    header->addWidget(btn_add);
    header->addWidget(btn_refresh);
    layout->addLayout(header);
}

void PortfolioWidget::_build_summary(QVBoxLayout *layout)
{
    // The figures wrap onto a further row when the window is narrow, so none is ever
    // cut; the panel rule is the frame's alone, not its labels'.
    auto *summary = new QFrame;
    summary->setObjectName(QStringLiteral("portfolioSummary"));
    summary->setStyleSheet(QStringLiteral(
        "QFrame#portfolioSummary { background: #2a2a2b; border: 1px solid #404040; border-radius: 8px; }"));
    auto *summary_row = new FlowLayout(summary, 12, 18);
    // as tall as its rows of figures, never more
    QSizePolicy summary_policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    summary_policy.setHeightForWidth(true);
    summary->setSizePolicy(summary_policy);
    const QFont summary_font(QStringLiteral("Segoe UI"), 10);
    for (QLabel **label : {&lbl_total_invested, &lbl_total_fees, &lbl_net_invested,
                           &lbl_current_value, &lbl_gross_gain, &lbl_net_gain, &lbl_realised,
                           &lbl_unrealised}) {
        *label = new QLabel;
        (*label)->setFont(summary_font);
        summary_row->addWidget(*label);
    }
    QFont bold = summary_font;
    bold.setBold(true);
    lbl_gross_gain->setFont(bold);
    lbl_net_gain->setFont(bold);
    lbl_gross_gain->setToolTip(QStringLiteral("Gain vs Gross Cost (before fees); purchases whose "
                                              "price is pending are left out"));
    lbl_net_gain->setToolTip(QStringLiteral("Gain vs Net Invested (after fees); purchases whose "
                                            "price is pending are left out"));
    lbl_realised->setToolTip(QStringLiteral(
        "Realised gain: sale proceeds less costs of selling less the average cost of the "
        "units sold (the pooled cost, purchase fees included)"));
    lbl_unrealised->setToolTip(QStringLiteral(
        "Unrealised gain: current value of the units still held less their pooled cost "
        "(purchase fees included; purchases whose price is pending are left out)"));
    layout->addWidget(summary);
}

void PortfolioWidget::_build_table(QVBoxLayout *layout)
{
    table = new QTableWidget(0, COLUMN_COUNT);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Ticker"), QStringLiteral("Broker"),
         QStringLiteral("Account"), QStringLiteral("First Buy"), QStringLiteral("Last Top-Up"),
         QStringLiteral("Gross Cost"), QStringLiteral("Fees"), QStringLiteral("Net Invested"),
         QStringLiteral("Units"), QStringLiteral("Current Price"), QStringLiteral("Current Value"),
         QStringLiteral("Gain/Loss"), QStringLiteral("Gain %"), QStringLiteral("Realised"),
         QStringLiteral("Unrealised")});
    const auto header_tip = [this](int column, const QString &tip) {
        table->horizontalHeaderItem(column)->setToolTip(tip);
    };
    header_tip(COL_UNITS, QStringLiteral("Units held: units bought less units sold"));
    header_tip(COL_GAIN, QStringLiteral("Current value plus net sale proceeds, less net invested"));
    header_tip(COL_REALISED, lbl_realised->toolTip());
    header_tip(COL_UNREALISED, lbl_unrealised->toolTip());
    table->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Interactive);
    table->viewport()->installEventFilter(this);  // the Name column follows the width
    for (int c = COL_TICKER; c < COLUMN_COUNT; ++c)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows stay in the store's order until the user clicks a header: a sort
    // indicator left on its default would sort by Name at once.
    table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab and Shift+Tab move on to the next control instead of from cell to cell; the
    // keys act on the selected holding: Delete asks to delete it, Enter opens its
    // transactions (the menu key opens the context menu through the policy above).
    // The keys reach the operations whatever the actions' state: without a selection
    // they say so.
    table->setTabKeyNavigation(false);
    auto *delete_key = new QShortcut(QKeySequence::Delete, table, nullptr, nullptr, Qt::WidgetShortcut);
    connect(delete_key, &QShortcut::activated, this, &PortfolioWidget::_delete_selected);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *open_key = new QShortcut(QKeySequence(key), table, nullptr, nullptr, Qt::WidgetShortcut);
        connect(open_key, &QShortcut::activated, this, &PortfolioWidget::_view_transactions);
    }
    connect(table, &QTableWidget::itemSelectionChanged, this,
            &PortfolioWidget::_update_selection_actions);
    // Without holdings the table says what to do, with the two ways to begin at hand.
    empty_state = new EmptyState(QStringLiteral("No holdings yet. Add one by hand, or import your "
                                                "purchases from a CSV file."));
    btn_first_holding = empty_state->add_action(get_icon(QStringLiteral("add")),
                                                QStringLiteral("Add your first holding"));
    btn_first_import = empty_state->add_action(get_icon(QStringLiteral("import")),
                                               QStringLiteral("Import a CSV"));
    follow_action(btn_first_holding, action(Command::AddHolding));
    follow_action(btn_first_import, action(Command::Import));
    EmptyState::center_over(empty_state, table->viewport());
    empty_state->hide();
    connect(table, &QTableWidget::doubleClicked, this, &PortfolioWidget::_on_row_double_clicked);
    connect(table, &QWidget::customContextMenuRequested, this,
            &PortfolioWidget::_show_context_menu);
    layout->addWidget(table);
}

void PortfolioWidget::_build_button_rows(QVBoxLayout *layout)
{
    using C = Command;
    btn_topup = _button(C::TopUp);
    btn_sell = _button(C::Sell);
    btn_transactions = _button(C::Transactions);
    btn_edit_details = _button(C::EditDetails);
    btn_delete = _button(C::Delete);
    btn_chart_selected = _button(C::ChartSelected);
    btn_chart = _button(C::ChartAll);
    btn_import = _button(C::Import);
    btn_export = _button(C::Export);
    auto *row1 = new QHBoxLayout;
    for (QPushButton *b : {btn_topup, btn_sell, btn_transactions, btn_edit_details, btn_delete})
        row1->addWidget(b);
    row1->addStretch();
    for (QPushButton *b : {btn_chart_selected, btn_chart, btn_import, btn_export})
        row1->addWidget(b);
    layout->addLayout(row1);

    btn_allocation = _button(C::Allocation);
    btn_sectors = _button(C::Sectors);
    btn_benchmark = _button(C::Benchmark);
    btn_dividends = _button(C::Dividends);
    btn_capital_gains = _button(C::CapitalGains);
    btn_backup = _button(C::Backup);
    btn_restore = _button(C::Restore);
    btn_export_transactions = _button(C::ExportTransactions);
    auto *row2 = new QHBoxLayout;
    for (QPushButton *b : {btn_allocation, btn_sectors, btn_benchmark, btn_dividends, btn_capital_gains})
        row2->addWidget(b);
    row2->addStretch();
    for (QPushButton *b : {btn_export_transactions, btn_backup, btn_restore})
        row2->addWidget(b);
    layout->addLayout(row2);
}

PortfolioWidget::~PortfolioWidget() = default;

void PortfolioWidget::set_available_instruments(const InstrumentList &instruments)
{
    available_instruments = instruments;
}

QString PortfolioWidget::_fmt(double value, int decimals, bool show_sign) const
{
    return portfolio_manager->format_currency(value, decimals, show_sign);
}

QString PortfolioWidget::_sym() const
{
    return portfolio_manager->currency_symbol();
}

// ---- the table

void PortfolioWidget::_populate_table(const QString &filter_text)
{
    const QString needle = filter_text.toLower();
    const bool closed_too = show_closed->isChecked();
    QVector<const PortfolioHolding *> shown;
    shown.reserve(portfolio_manager->holding_count());
    for (const PortfolioHolding &h : portfolio_manager->holdings) {
        if (!closed_too && holding_is_closed(h))
            continue;
        if (needle.isEmpty() || h.name.toLower().contains(needle)
            || h.ticker.toLower().contains(needle) || h.broker.toLower().contains(needle)
            || h.account_type.toLower().contains(needle))
            shown.push_back(&h);
    }

    table->setSortingEnabled(false);
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(shown.size());
    const QString symbol = _sym();
    // The view hears of the new cells once, for the whole table, instead of once per cell.
    QAbstractItemModel *model = table->model();
    const bool was_quiet = model->blockSignals(true);
    for (int row = 0; row < shown.size(); ++row) {
        const PortfolioHolding &h = *shown[row];
        // Each item is complete before it enters the table: a change after that is
        // one more notification to the view per cell.
        const auto cell = [this, row](int column, const QString &text,
                                      const QColor *colour = nullptr) {
            auto *item = new QTableWidgetItem(text);
            if (colour)
                item->setForeground(*colour);
            table->setItem(row, column, item);
        };
        // a figure: right-aligned, sorted by its number
        const auto figure = [this, row](int column, const QString &text, double number,
                                        const QColor *colour = nullptr) {
            auto *item = new FigureItem(text, number);
            if (colour)
                item->setForeground(*colour);
            table->setItem(row, column, item);
        };
        auto *name = new QTableWidgetItem(h.name);
        name->setData(Qt::UserRole, h.id);
        table->setItem(row, COL_NAME, name);
        cell(COL_TICKER, h.ticker);
        cell(COL_BROKER, h.broker);
        cell(COL_ACCOUNT, h.account_type);
        const PurchaseSpan span = purchase_span(h);
        cell(COL_FIRST_BUY, span.first_buy.isEmpty() ? DASH : span.first_buy);
        cell(COL_LAST_TOP_UP, span.last_top_up.isEmpty() ? DASH : span.last_top_up);
        figure(COL_GROSS, format_money(symbol, h.total_invested(), 2, false), h.total_invested());
        figure(COL_FEES, format_money(symbol, h.total_fees(), 2, false), h.total_fees());
        figure(COL_NET, format_money(symbol, h.net_invested(), 2, false), h.net_invested());
        figure(COL_UNITS, format_money(QString(), h.total_units(), 4, false), h.total_units());
        const HoldingValue value = value_holding(h, current_prices());
        if (value.all_pending) {
            // Nothing bought has a price yet: no value and no gain, never a loss.
            if (value.priced)
                figure(COL_PRICE, format_money(symbol, value.price, 4, false), value.price);
            else
                table->setItem(row, COL_PRICE, new FigureItem(DASH));
            for (int c = COL_VALUE; c <= COL_GAIN_PCT; ++c) {
                auto *pending = new FigureItem(PRICE_PENDING);
                pending->setForeground(PENDING_COLOUR);
                table->setItem(row, c, pending);
            }
        } else if (value.priced) {
            const QColor &colour = value.gain >= 0 ? GAIN_COLOUR : LOSS_COLOUR;
            figure(COL_PRICE, format_money(symbol, value.price, 4, false), value.price);
            figure(COL_VALUE, format_money(symbol, value.value, 2, false), value.value);
            figure(COL_GAIN, format_money(symbol, value.gain, 2, true), value.gain, &colour);
            QString pct = signed_percent(value.gain_pct) + QLatin1Char('%');
            if (value.pending > 0)
                pct += QStringLiteral(" (") + PRICE_PENDING + QLatin1Char(')');
            figure(COL_GAIN_PCT, pct, value.gain_pct, &colour);
            const QColor &unrealised = value.unrealised >= 0 ? GAIN_COLOUR : LOSS_COLOUR;
            figure(COL_UNREALISED, format_money(symbol, value.unrealised, 2, true), value.unrealised,
                   &unrealised);
        } else {
            for (int c : {COL_PRICE, COL_VALUE, COL_GAIN, COL_GAIN_PCT, COL_UNREALISED})
                table->setItem(row, c, new FigureItem(DASH));
        }
        // Sorted by the number like every figure, but left-aligned as the column always was.
        QTableWidgetItem *realised_item = nullptr;
        if (h.sales.isEmpty()) {
            realised_item = new FigureItem(DASH);
        } else {
            const double realised = value.realised;
            realised_item = new FigureItem(format_money(symbol, realised, 2, true), realised);
            realised_item->setForeground(realised >= 0 ? GAIN_COLOUR : LOSS_COLOUR);
        }
        realised_item->setData(Qt::TextAlignmentRole, QVariant());
        table->setItem(row, COL_REALISED, realised_item);
    }
    model->blockSignals(was_quiet);
    if (!shown.isEmpty())
        emit model->dataChanged(model->index(0, 0), model->index(shown.size() - 1, COLUMN_COUNT - 1));
    _show_summary();
    table->setUpdatesEnabled(true);
    table->setSortingEnabled(true);
    _update_selection_actions();
    empty_state->setVisible(portfolio_manager->holding_count() == 0);
    fit_name_column();
}

void PortfolioWidget::fit_name_column()
{
    QHeaderView *header = table->horizontalHeader();
    const QAbstractItemView *view = table;  // where the contents' width hint is public
    const auto contents = [view, header](int column) {
        return std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column));
    };
    // The other columns fit their contents, as their resize mode will make them.
    int others = 0;
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        if (c != COL_NAME && !header->isSectionHidden(c))
            others += contents(c);
    }
    const int cap = table->fontMetrics().horizontalAdvance(QString(28, QLatin1Char('n')));
    const int needed = std::min(contents(COL_NAME), cap);
    const int spare = table->viewport()->width() - others;
    header->resizeSection(COL_NAME, std::max({spare, needed, header->minimumSectionSize()}));
}

bool PortfolioWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table->viewport() && event->type() == QEvent::Resize)
        fit_name_column();
    return QWidget::eventFilter(watched, event);
}

void PortfolioWidget::_update_selection_actions()
{
    const bool any = !table->selectionModel()->selectedRows().isEmpty();
    for (Command c : {Command::TopUp, Command::Sell, Command::Transactions, Command::EditDetails,
                      Command::Delete, Command::ChartSelected})
        action(c)->setEnabled(any);
}

void PortfolioWidget::_show_prices_as_of()
{
    const PriceFreshness &freshness = prices_freshness();
    lbl_prices_as_of->setText(freshness.text());
    lbl_prices_as_of->setStyleSheet(QStringLiteral("color: %1;").arg(freshness.color()));
    lbl_prices_as_of->setToolTip(freshness.stale
                                     ? QStringLiteral("Older prices: the latest refresh did not succeed")
                                     : QString());
}

void PortfolioWidget::_show_summary()
{
    _show_prices_as_of();
    const PortfolioTotals t = portfolio_totals(*portfolio_manager, current_prices());
    lbl_total_invested->setText(QStringLiteral("Gross Cost: ") + _fmt(t.gross));
    lbl_total_fees->setText(QStringLiteral("Fees: ") + _fmt(t.fees));
    lbl_net_invested->setText(QStringLiteral("Net Invested: ") + _fmt(t.net));
    if (t.value > 0) {
        lbl_current_value->setText(QStringLiteral("Current Value: ") + _fmt(t.value));
        lbl_gross_gain->setText(QStringLiteral("Gross: %1 (%2%)")
                                    .arg(_fmt(t.gross_gain, 2, true), signed_percent(t.gross_gain_pct)));
        lbl_gross_gain->setStyleSheet(t.gross_gain >= 0 ? QStringLiteral("color: #4ade80;")
                                                        : QStringLiteral("color: #f87171;"));
        lbl_net_gain->setText(QStringLiteral("Net: %1 (%2%)")
                                  .arg(_fmt(t.net_gain, 2, true), signed_percent(t.net_gain_pct)));
        lbl_net_gain->setStyleSheet(t.net_gain >= 0 ? QStringLiteral("color: #4ade80;")
                                                    : QStringLiteral("color: #f87171;"));
    } else {
        lbl_current_value->setText(QStringLiteral("Current Value: —"));
        lbl_gross_gain->setText(QStringLiteral("Gross: —"));
        lbl_net_gain->setText(QStringLiteral("Net: — (refresh prices)"));
        lbl_gross_gain->setStyleSheet(QStringLiteral("color: #a0a0a3;"));
        lbl_net_gain->setStyleSheet(QStringLiteral("color: #a0a0a3;"));
    }
    const auto gain_colour = [](double gain) {
        return gain >= 0 ? QStringLiteral("color: #4ade80;") : QStringLiteral("color: #f87171;");
    };
    lbl_realised->setText(QStringLiteral("Realised: ") + _fmt(t.realised, 2, true));
    lbl_realised->setStyleSheet(gain_colour(t.realised));
    if (t.value > 0) {
        lbl_unrealised->setText(QStringLiteral("Unrealised: ") + _fmt(t.unrealised, 2, true));
        lbl_unrealised->setStyleSheet(gain_colour(t.unrealised));
    } else {
        lbl_unrealised->setText(QStringLiteral("Unrealised: —"));
        lbl_unrealised->setStyleSheet(QStringLiteral("color: #a0a0a3;"));
    }
}

void PortfolioWidget::_filter_table(const QString &text)
{
    _populate_table(text);
}

PortfolioHolding *PortfolioWidget::_get_selected_holding() const
{
    const QVector<PortfolioHolding *> selected = _get_selected_holdings();
    return selected.isEmpty() ? nullptr : selected.first();
}

QVector<PortfolioHolding *> PortfolioWidget::_get_selected_holdings() const
{
    QSet<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    QList<int> ordered = rows.values();
    std::sort(ordered.begin(), ordered.end());
    QVector<PortfolioHolding *> out;
    for (int row : ordered) {
        const QTableWidgetItem *name = table->item(row, COL_NAME);
        if (!name)
            continue;
        if (PortfolioHolding *h =
                portfolio_manager->holdings.find(name->data(Qt::UserRole).toString()))
            out.push_back(h);
    }
    return out;
}

// ---- user actions

void PortfolioWidget::_view_transactions()
{
    PortfolioHolding *holding = _get_selected_holding();
    if (!holding) {
        _ctx.prompts->information(this, QStringLiteral("No Selection"),
                                  QStringLiteral("Select a holding to view transactions."));
        return;
    }
    if (_open_transactions(*holding))
        _store_changed();
}

void PortfolioWidget::_on_row_double_clicked(const QModelIndex &)
{
    if (PortfolioHolding *holding = _get_selected_holding()) {
        if (_open_transactions(*holding))
            _store_changed();
    }
}

void PortfolioWidget::_delete_selected()
{
    const QVector<PortfolioHolding *> selected = _get_selected_holdings();
    if (selected.isEmpty()) {
        _ctx.prompts->information(this, QStringLiteral("No Selection"),
                                  QStringLiteral("Select one or more holdings to delete."));
        return;
    }
    QString question;
    if (selected.size() == 1) {
        question = QStringLiteral("Delete '%1' and all its transactions?").arg(selected.first()->name);
    } else {
        QStringList names;
        for (int i = 0; i < std::min(3, int(selected.size())); ++i)
            names.push_back(selected.at(i)->name);
        question = QStringLiteral("Delete %1 holdings?\n\n%2")
                       .arg(selected.size())
                       .arg(names.join(QStringLiteral(", ")));
        if (selected.size() > 3)
            question += QStringLiteral(" and %1 more").arg(selected.size() - 3);
    }
    // The ids, not the holdings: each delete changes the store under the pointers.
    QStringList ids;
    for (const PortfolioHolding *h : selected)
        ids.push_back(h->id);
    if (_ctx.prompts->question(this, QStringLiteral("Confirm Delete"), question,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    for (const QString &id : ids) {
        if (!portfolio_manager->delete_holding(id)) {
            _save_failed();
            break;  // the holdings deleted before stay deleted, and saved
        }
    }
    _store_changed();
}

std::unique_ptr<QMenu> PortfolioWidget::_build_context_menu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setStyleSheet(QLatin1String(MENU_STYLE));
    if (_get_selected_holding()) {
        menu->addAction(action(Command::TopUp));
        menu->addAction(action(Command::Sell));
        menu->addAction(action(Command::Transactions));
        menu->addSeparator();
        menu->addAction(action(Command::Delete));
    }
    return menu;
}

void PortfolioWidget::_show_context_menu(const QPoint &position)
{
    std::unique_ptr<QMenu> menu = _build_context_menu();
    if (menu->actions().isEmpty())
        return;  // nothing selected: an empty menu would only flash
    menu->exec(table->viewport()->mapToGlobal(position));
}

void PortfolioWidget::_edit_holding_details()
{
    PortfolioHolding *holding = _get_selected_holding();
    if (!holding) {
        _ctx.prompts->information(this, QStringLiteral("No Selection"),
                                  QStringLiteral("Select a holding to edit."));
        return;
    }
    const QString id = holding->id;
    EditHoldingDetailsDialog dialog(*holding, _ctx, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (const auto result = dialog.get_result()) {
        if (!portfolio_manager->update_holding_details(id, result->name, result->broker,
                                                       result->account_type))
            _save_failed();
        _store_changed();
    }
}

void PortfolioWidget::_show_dividends()
{
    if (portfolio_manager->holding_count() == 0) {
        _ctx.prompts->information(this, QStringLiteral("No Holdings"),
                                  QStringLiteral("Add some holdings first to track dividends."));
        return;
    }
    if (_open_dividends())
        _store_changed();
}

void PortfolioWidget::_show_performance_chart()
{
    if (portfolio_manager->holding_count() == 0) {
        _ctx.prompts->information(this, QStringLiteral("No Holdings"),
                                  QStringLiteral("Add some holdings first to see performance."));
        return;
    }
    QVector<PortfolioHolding *> all;
    for (PortfolioHolding &h : portfolio_manager->holdings)
        all.push_back(&h);
    _open_performance_chart(all);
}

void PortfolioWidget::_show_selected_performance_chart()
{
    const QVector<PortfolioHolding *> selected = _get_selected_holdings();
    if (selected.isEmpty()) {
        _ctx.prompts->information(this, QStringLiteral("No Selection"),
                                  QStringLiteral("Select one or more holdings to chart."));
        return;
    }
    _open_performance_chart(selected);
}

void PortfolioWidget::_show_allocation_chart()
{
    if (portfolio_manager->holding_count() == 0) {
        _ctx.prompts->information(this, QStringLiteral("No Holdings"),
                                  QStringLiteral("Add some holdings first to see allocation."));
        return;
    }
    _open_allocation_chart();
}

void PortfolioWidget::_show_sector_breakdown()
{
    if (portfolio_manager->holding_count() == 0) {
        _ctx.prompts->information(this, QStringLiteral("No Holdings"),
                                  QStringLiteral("Add some holdings first to see sector breakdown."));
        return;
    }
    _open_sector_breakdown();
}

void PortfolioWidget::_show_benchmark_comparison()
{
    if (portfolio_manager->holding_count() == 0) {
        _ctx.prompts->information(this, QStringLiteral("No Holdings"),
                                  QStringLiteral("Add some holdings first to compare."));
        return;
    }
    _open_benchmark_comparison();
}

void PortfolioWidget::_show_capital_gains()
{
    _open_capital_gains();
}

// ---- prices and new purchases

void PortfolioWidget::_refresh_prices()
{
    _run_refresh(false);
}

void PortfolioWidget::refresh_if_stale()
{
    _run_refresh(true);
}

void PortfolioWidget::_run_refresh(bool only_if_stale)
{
    if (portfolio_manager->get_all_tickers().isEmpty() || document->is_refreshing())
        return;
    if (only_if_stale && document->is_fresh())
        return;
    // Non-modal: Qt's modality would keep the main window from closing meanwhile;
    // the background hold gives the modality instead (only this dialog takes input).
    QProgressDialog progress(QStringLiteral("Fetching prices..."), QStringLiteral("Cancel"), 0, 0,
                             this);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.show();
    const SharedPortfolio::Runner run = [&progress](std::function<RefreshResult()> work) {
        return run_in_background<RefreshResult>(std::move(work), BackgroundHold{&progress, nullptr});
    };
    const SharedPortfolio::Report report = document->refresh(run);
    switch (report.kind) {
    case SharedPortfolio::Report::Closing:
        return;  // the program is closing
    case SharedPortfolio::Report::NoData:
        if (report.first_failure)
            _ctx.prompts->warning(this, QStringLiteral("No Data"),
                                  QStringLiteral("Could not fetch price data."));
        break;
    case SharedPortfolio::Report::Failed:
        if (report.first_failure)
            _ctx.prompts->warning(this, QStringLiteral("Error"),
                                  QStringLiteral("Failed to fetch prices: ") + report.error);
        break;
    case SharedPortfolio::Report::Refreshed:
        if (!report.save_error.isEmpty()) {
            // Said once per run of failures: a refresh runs at visits of the tab.
            if (!_last_refresh_save_failed)
                _ctx.prompts->critical(this, QStringLiteral("Save Failed"),
                                       save_failed_text(report.save_error));
            _last_refresh_save_failed = true;
        } else {
            _last_refresh_save_failed = false;
        }
        if (!report.keep_error.isEmpty())
            console_line(QStringLiteral("Could not keep the latest prices: ") + report.keep_error);
        progress.close();
        if (!_fill_unpriced_purchases(report.without_pair))
            return;  // the program is closing
        break;
    default:
        break;
    }
    progress.close();
}

bool PortfolioWidget::_fill_unpriced_purchases(const QSet<QString> &skip)
{
    const QVector<QueuedLookup> queue =
        unpriced_purchases(*portfolio_manager, _ctx.clock->today(), skip);
    if (queue.isEmpty())
        return true;
    std::unique_ptr<LookupProgress> progress = make_lookup_progress_dialog(this, queue.size());
    GroupedLookups lookups(_ctx.market, queue, portfolio_manager->currency);
    LookupReport report;
    if (run_lookups(*portfolio_manager, lookups, queue, *progress, &report) < 0)
        return false;
    progress.reset();
    // Each purchase without a price is named once in a run, not at every visit.
    QVector<QueuedLookup> untold;
    for (const QueuedLookup &q : report.not_found) {
        const QString key = q.holding_id + QLatin1Char('/') + q.transaction_id;
        if (!_told_unpriced.contains(key)) {
            _told_unpriced.insert(key);
            untold.append(q);
        }
    }
    if (!untold.isEmpty())
        console_line(not_found_line(untold));
    if (!report.save_error.isEmpty()) {
        if (!_last_refresh_save_failed)
            _ctx.prompts->critical(this, QStringLiteral("Save Failed"),
                                   save_failed_text(report.save_error));
        _last_refresh_save_failed = true;
    }
    _store_changed();
    return true;
}

bool PortfolioWidget::_auto_fetch_transaction_price(const QString &holding_id,
                                                    const QString &purchase_id,
                                                    const QString &ticker, const QString &date_text,
                                                    double amount, double fees)
{
    const auto failed = [&ticker](const QString &why) {
        console_line(QStringLiteral("Auto-fetch price failed for %1: %2").arg(ticker, why));
    };
    const QDate date = parse_purchase_date(date_text);
    if (!date.isValid()) {
        failed(QStringLiteral("the date \"%1\" is not of the form year-month-day").arg(date_text));
        return true;
    }
    std::shared_ptr<MarketDataClient> market = _ctx.market;
    const QString currency = portfolio_manager->currency;
    std::optional<PriceAtDate> found;
    try {
        found = run_in_background<PriceAtDate>(
            [market, ticker, date, currency]() {
                return fetch_price_at_date(*market, ticker, date, currency);
            },
            BackgroundHold{});
    } catch (const std::exception &e) {
        failed(QString::fromUtf8(e.what()));
        return true;
    }
    if (!found)
        return false;  // the program is closing
    if (found->kind == PriceAtDate::Failure) {
        failed(found->error);
        return true;
    }
    if (found->kind == PriceAtDate::Found && found->price > 0) {
        PortfolioTransaction priced;
        priced.amount = amount;
        priced.fees = fees;
        if (set_units_from_price(priced, found->price)
            && !portfolio_manager->update_transaction(holding_id, purchase_id, date_text, amount,
                                                      fees, priced.units, priced.price_at_purchase))
            _save_failed();
    }
    return true;
}

void PortfolioWidget::_save_failed()
{
    _ctx.prompts->critical(this, QStringLiteral("Save Failed"),
                           save_failed_text(portfolio_manager->save_error()));
}

void PortfolioWidget::_add_holding()
{
    AddHoldingDialog dialog(available_instruments, _sym(), _ctx, this, portfolio_manager->currency);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::optional<NewHoldingResult> result = dialog.get_result();
    if (!result)
        return;
    // The same ticker, broker and account type as a holding already there: the
    // purchase can join it instead of making a second row (as Import joins them).
    const PortfolioHolding *same = nullptr;
    for (const PortfolioHolding &h : portfolio_manager->holdings) {
        if (h.ticker == result->ticker && h.broker == result->broker
            && h.account_type == result->account_type) {
            same = &h;
            break;
        }
    }
    if (same) {
        const PromptButton answer = _ctx.prompts->question(
            this, QStringLiteral("Holding Already Exists"),
            QStringLiteral("You already hold %1 (%2) with %3 in %4.\n\nAdd this purchase to that "
                           "holding? No adds a second holding.")
                .arg(same->name, same->ticker, same->broker, same->account_type),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel)
            return;
        if (answer == QMessageBox::Yes) {
            if (!portfolio_manager->add_transaction(same->id, result->purchase_date, result->amount,
                                                    result->fees, result->units,
                                                    result->price_at_purchase)) {
                _save_failed();
                return;
            }
            _store_changed();
            refresh_if_stale();
            return;
        }
    }
    PortfolioHolding *holding = portfolio_manager->add_holding(
        result->ticker, result->name, result->broker, result->account_type,
        result->purchase_date, result->amount, result->fees, result->notes);
    if (!holding) {
        _save_failed();
        return;
    }
    // The price the dialog found on OK gives the first purchase its units.
    if (!holding->transactions.isEmpty() && result->units > 0
        && !portfolio_manager->update_transaction(holding->id, holding->transactions.first().id,
                                                  result->purchase_date, result->amount,
                                                  result->fees, result->units,
                                                  result->price_at_purchase))
        _save_failed();
    _store_changed();
    refresh_if_stale();
}

void PortfolioWidget::_topup_selected()
{
    PortfolioHolding *holding = _get_selected_holding();
    if (!holding) {
        _ctx.prompts->information(this, QStringLiteral("No Selection"),
                                  QStringLiteral("Select a holding to top-up."));
        return;
    }
    const QString id = holding->id;
    AddTransactionDialog dialog(*holding, _sym(), _ctx, portfolio_manager->currency, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::optional<TransactionResult> result = dialog.get_result();
    if (!result)
        return;
    if (!portfolio_manager->add_transaction(id, result->date, result->amount, result->fees,
                                            result->units, result->price_at_purchase)) {
        _save_failed();
        return;
    }
    _store_changed();
    refresh_if_stale();
}

void PortfolioWidget::_sell_selected()
{
    PortfolioHolding *holding = _get_selected_holding();
    if (!holding) {
        _ctx.prompts->information(this, QStringLiteral("No Selection"),
                                  QStringLiteral("Select a holding to sell from."));
        return;
    }
    const QString id = holding->id;
    SaleDialog dialog(*holding, nullptr, _sym(), _ctx, portfolio_manager->currency, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::optional<SaleResult> result = dialog.get_result();
    if (!result)
        return;
    QString refusal;
    if (!portfolio_manager->add_sale(id, result->date, result->units, result->amount, result->fees,
                                     result->notes, &refusal)) {
        if (!refusal.isEmpty())
            _ctx.prompts->warning(this, QStringLiteral("Invalid Sale"), refusal);
        else
            _save_failed();
        return;
    }
    _store_changed();
}

// ---- files

void PortfolioWidget::_export_transactions()
{
    export_transactions_csv(this, _ctx, *portfolio_manager);
}

void PortfolioWidget::_export_csv()
{
    export_portfolio_csv(this, _ctx, *portfolio_manager, current_prices());
}

void PortfolioWidget::_import_csv()
{
    import_portfolio_csv(this, _ctx, *portfolio_manager, available_instruments, [this] {
        _store_changed();
        _refresh_prices();
    }, window_import_seams(this, _ctx));
}

void PortfolioWidget::_backup_portfolio()
{
    backup_portfolio(this, _ctx, *portfolio_manager);
}

void PortfolioWidget::_restore_portfolio()
{
    restore_portfolio(this, _ctx, *portfolio_manager, [this] {
        _store_changed();
        _refresh_prices();
    });
}

// ---- the dialogs the actions open

bool PortfolioWidget::_open_transactions(PortfolioHolding &holding)
{
    TransactionsDialog dialog(holding, *portfolio_manager, _ctx, this);
    dialog.exec();
    return dialog.was_changed();
}

bool PortfolioWidget::_open_dividends()
{
    DividendsDialog dialog(*portfolio_manager, *_ctx.prompts, *_ctx.clock, this);
    return dialog.exec() == QDialog::Accepted;
}

void PortfolioWidget::_open_performance_chart(const QVector<PortfolioHolding *> &holdings)
{
    if (analytics.performance_chart) {
        analytics.performance_chart(this, QVector<const PortfolioHolding *>(holdings.begin(), holdings.end()));
        return;
    }
    _ctx.prompts->information(
        this, QStringLiteral("Performance chart"),
        QStringLiteral("The performance chart of %1 holdings opens here.").arg(holdings.size()));
}

void PortfolioWidget::_open_allocation_chart()
{
    if (analytics.allocation_chart) {
        analytics.allocation_chart(this, current_prices());
        return;
    }
    _ctx.prompts->information(this, QStringLiteral("Allocation chart"),
                              QStringLiteral("The allocation chart opens here."));
}

void PortfolioWidget::_open_sector_breakdown()
{
    if (analytics.sector_breakdown) {
        analytics.sector_breakdown(this, current_prices());
        return;
    }
    _ctx.prompts->information(this, QStringLiteral("Sector breakdown"),
                              QStringLiteral("The sector breakdown opens here."));
}

void PortfolioWidget::_open_benchmark_comparison()
{
    if (analytics.benchmark_comparison) {
        analytics.benchmark_comparison(this);
        return;
    }
    _ctx.prompts->information(this, QStringLiteral("Benchmark comparison"),
                              QStringLiteral("The benchmark comparison opens here."));
}

void PortfolioWidget::_open_capital_gains()
{
    if (analytics.capital_gains) {
        analytics.capital_gains(this);
        return;
    }
    _ctx.prompts->information(this, QStringLiteral("Capital gains"),
                              QStringLiteral("The capital gains report opens here."));
}

} // namespace kelvora
