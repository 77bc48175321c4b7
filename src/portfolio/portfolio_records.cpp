#include "portfolio/portfolio_records.h"

#include <QUuid>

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
QVector<Record> list_of(const JsonMember &m)
{
    if (!m.value.is_array())
        fail(QStringLiteral("\"%1\" is not an array").arg(m.key));
    const auto &items = m.value.items();
    QVector<Record> out;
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
    out.key(K_DIVIDENDS);
    out.begin_array();
    for (const Dividend &d : h.dividends)
        emit(out, d);
    out.end_array();
    out.member(K_NOTES, h.notes);
    out.end_object();
}

template <typename T>
double sum_of(const QVector<T> &list, double T::*field)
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
    require_object(map, "purchase");
    PortfolioTransaction t;
    bool has_id = false, has_date = false, has_amount = false, has_fees = false;
    for (const JsonMember &m : map.members()) {
        if (m.key == K_ID) {
            t.id = string_of(m);
            has_id = true;
        } else if (m.key == K_DATE) {
            t.date = string_of(m);
            has_date = true;
        } else if (m.key == K_AMOUNT) {
            t.amount = number_of(m);
            has_amount = true;
        } else if (m.key == K_FEES) {
            t.fees = number_of(m);
            has_fees = true;
        } else if (m.key == K_UNITS) {
            t.units = number_of(m);
        } else if (m.key == K_PRICE) {
            t.price_at_purchase = number_of(m);
        } else {
            fail(QStringLiteral("unexpected key \"%1\" in a purchase").arg(m.key));
        }
    }
    if (!has_id)
        missing(K_ID);
    if (!has_date)
        missing(K_DATE);
    if (!has_amount)
        missing(K_AMOUNT);
    if (!has_fees)
        missing(K_FEES);
    return t;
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
    require_object(map, "dividend");
    Dividend d;
    bool has_id = false, has_date = false, has_amount = false;
    for (const JsonMember &m : map.members()) {
        if (m.key == K_ID) {
            d.id = string_of(m);
            has_id = true;
        } else if (m.key == K_DATE) {
            d.date = string_of(m);
            has_date = true;
        } else if (m.key == K_AMOUNT) {
            d.amount = number_of(m);
            has_amount = true;
        } else if (m.key == K_NOTES) {
            d.notes = string_of(m);
        } else {
            fail(QStringLiteral("unexpected key \"%1\" in a dividend").arg(m.key));
        }
    }
    if (!has_id)
        missing(K_ID);
    if (!has_date)
        missing(K_DATE);
    if (!has_amount)
        missing(K_AMOUNT);
    return d;
}

bool Dividend::operator==(const Dividend &o) const
{
    return id == o.id && date == o.date && amount == o.amount && notes == o.notes;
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

double PortfolioHolding::total_units() const
{
    return sum_of(transactions, &PortfolioTransaction::units);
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
    require_object(map, "holding");
    PortfolioHolding h;
    bool has_id = false, has_ticker = false, has_name = false;
    for (const JsonMember &m : map.members()) {
        if (m.key == K_ID) {
            h.id = string_of(m);
            has_id = true;
        } else if (m.key == K_TICKER) {
            h.ticker = string_of(m);
            has_ticker = true;
        } else if (m.key == K_NAME) {
            h.name = string_of(m);
            has_name = true;
        } else if (m.key == K_BROKER) {
            h.broker = string_of(m);
        } else if (m.key == K_ACCOUNT) {
            h.account_type = string_of(m);
        } else if (m.key == K_TRANSACTIONS) {
            h.transactions = list_of<PortfolioTransaction>(m);
        } else if (m.key == K_DIVIDENDS) {
            h.dividends = list_of<Dividend>(m);
        } else if (m.key == K_NOTES) {
            h.notes = string_of(m);
        }
        // any other key is not part of a holding and is dropped
    }
    if (!has_id)
        missing(K_ID);
    if (!has_ticker)
        missing(K_TICKER);
    if (!has_name)
        missing(K_NAME);
    return h;
}

bool PortfolioHolding::operator==(const PortfolioHolding &o) const
{
    return id == o.id && ticker == o.ticker && name == o.name && broker == o.broker
           && account_type == o.account_type && transactions == o.transactions
           && dividends == o.dividends && notes == o.notes;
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
