#include "portfolio/widgets/transactions_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/prompts.h"
#include "core/table_items.h"
#include "portfolio/model/holding_gains.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

namespace {

// The Date cell's second role: whether its row is a sale.
constexpr int SALE_ROLE = Qt::UserRole + 1;
constexpr int COL_TYPE = 5;

bool is_sale_row(const QTableWidget *table, int row)
{
    const QTableWidgetItem *date = table->item(row, 0);
    return date && date->data(SALE_ROLE).toBool();
}

} // namespace

TransactionsDialog::TransactionsDialog(PortfolioHolding &holding, PortfolioManager &manager,
                                       const AppContext &context, QWidget *parent)
    : QDialog(parent), _manager(manager), _ctx(context), _holding_id(holding.id),
      _symbol(manager.currency_symbol())
{
    setWindowTitle(QStringLiteral("Transactions: %1").arg(holding.name));
    resize(700, 400);
    auto *layout = new QVBoxLayout(this);

    auto *header = new QLabel(this);
    header->setTextFormat(Qt::RichText);
    header->setText(QStringLiteral("<b>%1</b> (%2) | Broker: %3 (%4)")
                        .arg(holding.name.toHtmlEscaped(), holding.ticker.toHtmlEscaped(),
                             holding.broker.toHtmlEscaped(), holding.account_type.toHtmlEscaped()));
    layout->addWidget(header);

    table = new QTableWidget(0, 6, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Amount"),
                                      QStringLiteral("Fees"), QStringLiteral("Net Amount"),
                                      QStringLiteral("Units"), QStringLiteral("Type")});
    table->horizontalHeaderItem(1)->setToolTip(
        QStringLiteral("Paid for a purchase, fees included; the gross proceeds of a sale"));
    table->horizontalHeaderItem(3)->setToolTip(
        QStringLiteral("Amount less fees: invested by a purchase, received from a sale"));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    allow_sorting_by_header(table);
    connect(table, &QTableWidget::doubleClicked, this, [this] { _edit_transaction(); });
    layout->addWidget(table);

    summary_label = new QLabel(this);
    summary_label->setTextFormat(Qt::RichText);
    layout->addWidget(summary_label);

    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Add Top-Up"), this);
    auto *sell = new QPushButton(QStringLiteral("Add Sale…"), this);
    auto *edit = new QPushButton(QStringLiteral("Edit Selected"), this);
    auto *remove = new QPushButton(QStringLiteral("Delete Selected"), this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(add, &QPushButton::clicked, this, &TransactionsDialog::_add_transaction);
    connect(sell, &QPushButton::clicked, this, &TransactionsDialog::_add_sale);
    connect(edit, &QPushButton::clicked, this, &TransactionsDialog::_edit_transaction);
    connect(remove, &QPushButton::clicked, this, &TransactionsDialog::_delete_transaction);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(add);
    buttons->addWidget(sell);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    _populate_table();
    _update_summary();
}

