#include "portfolio/model/portfolio_records.h"

#include <QUuid>

#include <cmath>

namespace kelvora {

namespace {

const QString K_ID = QStringLiteral("id");
const QString K_DATE = QStringLiteral("date");
const QString K_AMOUNT = QStringLiteral("amount");
const QString K_FEES = QStringLiteral("fees");
const QString K_UNITS = QStringLiteral("units");
const QString K_PRICE = QStringLiteral("price_at_purchase");
const QString K_NOTES = QStringLiteral("notes");
const QString K_TICKER = QStringLiteral("ticker");
const QString K_NAME = QStringLiteral("name");
const QString K_BROKER = QStringLiteral("broker");
const QString K_ACCOUNT = QStringLiteral("account_type");
const QString K_TRANSACTIONS = QStringLiteral("transactions");
const QString K_DIVIDENDS = QStringLiteral("dividends");
const QString K_SALES = QStringLiteral("sales");

[[noreturn]] void fail(const QString &what)
{
    throw PortfolioFormatError(what.toStdString());
}

void require_object(const JsonValue &map, const char *record)
{
    if (!map.is_object())
        fail(QStringLiteral("a %1 is not a JSON object").arg(QLatin1String(record)));
}

QString string_of(const JsonMember &m)
{
    if (!m.value.is_string())
        fail(QStringLiteral("\"%1\" is not a string").arg(m.key));
    return m.value.to_string();
}

double number_of(const JsonMember &m)
{
    if (!m.value.is_number())
        fail(QStringLiteral("\"%1\" is not a number").arg(m.key));
    return m.value.to_number();
}

[[noreturn]] void missing(const QString &key)
{
    fail(QStringLiteral("missing key \"%1\"").arg(key));
}

template <typename Record>
RecordList<Record> list_of(const JsonMember &m)
{
    if (!m.value.is_array())
        fail(QStringLiteral("\"%1\" is not an array").arg(m.key));
    const auto &items = m.value.items();
    RecordList<Record> out;
    out.reserve(static_cast<int>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        try {
            out.append(Record::from_dict(items[i]));
        } catch (const PortfolioFormatError &e) {
            fail(QStringLiteral("%1[%2]: %3").arg(m.key).arg(i).arg(QString::fromStdString(e.what())));
        }
    }
    return out;
}

// One key of a map form: required or optional, read as a text field, a number
// field or by a function of its own.
template <typename Record>
struct Field
{
    const QString *key;
    bool required;
    QString Record::*text = nullptr;
    double Record::*number = nullptr;
    void (*read)(Record &, const JsonMember &) = nullptr;
};

// Reads a map form by its fields; a later duplicate key wins. A strict record
// refuses any other key, a lenient one ignores it.
template <typename Record, std::size_t N>
Record read_record(const JsonValue &map, const char *what, const Field<Record> (&fields)[N],
                   bool strict)
{
    require_object(map, what);
    Record r;
    bool seen[N] = {};
    for (const JsonMember &m : map.members()) {
        std::size_t i = 0;
        while (i < N && m.key != *fields[i].key)
            ++i;
        if (i == N) {
            if (strict)
                fail(QStringLiteral("unexpected key \"%1\" in a %2").arg(m.key, QLatin1String(what)));
            continue;
        }
        const Field<Record> &f = fields[i];
        if (f.text)
            r.*f.text = string_of(m);
        else if (f.number)
            r.*f.number = number_of(m);
        else
            f.read(r, m);
        seen[i] = true;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i])
            missing(*fields[i].key);
    }
    return r;
}

// The map forms, key by key in the order written, for a JsonBuilder or a JsonTextWriter.
template <typename Out>
void emit(Out &out, const PortfolioTransaction &t)
{
    out.begin_object();
    out.member(K_ID, t.id);
    out.member(K_DATE, t.date);
    out.member(K_AMOUNT, t.amount);
    out.member(K_FEES, t.fees);
    out.member(K_UNITS, t.units);
    out.member(K_PRICE, t.price_at_purchase);
    out.end_object();
}

