#include "portfolio/widgets/dividends_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "chart/flow_layout.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "core/theme.h"
#include "core/table_items.h"
#include "portfolio/widgets/portfolio_dialogs.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

namespace {

// The pair (holding id, dividend id) carried by a row's Date item.
constexpr int HOLDING_ROLE = Qt::UserRole;
constexpr int DIVIDEND_ROLE = Qt::UserRole + 1;

} // namespace

DividendSummary summarise_dividends(const PortfolioManager &manager, const QDate &today)
{
    DividendSummary s;
    s.year = today.year();
    const QString prefix = QString::number(s.year);
    double net = 0.0;
    for (const PortfolioHolding &h : manager.holdings) {
        net += h.net_invested();
        for (const Dividend &d : h.dividends) {
            s.total += d.amount;
            ++s.payments;
            if (d.date.startsWith(prefix))
                s.this_year += d.amount;
        }
    }
    s.yield = net > 0 ? s.this_year / net * 100.0 : 0.0;
    return s;
}

QString dividend_summary_text(const DividendSummary &s, const QString &symbol)
{
    return QStringLiteral("<h3>\U0001F4B0 Dividend Summary</h3>"
                          "<p><b>Total Dividends Received:</b> %1 (%2 payments)</p>"
                          "<p><b>Dividends This Year (%3):</b> %4</p>"
                          "<p><b>Yield (vs Net Invested):</b> %5%</p>")
        .arg(format_money(symbol, s.total, 2, false))
        .arg(s.payments)
        .arg(s.year)
        .arg(format_money(symbol, s.this_year, 2, false))
        .arg(QString::number(s.yield, 'f', 2));
}

QVector<DividendEntry> dividends_newest_first(const PortfolioManager &manager)
{
    QVector<DividendEntry> out;
    for (const PortfolioHolding &h : manager.holdings) {
        for (const Dividend &d : h.dividends)
            out.append({&h, &d});
    }
    std::stable_sort(out.begin(), out.end(), [](const DividendEntry &a, const DividendEntry &b) {
        return a.dividend->date > b.dividend->date;
    });
    return out;
}

DividendsDialog::DividendsDialog(PortfolioManager &manager, Prompts &prompts, const Clock &clock,
                                 QWidget *parent)
    : QDialog(parent), _manager(manager), _prompts(prompts), _clock(clock)
{
    setWindowTitle(QStringLiteral("Dividend Tracker"));
    // Never wider than the screen: the summary wraps and the holding list keeps a set width
    // whatever the names, so no row asks for more than the free area.
    resize(first_window_size(QSize(900, 600), QSize(600, 400), available_screen_size(parent)));
    auto *layout = new QVBoxLayout(this);

    summary_label = new QLabel(this);
    summary_label->setTextFormat(Qt::RichText);
    summary_label->setWordWrap(true);
    summary_label->setStyleSheet(QStringLiteral("background: #2a2a2b; padding: 15px; border-radius: 8px;"));
    layout->addWidget(summary_label);

    // The rule is scoped to the frame so that its padding does not widen each field in it;
    // the fields wrap into further rows on a narrow screen.
    auto *entry = new QFrame(this);
    entry->setObjectName(QStringLiteral("dividendEntry"));
    entry->setStyleSheet(QStringLiteral(
        "QFrame#dividendEntry { background: #333; padding: 10px; border-radius: 5px; }"));
    auto *row = new FlowLayout(entry, 10, 10);
    // A label and its field stay side by side.
    const auto field = [entry, row](const QString &label, QWidget *input) {
        auto *pair = new QWidget(entry);
        auto *pair_layout = new QHBoxLayout(pair);
        pair_layout->setContentsMargins(0, 0, 0, 0);
        pair_layout->addWidget(new QLabel(label, pair));
        input->setParent(pair);
        pair_layout->addWidget(input);
        row->addWidget(pair);
    };
    holding_combo = new QComboBox(entry);
    holding_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    holding_combo->setMinimumContentsLength(24);
    for (const PortfolioHolding &h : _manager.holdings)
        holding_combo->addItem(QStringLiteral("%1 (%2)").arg(h.name, h.ticker), h.id);
    field(QStringLiteral("Add Dividend:"), holding_combo);
    date_edit = new QDateEdit(_clock.today(), entry);
    date_edit->setCalendarPopup(true);
    date_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    field(QStringLiteral("Date:"), date_edit);
    amount_spin = new SelectAllDoubleSpinBox(entry);
    amount_spin->setRange(0.01, 1000000.0);
    amount_spin->setDecimals(2);
    amount_spin->setPrefix(_manager.currency_symbol());
    amount_spin->setValue(10.0);
    field(QStringLiteral("Amount:"), amount_spin);
    auto *add = new QPushButton(QStringLiteral("+ Add"), entry);
    connect(add, &QPushButton::clicked, this, &DividendsDialog::_add_dividend);
    row->addWidget(add);
    layout->addWidget(entry);

    table = new QTableWidget(0, 5, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Holding"),
                                      QStringLiteral("Ticker"), QStringLiteral("Amount"),
                                      QStringLiteral("Notes")});
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSortingEnabled(true);
    // Newest first until the user picks another column.
    table->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    layout->addWidget(table);

    auto *buttons = new QHBoxLayout;
    auto *remove = new QPushButton(QStringLiteral("Delete"), this);
    connect(remove, &QPushButton::clicked, this, &DividendsDialog::_delete_dividend);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    _populate_table();
}

