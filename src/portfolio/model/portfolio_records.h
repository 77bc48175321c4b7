#pragma once

#include <QString>
#include <QVector>

#include <optional>
#include <stdexcept>

#include "core/json_value.h"
#include "portfolio/model/record_list.h"

namespace kelvora {

// A map form that cannot be read as a record: a required key missing, a key a
// purchase or dividend must not have, or a value of the wrong JSON type. The text
// names the key or element concerned.
class PortfolioFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One purchase of a holding: the first buy or a top-up.
struct PortfolioTransaction
{
    QString id;    // 8 lower-case hexadecimal digits when made by the store
    QString date;  // "yyyy-MM-dd"
    double amount = 0.0;  // gross amount paid, fees included
    double fees = 0.0;    // the part of amount that went to fees
    double units = 0.0;   // 0: not yet known
    double price_at_purchase = 0.0;  // price of one unit that units rests on; 0: not yet known

    JsonValue to_dict() const;
    // Strict: every key must be one of the six. Throws PortfolioFormatError.
    static PortfolioTransaction from_dict(const JsonValue &map);

    bool operator==(const PortfolioTransaction &o) const;
    bool operator!=(const PortfolioTransaction &o) const { return !(*this == o); }
};

// One dividend payment received on a holding.
struct Dividend
{
    QString id;  // a whole 36-character UUID text when made by the store
    QString date;
    double amount = 0.0;
    QString notes;

    JsonValue to_dict() const;
    // Strict: every key must be one of the four. Throws PortfolioFormatError.
    static Dividend from_dict(const JsonValue &map);

    bool operator==(const Dividend &o) const;
    bool operator!=(const Dividend &o) const { return !(*this == o); }
};

// One sale of units of a holding.
struct PortfolioSale
{
    QString id;    // 8 lower-case hexadecimal digits when made by the store
    QString date;  // "yyyy-MM-dd"
    double units = 0.0;   // units sold, above 0
    double amount = 0.0;  // gross proceeds: units sold times the price
    double fees = 0.0;    // costs of selling, paid out of the proceeds
    QString notes;

    double net_proceeds() const { return amount - fees; }

    JsonValue to_dict() const;
    // Strict: every key must be one of the six; "fees" and "notes" may be absent.
    // Throws PortfolioFormatError.
    static PortfolioSale from_dict(const JsonValue &map);

    bool operator==(const PortfolioSale &o) const;
    bool operator!=(const PortfolioSale &o) const { return !(*this == o); }
};

// One position: one instrument held with one broker in one account type.
struct PortfolioHolding
{
    QString id;  // 8 lower-case hexadecimal digits when made by the store
    QString ticker;
    QString name;
    QString broker;
    QString account_type;
    RecordList<PortfolioTransaction> transactions;  // in the order added
    RecordList<Dividend> dividends;                 // in the order added
    RecordList<PortfolioSale> sales;                // in the order added
    QString notes;

    double total_invested() const;  // sum of amount
    double total_fees() const;      // sum of fees
    double net_invested() const;    // total_invested - total_fees
    double units_bought() const;    // sum of the purchases' units
    double units_sold() const;      // sum of the sales' units
    double total_units() const;     // units held: units_bought - units_sold
    // Units held at the end of `date` ("yyyy-MM-dd"): purchases and sales dated on
    // or before it.
    double units_held_on(const QString &date) const;
    // The smallest date text among the purchases; nothing without purchases.
    std::optional<QString> first_purchase_date() const;
    double total_dividends() const;  // sum of dividend amounts

    // The map form; "sales" follows "transactions" and is left out when there are none.
    JsonValue to_dict() const;
    // Writes the map form as `write_json(to_dict())` would, without building it.
    void write_to(JsonTextWriter &out) const;
    // Lenient: keys outside the list are ignored. Throws PortfolioFormatError.
    static PortfolioHolding from_dict(const JsonValue &map);

    bool operator==(const PortfolioHolding &o) const;
    bool operator!=(const PortfolioHolding &o) const { return !(*this == o); }
};

// The largest size (money or units) that a computed figure may have. Figures come
// from divisions by prices, and a price of 1e-320 gives infinite units, or a
// number no portfolio holds; such a figure is never stored.
constexpr double MAX_COMPUTED_FIGURE = 1e15;

// Sets the purchase's units to its net amount (amount - fees) over `price` and
// its price_at_purchase to the price. False, with the purchase as it was, when the
// price is not a finite number above 0 or either figure would lie beyond
// MAX_COMPUTED_FIGURE (or not be finite).
bool set_units_from_price(PortfolioTransaction &t, double price);

// A new identifier of a holding or purchase: the first 8 hexadecimal digits of a
// random (version 4) UUID.
QString new_short_id();
// A new identifier of a dividend: the whole 36-character text of a random UUID.
QString new_uuid_text();

} // namespace kelvora
