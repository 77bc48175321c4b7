#include "portfolio/widgets/portfolio_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <cmath>

#include "core/background_call.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "portfolio/model/holding_gains.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"
#include "portfolio/model/portfolio_records.h"

namespace kelvora {

namespace {

const QString POUND = QStringLiteral("\u00a3");
const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

void set_status(QLabel *status, const QString &text, const char *colour)
{
    status->setText(text);
    status->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

QDateEdit *date_field(const QDate &date)
{
    auto *edit = new QDateEdit;
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(DATE_FORMAT);
    edit->setDate(date);
    return edit;
}

SelectAllDoubleSpinBox *money_field(double minimum, double maximum, int decimals,
                                    const QString &prefix, double value)
{
    auto *spin = new SelectAllDoubleSpinBox;
    spin->setDecimals(decimals);
    spin->setRange(minimum, maximum);
    spin->setPrefix(prefix);
    spin->setValue(value);
    return spin;
}

// The stretch and the OK/Cancel buttons that end each dialog: OK runs the dialog's
// own check, Cancel rejects.
template <typename D>
void finish_with_ok_cancel(QVBoxLayout *layout, D *dialog, void (D::*on_accept)())
{
    layout->addStretch();
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, on_accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
}

QFrame *separator_line()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("background-color: #505052;"));
    return line;
}

// The editable account types: the five wrappers both dialogs offer, then `last`.
QComboBox *account_type_field(const QString &last)
{
    auto *combo = new QComboBox;
    combo->setEditable(true);
    combo->addItems({QStringLiteral("SIPP"), QStringLiteral("ISA"), QStringLiteral("GIA"),
                     QStringLiteral("LISA"), QStringLiteral("Junior ISA"), last});
    return combo;
}

// The Fetch button and its status label, side by side.
QHBoxLayout *fetch_row(QPushButton **button, QLabel **status)
{
    auto *row = new QHBoxLayout;
    *button = new QPushButton(QStringLiteral("↻ Fetch Price"));
    *status = new QLabel;
    (*status)->setStyleSheet(QStringLiteral("color: #a0a0a3;"));
    row->addWidget(*button);
    row->addWidget(*status);
    row->addStretch();
    return row;
}

// "{x:,N}" without a symbol.
QString grouped(double value, int decimals)
{
    return format_money(QString(), value, decimals, false);
}

QString date_text(const QDate &date)
{
    return date.toString(DATE_FORMAT);
}

// The status of a look-up that found no price, as both transaction dialogs show it;
// false for a found price, which each dialog shows its own way.
bool show_lookup_problem(QLabel *status, const PriceAtDate &outcome, const QString &ticker)
{
    switch (outcome.kind) {
    case PriceAtDate::Found:
        return false;
    case PriceAtDate::DateInFuture:
        set_status(status, QStringLiteral("Date is in the future!"), "#f87171");
        break;
    case PriceAtDate::NoData:
        set_status(status, QStringLiteral("No data for %1").arg(ticker), "#f87171");
        break;
    case PriceAtDate::NoPrice:
        set_status(status, QStringLiteral("No price found"), "#f87171");
        break;
    case PriceAtDate::Failure:
        set_status(status, QStringLiteral("Error: %1").arg(outcome.error.left(30)), "#f87171");
        break;
    }
    return true;
}

// The status of a found price as the edit and sale dialogs show it: green when it is
// the close of the date asked, amber with its own date when an earlier close stands in.
void show_found_price(QLabel *status, const QString &price, const QDate &found,
                      const QDate &asked)
{
    if (found == asked)
        set_status(status, QStringLiteral("✓ Price: %1").arg(price), "#4ade80");
    else
        set_status(status, QStringLiteral("✓ %1 (from %2)").arg(price, date_text(found)),
                   "#fac858");
}

} // namespace

// ---- SelectAllDoubleSpinBox

void SelectAllDoubleSpinBox::focusInEvent(QFocusEvent *event)
{
    QDoubleSpinBox::focusInEvent(event);
    _select_all_later();
}

