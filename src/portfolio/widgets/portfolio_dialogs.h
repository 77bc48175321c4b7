#pragma once

#include <QDate>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QString>
#include <QVector>

#include <optional>

#include "catalogue/category_map.h"
#include "core/app_context.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvora {

struct PortfolioHolding;
struct PortfolioSale;
struct PortfolioTransaction;
struct PriceAtDate;


// What AddHoldingDialog hands back: passed in this order to add_holding.
struct NewHoldingResult
{
    QString ticker;
    QString name;
    QString broker;        // trimmed, never empty
    QString account_type;  // as shown, not trimmed
    QString purchase_date;  // "yyyy-MM-dd"
    double amount = 0.0;    // fees included
    double fees = 0.0;      // less than amount
    QString notes;          // trimmed
    // The close on the purchase date, looked up on OK; both 0 when the user kept the
    // purchase without a price (price pending).
    double units = 0.0;
    double price_at_purchase = 0.0;
};

// What the two transaction dialogs hand back: passed to add_transaction or
// update_transaction. Units and price are 0 when no price was found.
struct TransactionResult
{
    QString date;  // "yyyy-MM-dd"
    double amount = 0.0;
    double fees = 0.0;
    double units = 0.0;
    double price_at_purchase = 0.0;
};

// What SaleDialog hands back: passed to add_sale or update_sale.
struct SaleResult
{
    QString date;  // "yyyy-MM-dd"
    double units = 0.0;   // above 0, no more than the holding has to sell
    double amount = 0.0;  // gross proceeds: units x price
    double fees = 0.0;    // costs of selling, no more than amount
    QString notes;        // trimmed
};

// What EditHoldingDetailsDialog hands back, all trimmed; name and broker never empty.
struct HoldingDetailsResult
{
    QString name;
    QString broker;
    QString account_type;
};

// The money, price and unit field of the portfolio dialogs: a click, a tab into it
// or a click on its arrows leaves its whole text selected, so the next key typed
// replaces the value. The selection is posted to the event loop, after Qt has
// placed the cursor for the click (done at once, the click would clear it).
class SelectAllDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void _select_all_later();
};

// What OK does when no price was fetched for a purchase's date (DialogPriceLookup::
// price_on_ok): the price and the units it buys, the purchase kept without a price
// (price pending, units 0), back to the dialog, or nothing because the program is
// closing (the caller returns at once).
struct PriceOnAccept
{
    enum Decision { Priced, KeepWithoutPrice, GoBack, Closing };
    Decision decision = GoBack;
    double price = 0.0;
    double units = 0.0;

    // OK may go on: priced, or kept without a price.
    bool accepted() const { return decision == Priced || decision == KeepWithoutPrice; }
};

// The close of one ticker at a date as the portfolio dialogs look it up, and the
// units a purchase's amount less fees buys at a price: one per dialog, over its date
// field and, for a purchase, its amount and fees fields. The look-up is
// fetch_price_at_date in the portfolio's currency `currency`, run in the background
// with the dialog disabled; a date after today is DateInFuture and nothing is
// requested.
class DialogPriceLookup
{
public:
    DialogPriceLookup(QDialog *dialog, const AppContext &context, const QString &ticker,
                      const QString &currency);
    // The fields read: the date, and (for units) the amount and fees; Fetch disables
    // `fetch_button` while it runs and tells its outcome in `status`.
    void attach(QDateEdit *date, QDoubleSpinBox *amount = nullptr, QDoubleSpinBox *fees = nullptr,
                QPushButton *fetch_button = nullptr, QLabel *status = nullptr);

    // Fetch: the close on the date shown, or the latest before it. While the look-up
    // runs the status reads "Looking up…". A found price is handed back for the
    // dialog to show; without one the status says why (in red) and nothing is handed
    // back; nothing either when the program is closing (the caller returns at once).
    std::optional<PriceAtDate> fetch() const;