void DividendsDialog::_populate_table()
{
    const QVector<DividendEntry> entries = dividends_newest_first(_manager);
    const QString symbol = _manager.currency_symbol();
    table->setSortingEnabled(false);
    table->setRowCount(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const DividendEntry &e = entries.at(i);
        auto *date = new QTableWidgetItem(e.dividend->date);
        date->setData(HOLDING_ROLE, e.holding->id);
        date->setData(DIVIDEND_ROLE, e.dividend->id);
        table->setItem(i, 0, date);
        table->setItem(i, 1, new QTableWidgetItem(e.holding->name));
        table->setItem(i, 2, new QTableWidgetItem(e.holding->ticker));
        auto *amount = new FigureItem(format_money(symbol, e.dividend->amount, 2, false),
                                      e.dividend->amount);
        amount->setForeground(QColor(QStringLiteral("#4ade80")));
        table->setItem(i, 3, amount);
        table->setItem(i, 4, new QTableWidgetItem(e.dividend->notes));
    }
    table->setSortingEnabled(true);
    summary_label->setText(
        dividend_summary_text(summarise_dividends(_manager, _clock.today()), symbol));
}

void DividendsDialog::_add_dividend()
{
    if (holding_combo->currentIndex() < 0) {
        _prompts.warning(this, QStringLiteral("No Holding"), QStringLiteral("Select a holding first."));
        return;
    }
    if (!_manager.add_dividend(holding_combo->currentData().toString(),
                               date_edit->date().toString(QStringLiteral("yyyy-MM-dd")),
                               amount_spin->value())) {
        _prompts.critical(this, QStringLiteral("Save Failed"), save_failed_text(_manager.save_error()));
        return;  // the amount stays in its box for another try
    }
    _populate_table();
    amount_spin->setValue(10.0);
}

void DividendsDialog::_delete_dividend()
{
    const int row = table->currentRow();
    if (row < 0) {
        _prompts.information(this, QStringLiteral("No Selection"),
                             QStringLiteral("Select a dividend to delete."));
        return;
    }
    const QTableWidgetItem *date = table->item(row, 0);
    if (!date || date->data(DIVIDEND_ROLE).toString().isEmpty())
        return;
    const QString holding_id = date->data(HOLDING_ROLE).toString();
    const QString dividend_id = date->data(DIVIDEND_ROLE).toString();
    if (_prompts.question(this, QStringLiteral("Confirm Delete"),
                          QStringLiteral("Delete this dividend entry?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!_manager.delete_dividend(holding_id, dividend_id))
        _prompts.critical(this, QStringLiteral("Save Failed"), save_failed_text(_manager.save_error()));
    _populate_table();
}

} // namespace kelvora