void SelectAllDoubleSpinBox::mousePressEvent(QMouseEvent *event)
{
    QDoubleSpinBox::mousePressEvent(event);
    _select_all_later();
}

void SelectAllDoubleSpinBox::_select_all_later()
{
    QTimer::singleShot(0, this, &QDoubleSpinBox::selectAll);
}

// ---- DialogPriceLookup

DialogPriceLookup::DialogPriceLookup(QDialog *dialog, const AppContext &context,
                                     const QString &ticker, const QString &currency)
    : _dialog(dialog), _ctx(context), _ticker(ticker), _currency(currency)
{
}

void DialogPriceLookup::attach(QDateEdit *date, QDoubleSpinBox *amount, QDoubleSpinBox *fees,
                               QPushButton *fetch_button, QLabel *status)
{
    _date = date;
    _amount = amount;
    _fees = fees;
    _fetch_button = fetch_button;
    _status = status;
}

std::optional<PriceAtDate> DialogPriceLookup::_look_up(QLabel *status) const
{
    const QDate date = _date->date();
    const QDate today = _ctx.clock->today();
    if (price_date_in_future(date, today)) {
        PriceAtDate outcome;
        outcome.kind = PriceAtDate::DateInFuture;
        return outcome;
    }
    std::shared_ptr<MarketDataClient> market = _ctx.market;
    const QString ticker = _ticker;
    const QString currency = _currency;
    return run_in_background<PriceAtDate>(
        [market, ticker, date, currency, today]() {
            return fetch_price_at_date(*market, ticker, date, currency, today);
        },
        BackgroundHold{nullptr, _dialog, true, status, QStringLiteral("Looking up…")});
}

std::optional<PriceAtDate> DialogPriceLookup::fetch() const
{
    _fetch_button->setEnabled(false);
    const std::optional<PriceAtDate> outcome = _look_up(_status);
    if (!outcome)
        return std::nullopt;  // the program is closing
    _fetch_button->setEnabled(true);
    if (show_lookup_problem(_status, *outcome, _ticker))
        return std::nullopt;
    return outcome;
}

std::optional<double> DialogPriceLookup::units_at(double price) const
{
    return units_for(_amount->value(), _fees->value(), price);
}