    // What the amount less the fees (as the fields show them) buys at `price`;
    // nothing unless both are above 0.
    std::optional<double> units_at(double price) const;

    // OK when no price was fetched for the date shown: the close on it is looked up;
    // found, the purchase of `amount` with `fees` gets its units; not found (or the
    // look-up failed), the user is asked, over the dialog, "No price found for TICKER
    // on DATE" whether to keep it as a purchase without a price (Yes) or go back to
    // the dialog (No). While the look-up runs `status` (when given) reads "Looking up…".
    PriceOnAccept price_on_ok(double amount, double fees, QLabel *status = nullptr) const;

private:
    std::optional<PriceAtDate> _look_up(QLabel *status) const;

    QDialog *_dialog;
    AppContext _ctx;
    QString _ticker;
    QString _currency;
    QDateEdit *_date = nullptr;
    QDoubleSpinBox *_amount = nullptr;
    QDoubleSpinBox *_fees = nullptr;
    QPushButton *_fetch_button = nullptr;
    QLabel *_status = nullptr;
};

// The dialogs below never change the portfolio: each validates its input (warnings
// through the context's prompts), closes Accepted and hands back its result record
// through get_result(); rejected, the result stays empty. The purchase and sale
// dialogs look their prices up through a DialogPriceLookup.

// A new holding with its first purchase. OK looks up the close on the purchase date
// (in `currency`), as DialogPriceLookup::price_on_ok does.
class AddHoldingDialog : public QDialog
{
    Q_OBJECT
public:
    AddHoldingDialog(const InstrumentList &instruments, const QString &currency_symbol,
                     const AppContext &context, QWidget *parent = nullptr,
                     const QString &currency = QStringLiteral("GBP"));
    std::optional<NewHoldingResult> get_result() const { return _result; }

    QComboBox *instrument_combo = nullptr;
    QLineEdit *custom_ticker = nullptr;
    QLineEdit *custom_name = nullptr;
    QLineEdit *broker_edit = nullptr;
    QComboBox *account_combo = nullptr;
    QDateEdit *date_edit = nullptr;
    SelectAllDoubleSpinBox *amount_spin = nullptr;
    SelectAllDoubleSpinBox *fees_spin = nullptr;
    QLineEdit *notes_edit = nullptr;

private:
    void _on_accept();

    AppContext _ctx;
    QString _currency;
    std::optional<NewHoldingResult> _result;
};

// A top-up of an existing holding, with the look-up of the close on its date: by Fetch,
// or on OK when no price was fetched for the date shown. A change of date clears the
// price fetched and its mark.
class AddTransactionDialog : public QDialog
{
    Q_OBJECT
public:
    AddTransactionDialog(const PortfolioHolding &holding, const QString &currency_symbol,
                         const AppContext &context, const QString &currency,
                         QWidget *parent = nullptr);
    std::optional<TransactionResult> get_result() const { return _result; }

    QDateEdit *date_edit = nullptr;
    SelectAllDoubleSpinBox *amount_spin = nullptr;
    SelectAllDoubleSpinBox *fees_spin = nullptr;
    QLabel *price_label = nullptr;
    QLabel *units_label = nullptr;
    QPushButton *btn_fetch = nullptr;
    QLabel *status_label = nullptr;

private:
    void _clear_fetched_price();
    void _on_inputs_changed();
    void _fetch_price();
    void _on_accept();

    double _fetched_price = 0.0;
    double _fetched_units = 0.0;
    AppContext _ctx;
    DialogPriceLookup _pricing;
    QString _symbol;  // of the portfolio's currency, on every amount and price shown
    std::optional<TransactionResult> _result;
};