template <typename Out>
void emit(Out &out, const Dividend &d)
{
    out.begin_object();
    out.member(K_ID, d.id);
    out.member(K_DATE, d.date);
    out.member(K_AMOUNT, d.amount);
    out.member(K_NOTES, d.notes);
    out.end_object();
}

template <typename Out>
void emit(Out &out, const PortfolioSale &s)
{
    out.begin_object();
    out.member(K_ID, s.id);
    out.member(K_DATE, s.date);
    out.member(K_UNITS, s.units);
    out.member(K_AMOUNT, s.amount);
    out.member(K_FEES, s.fees);
    out.member(K_NOTES, s.notes);
    out.end_object();
}

template <typename Out>
void emit(Out &out, const PortfolioHolding &h)
{
    out.begin_object();
    out.member(K_ID, h.id);
    out.member(K_TICKER, h.ticker);
    out.member(K_NAME, h.name);
    out.member(K_BROKER, h.broker);
    out.member(K_ACCOUNT, h.account_type);
    out.key(K_TRANSACTIONS);
    out.begin_array();
    for (const PortfolioTransaction &t : h.transactions)
        emit(out, t);
    out.end_array();
    if (!h.sales.isEmpty()) {  // a holding without sales is written as before sales existed
        out.key(K_SALES);
        out.begin_array();
        for (const PortfolioSale &s : h.sales)
            emit(out, s);
        out.end_array();
    }
    out.key(K_DIVIDENDS);
    out.begin_array();
    for (const Dividend &d : h.dividends)
        emit(out, d);
    out.end_array();
    out.member(K_NOTES, h.notes);
    out.end_object();
}

template <typename T>
double sum_of(const RecordList<T> &list, double T::*field)
{
    double total = 0.0;
    for (const T &item : list)
        total += item.*field;
    return total;
}

} // namespace

// ---------------------------------------------------------------- PortfolioTransaction

JsonValue PortfolioTransaction::to_dict() const
{
    JsonBuilder b;
    emit(b, *this);
    return b.take();
}

PortfolioTransaction PortfolioTransaction::from_dict(const JsonValue &map)
{
    using T = PortfolioTransaction;
    static const Field<T> fields[] = {
        {&K_ID, true, &T::id},
        {&K_DATE, true, &T::date},
        {&K_AMOUNT, true, nullptr, &T::amount},
        {&K_FEES, true, nullptr, &T::fees},
        {&K_UNITS, false, nullptr, &T::units},
        {&K_PRICE, false, nullptr, &T::price_at_purchase},
    };
    return read_record(map, "purchase", fields, true);
}

bool PortfolioTransaction::operator==(const PortfolioTransaction &o) const
{
    return id == o.id && date == o.date && amount == o.amount && fees == o.fees
           && units == o.units && price_at_purchase == o.price_at_purchase;
}

// ---------------------------------------------------------------- Dividend

JsonValue Dividend::to_dict() const
{
    JsonBuilder b;
    emit(b, *this);
    return b.take();
}

Dividend Dividend::from_dict(const JsonValue &map)
{
    static const Field<Dividend> fields[] = {
        {&K_ID, true, &Dividend::id},
        {&K_DATE, true, &Dividend::date},
        {&K_AMOUNT, true, nullptr, &Dividend::amount},
        {&K_NOTES, false, &Dividend::notes},
    };
    return read_record(map, "dividend", fields, true);
}

bool Dividend::operator==(const Dividend &o) const
{
    return id == o.id && date == o.date && amount == o.amount && notes == o.notes;
}

// ---------------------------------------------------------------- PortfolioSale

JsonValue PortfolioSale::to_dict() const
{
    JsonBuilder b;
    emit(b, *this);
    return b.take();
}

PortfolioSale PortfolioSale::from_dict(const JsonValue &map)
{
    using S = PortfolioSale;
    static const Field<S> fields[] = {
        {&K_ID, true, &S::id},
        {&K_DATE, true, &S::date},
        {&K_UNITS, true, nullptr, &S::units},
        {&K_AMOUNT, true, nullptr, &S::amount},
        {&K_FEES, false, nullptr, &S::fees},
        {&K_NOTES, false, &S::notes},
    };
    return read_record(map, "sale", fields, true);
}