QList<int> TransactionsDialog::_selected_rows() const
{
    QList<int> rows;
    for (const QTableWidgetItem *item : table->selectedItems()) {
        if (!rows.contains(item->row()))
            rows.append(item->row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

PortfolioHolding *TransactionsDialog::_holding() const
{
    return _manager.holdings.find(_holding_id);
}

void TransactionsDialog::_populate_table()
{
    const PortfolioHolding *h = _holding();
    QVector<PortfolioTransaction> purchases;
    if (h)
        purchases = QVector<PortfolioTransaction>(h->transactions.begin(), h->transactions.end());
    std::stable_sort(purchases.begin(), purchases.end(),
                     [](const PortfolioTransaction &a, const PortfolioTransaction &b) {
                         return a.date < b.date;
                     });
    QVector<PortfolioSale> sales;
    if (h)
        sales = QVector<PortfolioSale>(h->sales.begin(), h->sales.end());
    std::stable_sort(sales.begin(), sales.end(),
                     [](const PortfolioSale &a, const PortfolioSale &b) { return a.date < b.date; });
    const SortingPause pause(table);
    table->setRowCount(purchases.size() + sales.size());
    const auto fill = [this](int row, const QString &date_text, const QString &id, bool sale,
                             double amount, double fees, const QString &units, double unit_count) {
        auto *date = new QTableWidgetItem(date_text);
        date->setData(Qt::UserRole, id);
        date->setData(SALE_ROLE, sale);
        table->setItem(row, 0, date);
        table->setItem(row, 1, new FigureItem(format_money(_symbol, amount, 2, false), amount));
        table->setItem(row, 2, new FigureItem(format_money(_symbol, fees, 2, false), fees));
        table->setItem(row, 3, new FigureItem(format_money(_symbol, amount - fees, 2, false), amount - fees));
        table->setItem(row, 4, std::isnan(unit_count) ? new FigureItem(units) : new FigureItem(units, unit_count));
        table->setItem(row, COL_TYPE, new QTableWidgetItem(sale ? QStringLiteral("Sell")
                                                                : QStringLiteral("Buy")));
    };
    // Purchases and sales merged by date, a day's purchases first.
    int p = 0;
    int s = 0;
    for (int row = 0; p < purchases.size() || s < sales.size(); ++row) {
        if (s == sales.size() || (p < purchases.size() && !(sales.at(s).date < purchases.at(p).date))) {
            const PortfolioTransaction &t = purchases.at(p++);
            // No units yet: the purchase waits for its price.
            fill(row, t.date, t.id, false, t.amount, t.fees,
                 t.units > 0 ? format_money(QString(), t.units, 4, false)
                             : QStringLiteral("price pending"),
                 t.units > 0 ? t.units : std::nan(""));
        } else {
            const PortfolioSale &sale = sales.at(s++);
            fill(row, sale.date, sale.id, true, sale.amount, sale.fees,
                 format_money(QString(), -sale.units, 4, false), -sale.units);
        }
    }
}

void TransactionsDialog::_update_summary()
{
    const PortfolioHolding *h = _holding();
    if (!h)
        return;
    QString text = QStringLiteral("<b>Total:</b> %1 invested | %2 fees | %3 net | %4 units")
                       .arg(format_money(_symbol, h->total_invested(), 2, false),
                            format_money(_symbol, h->total_fees(), 2, false),
                            format_money(_symbol, h->net_invested(), 2, false),
                            format_money(QString(), h->total_units(), 4, false));
    if (!h->sales.isEmpty()) {
        const PooledGains g = pooled_gains(*h);
        text += QStringLiteral("<br><b>Sold:</b> %1 units for %2 net of %3 fees | realised gain %4 "
                               "(proceeds less fees less the pooled average cost of the units sold)")
                    .arg(format_money(QString(), h->units_sold(), 4, false),
                         format_money(_symbol, g.net_proceeds(), 2, false),
                         format_money(_symbol, g.sale_fees, 2, false),
                         format_money(_symbol, g.realised, 2, true));
    }
    summary_label->setText(text);
}

std::optional<TransactionResult> TransactionsDialog::_run_add_dialog(const PortfolioHolding &holding)
{
    AddTransactionDialog dialog(holding, _symbol, _ctx, _manager.currency, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.get_result();
}

std::optional<TransactionResult>
TransactionsDialog::_run_edit_dialog(const PortfolioTransaction &purchase,
                                     const PortfolioHolding &holding)
{
    EditTransactionDialog dialog(purchase, holding.name, holding.ticker, _symbol, _ctx,
                                 _manager.currency, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.get_result();
}

std::optional<SaleResult> TransactionsDialog::_run_sale_dialog(const PortfolioHolding &holding,
                                                              const PortfolioSale *sale)
{
    SaleDialog dialog(holding, sale, _symbol, _ctx, _manager.currency, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.get_result();
}

bool TransactionsDialog::_sale_recorded(bool recorded, const QString &refusal)
{
    if (!recorded && !refusal.isEmpty())
        _ctx.prompts->warning(this, QStringLiteral("Invalid Sale"), refusal);
    else if (!recorded)
        _save_failed();
    if (recorded) {
        _changed = true;
        _populate_table();
        _update_summary();
    }
    return recorded;
}

void TransactionsDialog::_add_sale()
{
    const PortfolioHolding *h = _holding();
    if (!h)
        return;
    const std::optional<SaleResult> r = _run_sale_dialog(*h, nullptr);
    if (!r)
        return;
    QString refusal;
    _sale_recorded(_manager.add_sale(_holding_id, r->date, r->units, r->amount, r->fees, r->notes,
                                     &refusal) != nullptr,
                   refusal);
}

void TransactionsDialog::_edit_sale(const QString &sale_id)
{
    const PortfolioHolding *h = _holding();
    if (!h)
        return;
    const auto found = std::find_if(h->sales.cbegin(), h->sales.cend(),
                                    [&sale_id](const PortfolioSale &s) { return s.id == sale_id; });
    if (found == h->sales.cend())
        return;
    const PortfolioSale sale = *found;  // the dialog must not see the list change
    const std::optional<SaleResult> r = _run_sale_dialog(*h, &sale);
    if (!r)
        return;
    QString refusal;
    _sale_recorded(_manager.update_sale(_holding_id, sale_id, r->date, r->units, r->amount, r->fees,
                                        r->notes, &refusal),
                   refusal);
}

void TransactionsDialog::_add_transaction()
{
    const PortfolioHolding *h = _holding();
    if (!h)
        return;
    const std::optional<TransactionResult> r = _run_add_dialog(*h);
    if (!r)
        return;
    if (!_manager.add_transaction(_holding_id, r->date, r->amount, r->fees, r->units,
                                  r->price_at_purchase))
        _save_failed();
    else
        _changed = true;
    _populate_table();
    _update_summary();
}

void TransactionsDialog::_edit_transaction()
{
    const QList<int> rows = _selected_rows();
    if (rows.isEmpty()) {
        _ctx.prompts->information(this, QStringLiteral("No Selection"),
                                  QStringLiteral("Select a transaction to edit."));
        return;
    }
    const QTableWidgetItem *date = table->item(rows.first(), 0);
    const PortfolioHolding *h = _holding();
    if (!date || !h)
        return;
    const QString id = date->data(Qt::UserRole).toString();
    if (date->data(SALE_ROLE).toBool()) {
        _edit_sale(id);
        return;
    }
    const auto found = std::find_if(h->transactions.cbegin(), h->transactions.cend(),
                                    [&id](const PortfolioTransaction &t) { return t.id == id; });
    if (found == h->transactions.cend())
        return;
    const PortfolioTransaction purchase = *found;  // the dialog must not see the list change
    const std::optional<TransactionResult> r = _run_edit_dialog(purchase, *h);
    if (!r)
        return;
    if (!_manager.update_transaction(_holding_id, id, r->date, r->amount, r->fees, r->units,
                                     r->price_at_purchase))
        _save_failed();
    else
        _changed = true;
    _populate_table();
    _update_summary();
}

void TransactionsDialog::_save_failed()
{
    _ctx.prompts->critical(this, QStringLiteral("Save Failed"),
                           save_failed_text(_manager.save_error()));
}

void TransactionsDialog::_delete_transaction()
{
    QList<int> rows = _selected_rows();
    if (rows.isEmpty()) {
        _ctx.prompts->information(this, QStringLiteral("No Selection"),
                                  QStringLiteral("Select a transaction to delete."));
        return;
    }
    std::reverse(rows.begin(), rows.end());
    const PortfolioHolding *h = _holding();
    if (!h)
        return;
    // Every id is read before the first deletion: the table is not refilled between.
    QStringList ids;
    QStringList sale_ids;
    for (int row : rows) {
        if (const QTableWidgetItem *date = table->item(row, 0))
            (is_sale_row(table, row) ? sale_ids : ids).append(date->data(Qt::UserRole).toString());
    }
    // Purchases whose units a sale still needs stay: the sales would exceed the holding.
    if (!ids.isEmpty() && !h->sales.isEmpty()) {
        PortfolioHolding after = *h;
        for (const QString &id : ids)
            after.transactions.erase(std::remove_if(after.transactions.begin(), after.transactions.end(),
                                                    [&id](const PortfolioTransaction &t) { return t.id == id; }),
                                     after.transactions.end());
        for (const QString &id : sale_ids)
            after.sales.erase(std::remove_if(after.sales.begin(), after.sales.end(),
                                             [&id](const PortfolioSale &s) { return s.id == id; }),
                              after.sales.end());
        for (const PortfolioSale &s : after.sales) {
            if (!sale_refusal(after, s.date, s.units, s.id).isEmpty()) {
                _ctx.prompts->warning(
                    this, QStringLiteral("Units Still Sold"),
                    QStringLiteral("The sale of %1 units on %2 needs the units of these purchases. "
                                   "Delete or change that sale first.")
                        .arg(units_text(s.units), s.date));
                return;
            }
        }
    }
    if (!ids.isEmpty() && h->transactions.size() <= ids.size()
        && _ctx.prompts->question(this, QStringLiteral("Delete Holding?"),
                                  QStringLiteral("Deleting all transactions will delete the entire "
                                                 "holding. Continue?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    bool failed = false;
    for (const QString &id : sale_ids) {
        if (!_manager.delete_sale(_holding_id, id)) {
            failed = true;
            break;
        }
        _changed = true;
    }
    for (int i = 0; !failed && i < ids.size(); ++i) {
        if (!_manager.delete_transaction(_holding_id, ids.at(i))) {
            failed = true;
            break;
        }
        _changed = true;
    }
    if (failed)
        _save_failed();  // what was deleted before stays deleted, and saved
    if (!_holding()) {
        _ctx.prompts->information(this, QStringLiteral("Holding Deleted"),
                                  QStringLiteral("The holding has been deleted."));
        accept();
        return;
    }
    _populate_table();
    _update_summary();
}

} // namespace kelvora