// Corrects one purchase. A change of date clears the price and units shown (they were
// the old date's) and OK then looks the new date's price up unless one was fetched or
// typed. A stored value outside a field's usual range widens that
// range, and a field the user leaves untouched hands back the stored value exactly
// (no rounding to the field's decimals, no clamping).
class EditTransactionDialog : public QDialog
{
    Q_OBJECT
public:
    EditTransactionDialog(const PortfolioTransaction &transaction, const QString &holding_name,
                          const QString &ticker, const QString &currency_symbol,
                          const AppContext &context, const QString &currency,
                          QWidget *parent = nullptr);
    std::optional<TransactionResult> get_result() const { return _result; }

    QDateEdit *date_edit = nullptr;
    SelectAllDoubleSpinBox *amount_spin = nullptr;
    SelectAllDoubleSpinBox *fees_spin = nullptr;
    SelectAllDoubleSpinBox *price_spin = nullptr;
    SelectAllDoubleSpinBox *units_spin = nullptr;
    QPushButton *btn_fetch = nullptr;
    QLabel *status_label = nullptr;

private:
    void _clear_price();
    void _on_inputs_changed();
    void _on_price_changed();
    void _calculate_units();
    void _fetch_price();
    void _on_accept();

    AppContext _ctx;
    DialogPriceLookup _pricing;
    QString _symbol;  // of the portfolio's currency, on every amount and price shown
    std::optional<TransactionResult> _result;
    // The stored purchase, and which fields have been changed since opening.
    QString _stored_date;
    double _stored[4] = {0, 0, 0, 0};  // amount, fees, price, units
    bool _date_touched = false;
    bool _touched[4] = {false, false, false, false};
};

// A sale of units of a holding, new or (given `sale`) corrected. The price is the
// close on the date (Fetch, the look-up of the transaction dialogs) or typed; the
// amount follows units x price, and an amount typed sets the price to amount ÷
// units. OK refuses a sale of more units than the holding has to sell on its date
// (sale_refusal, the sale's own units set aside when correcting it). Correcting, a
// field the user leaves untouched hands back the stored value exactly, as the
// purchase editor does.
class SaleDialog : public QDialog
{
    Q_OBJECT
public:
    SaleDialog(const PortfolioHolding &holding, const PortfolioSale *sale,
               const QString &currency_symbol, const AppContext &context, const QString &currency,
               QWidget *parent = nullptr);
    std::optional<SaleResult> get_result() const { return _result; }

    QDateEdit *date_edit = nullptr;
    QLabel *held_label = nullptr;
    SelectAllDoubleSpinBox *units_spin = nullptr;
    SelectAllDoubleSpinBox *price_spin = nullptr;
    SelectAllDoubleSpinBox *amount_spin = nullptr;
    SelectAllDoubleSpinBox *fees_spin = nullptr;
    QLineEdit *notes_edit = nullptr;
    QPushButton *btn_fetch = nullptr;
    QLabel *status_label = nullptr;

private:
    void _fetch_price();
    void _on_accept();
    void _show_units_held();
    void _amount_from_price();
    void _price_from_amount();

    const PortfolioHolding &_holding;
    QString _sale_id;  // of the sale being corrected; empty for a new one
    AppContext _ctx;
    DialogPriceLookup _pricing;
    QString _symbol;
    std::optional<SaleResult> _result;
    // The stored sale, and which of its fields have changed since opening.
    QString _stored_date;
    double _stored[3] = {0, 0, 0};  // units, amount, fees
    bool _date_touched = false;
    bool _touched[3] = {false, false, false};
};

// Name, broker and account type of a holding; the ticker is shown, not editable.
class EditHoldingDetailsDialog : public QDialog
{
    Q_OBJECT
public:
    EditHoldingDetailsDialog(const PortfolioHolding &holding, const AppContext &context,
                             QWidget *parent = nullptr);
    std::optional<HoldingDetailsResult> get_result() const { return _result; }

    QLineEdit *name_edit = nullptr;
    QLineEdit *broker_edit = nullptr;
    QComboBox *account_combo = nullptr;

private:
    void _on_accept();

    AppContext _ctx;
    std::optional<HoldingDetailsResult> _result;
};

} // namespace kelvora