PriceOnAccept DialogPriceLookup::price_on_ok(double amount, double fees, QLabel *status) const
{
    PriceOnAccept out;
    const std::optional<PriceAtDate> outcome = _look_up(status);
    if (!outcome) {
        out.decision = PriceOnAccept::Closing;
        return out;
    }
    if (outcome->kind == PriceAtDate::Found && outcome->price > 0) {
        if (const auto units = units_for(amount, fees, outcome->price)) {
            out.decision = PriceOnAccept::Priced;
            out.price = outcome->price;
            out.units = *units;
            return out;
        }
    }
    const QString day = _date->date().toString(DATE_FORMAT);
    QString why = outcome->kind == PriceAtDate::Failure
                      ? QStringLiteral("Could not look up the price of %1 on %2: %3")
                            .arg(_ticker, day, outcome->error)
                      : QStringLiteral("No price found for %1 on %2").arg(_ticker, day);
    const QString question =
        why + QStringLiteral(".\n\nKeep it as a purchase without a price? Its units stay "
                             "pending until a price is found. No goes back to the dialog.");
    if (_ctx.prompts->question(_dialog, QStringLiteral("No Price Found"), question,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes)
        out.decision = PriceOnAccept::KeepWithoutPrice;
    else
        out.decision = PriceOnAccept::GoBack;
    return out;
}

// ---- AddHoldingDialog

AddHoldingDialog::AddHoldingDialog(const InstrumentList &instruments,
                                   const QString &currency_symbol, const AppContext &context,
                                   QWidget *parent, const QString &currency)
    : QDialog(parent), _ctx(context), _currency(currency)
{
    const QString symbol = currency_symbol.isEmpty() ? POUND : currency_symbol;
    setWindowTitle(QStringLiteral("Add New Holding"));
    resize(500, 450);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;

    instrument_combo = new QComboBox;
    instrument_combo->setEditable(true);
    instrument_combo->setInsertPolicy(QComboBox::NoInsert);
    for (const auto &instrument : instruments)
        instrument_combo->addItem(
            QStringLiteral("%1 (%2)").arg(instrument.name, instrument.ticker), instrument.ticker);
    instrument_combo->setCurrentIndex(-1);
    auto *completer = new QCompleter(instrument_combo->model(), instrument_combo);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    instrument_combo->setCompleter(completer);
    form->addRow(QStringLiteral("Instrument:"), instrument_combo);

    custom_ticker = new QLineEdit;
    custom_ticker->setPlaceholderText(QStringLiteral("Or enter ticker directly (e.g., AAPL)"));
    form->addRow(QStringLiteral("Custom Ticker:"), custom_ticker);
    custom_name = new QLineEdit;
    custom_name->setPlaceholderText(QStringLiteral("Optional - defaults to ticker"));
    form->addRow(QStringLiteral("Custom Name:"), custom_name);
    broker_edit = new QLineEdit;
    broker_edit->setPlaceholderText(QStringLiteral("e.g., AJ Bell, Hargreaves Lansdown, Vanguard"));
    form->addRow(QStringLiteral("Broker:"), broker_edit);
    account_combo = account_type_field(QStringLiteral("Trading Account"));
    account_combo->setCurrentIndex(0);
    form->addRow(QStringLiteral("Account Type:"), account_combo);
    date_edit = date_field(_ctx.clock->today());
    form->addRow(QStringLiteral("Purchase Date:"), date_edit);
    amount_spin = money_field(0.01, 10000000, 2, symbol, 100);
    form->addRow(QStringLiteral("Amount Invested:"), amount_spin);
    fees_spin = money_field(0, 10000, 2, symbol, 0);
    form->addRow(QStringLiteral("Fees (included in amount):"), fees_spin);
    notes_edit = new QLineEdit;
    notes_edit->setPlaceholderText(QStringLiteral("Optional notes"));
    form->addRow(QStringLiteral("Notes:"), notes_edit);
    layout->addLayout(form);

    auto *note = new QLabel(QStringLiteral("Note: The net amount invested = Amount - Fees"));
    note->setStyleSheet(QStringLiteral("color: #a0a0a3; font-style: italic;"));
    layout->addWidget(note);
    finish_with_ok_cancel(layout, this, &AddHoldingDialog::_on_accept);
}

void AddHoldingDialog::_on_accept()
{
    QString ticker;
    QString name;
    const QString custom = custom_ticker->text().trimmed();
    const QString typed_name = custom_name->text().trimmed();
    if (!custom.isEmpty()) {
        ticker = custom.toUpper();
        name = typed_name.isEmpty() ? ticker : typed_name;
    } else if (instrument_combo->currentIndex() >= 0) {
        ticker = instrument_combo->currentData().toString();
        const QString text = instrument_combo->currentText();
        const int cut = text.lastIndexOf(QLatin1String(" ("));
        name = cut >= 0 ? text.left(cut) : ticker;
        if (!typed_name.isEmpty())
            name = typed_name;
    } else {
        _ctx.prompts->warning(this, QStringLiteral("Missing Information"),
                              QStringLiteral("Please select an instrument or enter a ticker."));
        return;
    }
    const QString broker = broker_edit->text().trimmed();
    if (broker.isEmpty()) {
        _ctx.prompts->warning(this, QStringLiteral("Missing Information"),
                              QStringLiteral("Please enter a broker name."));
        return;
    }
    if (fees_spin->value() >= amount_spin->value()) {
        _ctx.prompts->warning(
            this, QStringLiteral("Invalid Fees"),
            QStringLiteral("Fees cannot be equal to or greater than the amount invested."));
        return;
    }
    DialogPriceLookup pricing(this, _ctx, ticker, _currency);
    pricing.attach(date_edit, amount_spin, fees_spin);
    const PriceOnAccept priced = pricing.price_on_ok(amount_spin->value(), fees_spin->value());
    if (!priced.accepted())
        return;
    NewHoldingResult result;
    result.units = priced.units;
    result.price_at_purchase = priced.price;
    result.ticker = ticker;
    result.name = name;
    result.broker = broker;
    result.account_type = account_combo->currentText();
    result.purchase_date = date_text(date_edit->date());
    result.amount = amount_spin->value();
    result.fees = fees_spin->value();
    result.notes = notes_edit->text().trimmed();
    _result = result;
    accept();
}

// ---- AddTransactionDialog

AddTransactionDialog::AddTransactionDialog(const PortfolioHolding &holding,
                                           const QString &currency_symbol,
                                           const AppContext &context, const QString &currency,
                                           QWidget *parent)
    : QDialog(parent), _ctx(context), _pricing(this, context, holding.ticker, currency),
      _symbol(currency_symbol.isEmpty() ? POUND : currency_symbol)
{
    const QString &symbol = _symbol;
    setWindowTitle(QStringLiteral("Add Top-Up: %1").arg(holding.name));
    resize(450, 380);
    auto *layout = new QVBoxLayout(this);

    auto *info = new QLabel(QStringLiteral("<b>%1</b> (%2)<br>Broker: %3 (%4)<br>Current invested: %5")
                                .arg(holding.name.toHtmlEscaped(), holding.ticker.toHtmlEscaped(),
                                     holding.broker.toHtmlEscaped(),
                                     holding.account_type.toHtmlEscaped(),
                                     format_money(symbol, holding.total_invested(), 2, false)
                                         .toHtmlEscaped()));
    info->setTextFormat(Qt::RichText);
    info->setStyleSheet(QStringLiteral("background: #2a2a2b; padding: 10px; border-radius: 5px;"));
    layout->addWidget(info);

    auto *form = new QFormLayout;
    date_edit = date_field(_ctx.clock->today());
    form->addRow(QStringLiteral("Date:"), date_edit);
    amount_spin = money_field(0.01, 10000000, 2, symbol, 100);
    form->addRow(QStringLiteral("Amount:"), amount_spin);
    fees_spin = money_field(0, 10000, 2, symbol, 0);
    form->addRow(QStringLiteral("Fees:"), fees_spin);
    layout->addLayout(form);

    layout->addWidget(separator_line());
    layout->addWidget(new QLabel(QStringLiteral("<b>Auto-calculated (Fetch, or looked up on OK):</b>")));
    auto *calc = new QFormLayout;
    price_label = new QLabel(QStringLiteral("—"));
    units_label = new QLabel(QStringLiteral("—"));
    calc->addRow(QStringLiteral("Price at Date:"), price_label);
    calc->addRow(QStringLiteral("Units to Buy:"), units_label);
    layout->addLayout(calc);

    layout->addLayout(fetch_row(&btn_fetch, &status_label));
    finish_with_ok_cancel(layout, this, &AddTransactionDialog::_on_accept);
    _pricing.attach(date_edit, amount_spin, fees_spin, btn_fetch, status_label);

    connect(btn_fetch, &QPushButton::clicked, this, &AddTransactionDialog::_fetch_price);
    connect(date_edit, &QDateEdit::dateChanged, this, &AddTransactionDialog::_clear_fetched_price);
    connect(amount_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &AddTransactionDialog::_on_inputs_changed);
    connect(fees_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &AddTransactionDialog::_on_inputs_changed);
}

void AddTransactionDialog::_clear_fetched_price()
{
    // The price found was the old date's: it goes, with its mark.
    _fetched_price = 0.0;
    _fetched_units = 0.0;
    price_label->setText(QStringLiteral("—"));
    units_label->setText(QStringLiteral("—"));
    set_status(status_label, QString(), "#a0a0a3");
}

void AddTransactionDialog::_on_inputs_changed()
{
    if (const auto units = _pricing.units_at(_fetched_price)) {
        _fetched_units = *units;
        units_label->setText(grouped(_fetched_units, 6));
    }
}

void AddTransactionDialog::_fetch_price()
{
    const std::optional<PriceAtDate> outcome = _pricing.fetch();
    if (!outcome)
        return;
    _fetched_price = outcome->price;
    price_label->setText(format_money(_symbol, outcome->price, 4, false));
    _on_inputs_changed();  // the units at that price
    if (outcome->date == date_edit->date())
        set_status(status_label, QStringLiteral("✓ Found"), "#4ade80");
    else
        set_status(status_label, QStringLiteral("✓ Using %1").arg(date_text(outcome->date)),
                   "#fac858");
}

void AddTransactionDialog::_on_accept()
{
    if (fees_spin->value() >= amount_spin->value()) {
        _ctx.prompts->warning(this, QStringLiteral("Invalid Fees"),
                              QStringLiteral("Fees cannot be equal to or greater than the amount."));
        return;
    }
    TransactionResult result;
    result.date = date_text(date_edit->date());
    result.amount = amount_spin->value();
    result.fees = fees_spin->value();
    result.units = _fetched_units;
    result.price_at_purchase = _fetched_price;
    if (!(_fetched_price > 0) || !(_fetched_units > 0)) {
        // No price fetched for this date: it is looked up now.
        const PriceOnAccept priced = _pricing.price_on_ok(result.amount, result.fees, status_label);
        if (!priced.accepted())
            return;
        result.units = priced.units;
        result.price_at_purchase = priced.price;
    }
    _result = result;
    accept();
}

// ---- EditTransactionDialog

namespace {

enum StoredField { AMOUNT = 0, FEES = 1, PRICE = 2, UNITS = 3 };

// A field that can show the stored value: its usual range widened to take it, so
// that opening the dialog never clamps what the file holds.
SelectAllDoubleSpinBox *field_holding(double minimum, double maximum, int decimals,
                                      const QString &prefix, double stored)
{
    if (std::isfinite(stored)) {
        minimum = std::min(minimum, stored);
        maximum = std::max(maximum, stored);
    }
    return money_field(minimum, maximum, decimals, prefix, stored);
}

} // namespace

EditTransactionDialog::EditTransactionDialog(const PortfolioTransaction &transaction,
                                             const QString &holding_name, const QString &ticker,
                                             const QString &currency_symbol,
                                             const AppContext &context, const QString &currency,
                                             QWidget *parent)
    : QDialog(parent), _ctx(context), _pricing(this, context, ticker, currency),
      _symbol(currency_symbol.isEmpty() ? POUND : currency_symbol),
      _stored_date(transaction.date),
      _stored{transaction.amount, transaction.fees, transaction.price_at_purchase,
              transaction.units}
{
    setWindowTitle(QStringLiteral("Edit Transaction: %1").arg(holding_name));
    resize(450, 350);
    auto *layout = new QVBoxLayout(this);

    auto *form = new QFormLayout;
    const QDate stored_date = parse_purchase_date(transaction.date);
    date_edit = date_field(stored_date.isValid() ? stored_date : _ctx.clock->today());
    form->addRow(QStringLiteral("Date:"), date_edit);
    amount_spin = field_holding(0.01, 10000000, 2, _symbol, transaction.amount);
    form->addRow(QStringLiteral("Amount:"), amount_spin);
    fees_spin = field_holding(0, 10000, 2, _symbol, transaction.fees);
    form->addRow(QStringLiteral("Fees:"), fees_spin);
    layout->addLayout(form);

    layout->addWidget(separator_line());
    layout->addWidget(new QLabel(QStringLiteral("<b>Auto-calculated values:</b>")));
    auto *calc = new QFormLayout;
    price_spin = field_holding(0, 10000000, 4, _symbol, transaction.price_at_purchase);
    calc->addRow(QStringLiteral("Price at Purchase:"), price_spin);
    units_spin = field_holding(0, 10000000, 6, QString(), transaction.units);
    calc->addRow(QStringLiteral("Units:"), units_spin);
    layout->addLayout(calc);

    layout->addLayout(fetch_row(&btn_fetch, &status_label));
    finish_with_ok_cancel(layout, this, &EditTransactionDialog::_on_accept);
    _pricing.attach(date_edit, amount_spin, fees_spin, btn_fetch, status_label);

    // Connected after the stored values are in: opening recomputes nothing.
    connect(btn_fetch, &QPushButton::clicked, this, &EditTransactionDialog::_fetch_price);
    connect(date_edit, &QDateEdit::dateChanged, this, [this] {
        _date_touched = true;
        _clear_price();
    });
    const auto watch = [this](SelectAllDoubleSpinBox *spin, StoredField field, auto then) {
        connect(spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, field, then] {
            _touched[field] = true;
            (this->*then)();
        });
    };
    watch(amount_spin, AMOUNT, &EditTransactionDialog::_on_inputs_changed);
    watch(fees_spin, FEES, &EditTransactionDialog::_on_inputs_changed);
    watch(price_spin, PRICE, &EditTransactionDialog::_on_price_changed);
    connect(units_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this] { _touched[UNITS] = true; });
}