bool PortfolioSale::operator==(const PortfolioSale &o) const
{
    return id == o.id && date == o.date && units == o.units && amount == o.amount
           && fees == o.fees && notes == o.notes;
}

// ---------------------------------------------------------------- PortfolioHolding

double PortfolioHolding::total_invested() const
{
    return sum_of(transactions, &PortfolioTransaction::amount);
}

double PortfolioHolding::total_fees() const
{
    return sum_of(transactions, &PortfolioTransaction::fees);
}

double PortfolioHolding::net_invested() const
{
    return total_invested() - total_fees();
}

double PortfolioHolding::units_bought() const
{
    return sum_of(transactions, &PortfolioTransaction::units);
}

double PortfolioHolding::units_sold() const
{
    return sum_of(sales, &PortfolioSale::units);
}

double PortfolioHolding::total_units() const
{
    if (sales.isEmpty())
        return units_bought();
    return units_bought() - units_sold();
}

double PortfolioHolding::units_held_on(const QString &date) const
{
    double units = 0.0;
    for (const PortfolioTransaction &t : transactions) {
        if (t.date <= date)
            units += t.units;
    }
    for (const PortfolioSale &s : sales) {
        if (s.date <= date)
            units -= s.units;
    }
    return units;
}

std::optional<QString> PortfolioHolding::first_purchase_date() const
{
    std::optional<QString> earliest;
    for (const PortfolioTransaction &t : transactions) {
        if (!earliest || t.date < *earliest)
            earliest = t.date;
    }
    return earliest;
}

double PortfolioHolding::total_dividends() const
{
    return sum_of(dividends, &Dividend::amount);
}

JsonValue PortfolioHolding::to_dict() const
{
    JsonBuilder b;
    emit(b, *this);
    return b.take();
}

void PortfolioHolding::write_to(JsonTextWriter &out) const
{
    emit(out, *this);
}

PortfolioHolding PortfolioHolding::from_dict(const JsonValue &map)
{
    using H = PortfolioHolding;
    static const Field<H> fields[] = {
        {&K_ID, true, &H::id},
        {&K_TICKER, true, &H::ticker},
        {&K_NAME, true, &H::name},
        {&K_BROKER, false, &H::broker},
        {&K_ACCOUNT, false, &H::account_type},
        {&K_TRANSACTIONS, false, nullptr, nullptr,
         [](H &h, const JsonMember &m) { h.transactions = list_of<PortfolioTransaction>(m); }},
        {&K_DIVIDENDS, false, nullptr, nullptr,
         [](H &h, const JsonMember &m) { h.dividends = list_of<Dividend>(m); }},
        {&K_SALES, false, nullptr, nullptr,
         [](H &h, const JsonMember &m) { h.sales = list_of<PortfolioSale>(m); }},
        {&K_NOTES, false, &H::notes},
    };
    return read_record(map, "holding", fields, false);
}

bool PortfolioHolding::operator==(const PortfolioHolding &o) const
{
    return id == o.id && ticker == o.ticker && name == o.name && broker == o.broker
           && account_type == o.account_type && transactions == o.transactions
           && dividends == o.dividends && sales == o.sales && notes == o.notes;
}

bool set_units_from_price(PortfolioTransaction &t, double price)
{
    const auto sound = [](double figure) {
        return std::isfinite(figure) && std::fabs(figure) <= MAX_COMPUTED_FIGURE;
    };
    if (!(price > 0) || !sound(price))
        return false;
    const double units = (t.amount - t.fees) / price;
    if (!sound(units))
        return false;
    t.units = units;
    t.price_at_purchase = price;
    return true;
}

// ---------------------------------------------------------------- identifiers

QString new_uuid_text()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString new_short_id()
{
    return new_uuid_text().left(8);
}

} // namespace kelvora