void EditTransactionDialog::_clear_price()
{
    // The price (fetched or stored) was the old date's: it goes, with its mark, and OK
    // looks up the new date's unless one is fetched or typed.
    for (SelectAllDoubleSpinBox *spin : {price_spin, units_spin}) {
        const bool blocked = spin->blockSignals(true);
        spin->setValue(0.0);
        spin->blockSignals(blocked);
    }
    _touched[PRICE] = true;
    _touched[UNITS] = true;
    set_status(status_label, QString(), "#a0a0a3");
}

void EditTransactionDialog::_on_inputs_changed()
{
    _calculate_units();
}

void EditTransactionDialog::_on_price_changed()
{
    _calculate_units();
}

void EditTransactionDialog::_calculate_units()
{
    const auto units = _pricing.units_at(price_spin->value());
    if (!units)
        return;
    const bool blocked = units_spin->blockSignals(true);
    if (*units > units_spin->maximum())
        units_spin->setMaximum(*units);
    units_spin->setValue(*units);
    units_spin->blockSignals(blocked);
    _touched[UNITS] = true;
}

void EditTransactionDialog::_fetch_price()
{
    const std::optional<PriceAtDate> outcome = _pricing.fetch();
    if (!outcome)
        return;
    if (outcome->price > price_spin->maximum())
        price_spin->setMaximum(outcome->price);
    price_spin->setValue(outcome->price);
    _touched[PRICE] = true;
    _calculate_units();
    const QString price = _symbol + QString::number(outcome->price, 'f', 4);
    show_found_price(status_label, price, outcome->date, date_edit->date());
}

void EditTransactionDialog::_on_accept()
{
    const auto value = [this](StoredField field, const SelectAllDoubleSpinBox *spin) {
        return _touched[field] ? spin->value() : _stored[field];
    };
    TransactionResult result;
    result.date = _date_touched ? date_text(date_edit->date()) : _stored_date;
    result.amount = value(AMOUNT, amount_spin);
    result.fees = value(FEES, fees_spin);
    result.price_at_purchase = value(PRICE, price_spin);
    result.units = value(UNITS, units_spin);
    if (result.fees >= result.amount) {
        _ctx.prompts->warning(this, QStringLiteral("Invalid Fees"),
                              QStringLiteral("Fees cannot be equal to or greater than the amount."));
        return;
    }
    if (_date_touched && !(result.price_at_purchase > 0)) {
        const PriceOnAccept priced = _pricing.price_on_ok(result.amount, result.fees);
        if (!priced.accepted())
            return;
        result.units = priced.units;
        result.price_at_purchase = priced.price;
    }
    _result = result;
    accept();
}

// ---- SaleDialog

SaleDialog::SaleDialog(const PortfolioHolding &holding, const PortfolioSale *sale,
                       const QString &currency_symbol, const AppContext &context,
                       const QString &currency, QWidget *parent)
    : QDialog(parent), _holding(holding), _sale_id(sale ? sale->id : QString()), _ctx(context),
      _pricing(this, context, holding.ticker, currency),
      _symbol(currency_symbol.isEmpty() ? POUND : currency_symbol),
      _stored_date(sale ? sale->date : QString())
{
    if (sale) {
        _stored[0] = sale->units;
        _stored[1] = sale->amount;
        _stored[2] = sale->fees;
    } else {
        std::fill(std::begin(_touched), std::end(_touched), true);  // nothing stored to keep
        _date_touched = true;
    }
    setWindowTitle((sale ? QStringLiteral("Edit Sale: %1") : QStringLiteral("Sell: %1")).arg(holding.name));
    resize(450, 420);
    auto *layout = new QVBoxLayout(this);

    auto *info = new QLabel(QStringLiteral("<b>%1</b> (%2)<br>Broker: %3 (%4)")
                                .arg(holding.name.toHtmlEscaped(), holding.ticker.toHtmlEscaped(),
                                     holding.broker.toHtmlEscaped(),
                                     holding.account_type.toHtmlEscaped()));
    info->setTextFormat(Qt::RichText);
    info->setStyleSheet(QStringLiteral("background: #2a2a2b; padding: 10px; border-radius: 5px;"));
    layout->addWidget(info);

    auto *form = new QFormLayout;
    const QDate stored = sale ? parse_purchase_date(sale->date) : QDate();
    date_edit = date_field(stored.isValid() ? stored : _ctx.clock->today());
    form->addRow(QStringLiteral("Date:"), date_edit);
    held_label = new QLabel;
    form->addRow(QStringLiteral("Units available:"), held_label);
    const double max_figure = 1e12;
    units_spin = field_holding(0, max_figure, 6, QString(), _stored[0]);
    form->addRow(QStringLiteral("Units Sold:"), units_spin);
    price_spin = field_holding(0, max_figure, 4, _symbol, _stored[0] > 0 ? _stored[1] / _stored[0] : 0.0);
    form->addRow(QStringLiteral("Price per Unit:"), price_spin);
    amount_spin = field_holding(0, max_figure, 2, _symbol, _stored[1]);
    form->addRow(QStringLiteral("Proceeds (units × price):"), amount_spin);
    fees_spin = field_holding(0, max_figure, 2, _symbol, _stored[2]);
    form->addRow(QStringLiteral("Fees (costs of selling):"), fees_spin);
    notes_edit = new QLineEdit(sale ? sale->notes : QString());
    notes_edit->setPlaceholderText(QStringLiteral("Optional notes"));
    form->addRow(QStringLiteral("Notes:"), notes_edit);
    layout->addLayout(form);

    auto *note = new QLabel(QStringLiteral("Note: You receive the proceeds less the fees"));
    note->setStyleSheet(QStringLiteral("color: #a0a0a3; font-style: italic;"));
    layout->addWidget(note);
    layout->addLayout(fetch_row(&btn_fetch, &status_label));
    finish_with_ok_cancel(layout, this, &SaleDialog::_on_accept);
    _pricing.attach(date_edit, nullptr, nullptr, btn_fetch, status_label);
    _show_units_held();

    // Connected after the stored values are in: opening touches nothing.
    connect(btn_fetch, &QPushButton::clicked, this, &SaleDialog::_fetch_price);
    connect(date_edit, &QDateEdit::dateChanged, this, [this] { _date_touched = true; });
    connect(date_edit, &QDateEdit::dateChanged, this, &SaleDialog::_show_units_held);
    const SelectAllDoubleSpinBox *watched[3] = {units_spin, amount_spin, fees_spin};
    for (int i = 0; i < 3; ++i)
        connect(watched[i], qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, i] { _touched[i] = true; });
    connect(units_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SaleDialog::_amount_from_price);
    connect(price_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SaleDialog::_amount_from_price);
    connect(amount_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SaleDialog::_price_from_amount);
}

void SaleDialog::_show_units_held()
{
    const QString date = _date_touched ? date_text(date_edit->date()) : _stored_date;
    held_label->setText(units_text(std::max(0.0, units_available_to_sell(_holding, date, _sale_id))));
}

void SaleDialog::_amount_from_price()
{
    if (!(price_spin->value() > 0))
        return;
    const bool blocked = amount_spin->blockSignals(true);
    amount_spin->setValue(units_spin->value() * price_spin->value());
    amount_spin->blockSignals(blocked);
    _touched[1] = true;
}

void SaleDialog::_price_from_amount()
{
    if (!(units_spin->value() > 0))
        return;
    const bool blocked = price_spin->blockSignals(true);
    price_spin->setValue(amount_spin->value() / units_spin->value());
    price_spin->blockSignals(blocked);
}

void SaleDialog::_fetch_price()
{
    const std::optional<PriceAtDate> outcome = _pricing.fetch();
    if (!outcome)
        return;
    price_spin->setValue(outcome->price);  // the amount follows
    const QString price = format_money(_symbol, outcome->price, 4, false);
    show_found_price(status_label, price, outcome->date, date_edit->date());
}

void SaleDialog::_on_accept()
{
    const SelectAllDoubleSpinBox *fields[3] = {units_spin, amount_spin, fees_spin};
    const auto value = [&](int i) { return _touched[i] ? fields[i]->value() : _stored[i]; };
    SaleResult result;
    result.date = _date_touched ? date_text(date_edit->date()) : _stored_date;
    result.units = value(0);
    result.amount = value(1);
    result.fees = value(2);
    result.notes = notes_edit->text().trimmed();
    const QString refusal = sale_refusal(_holding, result.date, result.units, _sale_id);
    if (!refusal.isEmpty()) {
        _ctx.prompts->warning(this, QStringLiteral("Invalid Sale"), refusal);
        return;
    }
    if (!(result.amount > 0)) {
        _ctx.prompts->warning(this, QStringLiteral("Missing Information"),
                              QStringLiteral("Please enter the price or the proceeds (or press Fetch)."));
        return;
    }
    if (result.fees > result.amount) {
        _ctx.prompts->warning(this, QStringLiteral("Invalid Fees"),
                              QStringLiteral("Fees cannot be greater than the proceeds."));
        return;
    }
    _result = result;
    accept();
}

// ---- EditHoldingDetailsDialog

EditHoldingDetailsDialog::EditHoldingDetailsDialog(const PortfolioHolding &holding,
                                                   const AppContext &context, QWidget *parent)
    : QDialog(parent), _ctx(context)
{
    setWindowTitle(QStringLiteral("Edit Holding Details"));
    resize(400, 200);
    auto *layout = new QVBoxLayout(this);
    auto *ticker = new QLabel(QStringLiteral("<b>Ticker:</b> %1").arg(holding.ticker.toHtmlEscaped()));
    ticker->setTextFormat(Qt::RichText);
    layout->addWidget(ticker);
    auto *form = new QFormLayout;
    name_edit = new QLineEdit(holding.name);
    form->addRow(QStringLiteral("Name:"), name_edit);
    broker_edit = new QLineEdit(holding.broker);
    form->addRow(QStringLiteral("Broker:"), broker_edit);
    account_combo = account_type_field(QStringLiteral("Other"));
    account_combo->setEditText(holding.account_type);
    form->addRow(QStringLiteral("Account Type:"), account_combo);
    layout->addLayout(form);
    finish_with_ok_cancel(layout, this, &EditHoldingDetailsDialog::_on_accept);
}

void EditHoldingDetailsDialog::_on_accept()
{
    HoldingDetailsResult result;
    result.name = name_edit->text().trimmed();
    result.broker = broker_edit->text().trimmed();
    result.account_type = account_combo->currentText().trimmed();
    if (result.name.isEmpty()) {
        _ctx.prompts->warning(this, QStringLiteral("Invalid Name"),
                              QStringLiteral("Name cannot be empty."));
        return;
    }
    if (result.broker.isEmpty()) {
        _ctx.prompts->warning(this, QStringLiteral("Invalid Broker"),
                              QStringLiteral("Broker cannot be empty."));
        return;
    }
    _result = result;
    accept();
}

} // namespace kelvora
