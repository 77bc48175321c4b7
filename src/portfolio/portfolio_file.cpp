#include "portfolio/portfolio_file.h"

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace kelvora {

namespace {

// ---- the quick reading
//
// simdjson checks the whole document (syntax, UTF-8, escapes, numbers) at
// gigabytes per second; the records are then taken straight from its tree. It
// takes only a document that is read without a question: anything else (a fault,
// a key or type the records refuse, a figure whose reading could differ) stops it,
// and the full reader below reads the document again and decides, with its
// line-and-column messages. Both give the same result for every document.

// Thrown inside the quick reading for whatever it leaves to the full reader.
struct LeftToFullReader
{
};

// Deeper than the records nest, much less than the full reader's limit: deeper
// documents (in keys the records ignore) are left to the full reader.
constexpr std::size_t QUICK_MAX_DEPTH = 64;

// simdjson reads a bare "-0" as the integer 0, the full reader as -0.0. A "-0"
// that is not followed by more digits, a point or an exponent may be such a
// number (or sit in a text); documents holding one are left to the full reader.
bool may_hold_bare_negative_zero(const char *p, const char *end)
{
    while ((p = static_cast<const char *>(std::memchr(p, '-', std::size_t(end - p))))) {
        ++p;
        if (p < end && *p == '0') {
            const char next = p + 1 < end ? p[1] : ' ';
            if (!((next >= '0' && next <= '9') || next == '.' || next == 'e' || next == 'E'))
                return true;
        }
    }
    return false;
}

QString quick_text(simdjson::dom::element e)
{
    std::string_view s;
    if (e.get_string().get(s))
        throw LeftToFullReader{};
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
    }
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

double quick_number(simdjson::dom::element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::DOUBLE:
        return e.get_double().value_unsafe();
    case simdjson::dom::element_type::INT64:
        // int64 to double rounds to nearest, as reading the digits does
        return static_cast<double>(e.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(e.get_uint64().value_unsafe());
    default:
        throw LeftToFullReader{};
    }
}

simdjson::dom::object quick_object(simdjson::dom::element e)
{
    simdjson::dom::object o;
    if (e.get_object().get(o))
        throw LeftToFullReader{};
    return o;
}

simdjson::dom::array quick_array(simdjson::dom::element e)
{
    simdjson::dom::array a;
    if (e.get_array().get(a))
        throw LeftToFullReader{};
    return a;
}

// The strict records: only their own keys, every required key present.
PortfolioTransaction quick_transaction(simdjson::dom::element e)
{
    PortfolioTransaction t;
    unsigned seen = 0;
    for (const simdjson::dom::key_value_pair field : quick_object(e)) {
        const std::string_view key = field.key;
        if (key == "id") {
            t.id = quick_text(field.value);
            seen |= 1;
        } else if (key == "date") {
            t.date = quick_text(field.value);
            seen |= 2;
        } else if (key == "amount") {
            t.amount = quick_number(field.value);
            seen |= 4;
        } else if (key == "fees") {
            t.fees = quick_number(field.value);
            seen |= 8;
        } else if (key == "units") {
            t.units = quick_number(field.value);
        } else if (key == "price_at_purchase") {
            t.price_at_purchase = quick_number(field.value);
        } else {
            throw LeftToFullReader{};
        }
    }
    if (seen != 15)
        throw LeftToFullReader{};
    return t;
}

Dividend quick_dividend(simdjson::dom::element e)
{
    Dividend d;
    unsigned seen = 0;
    for (const simdjson::dom::key_value_pair field : quick_object(e)) {
        const std::string_view key = field.key;
        if (key == "id") {
            d.id = quick_text(field.value);
            seen |= 1;
        } else if (key == "date") {
            d.date = quick_text(field.value);
            seen |= 2;
        } else if (key == "amount") {
            d.amount = quick_number(field.value);
            seen |= 4;
        } else if (key == "notes") {
            d.notes = quick_text(field.value);
        } else {
            throw LeftToFullReader{};
        }
    }
    if (seen != 7)
        throw LeftToFullReader{};
    return d;
}

template <typename Record>
RecordList<Record> quick_list(simdjson::dom::element e, Record (*read)(simdjson::dom::element))
{
    const simdjson::dom::array items = quick_array(e);
    RecordList<Record> out;
    out.reserve(static_cast<int>(items.size()));
    for (const simdjson::dom::element item : items)
        out.append(read(item));
    return out;
}

// The lenient record: other keys are passed over.
PortfolioHolding quick_holding(simdjson::dom::element e)
{
    PortfolioHolding h;
    unsigned seen = 0;
    for (const simdjson::dom::key_value_pair field : quick_object(e)) {
        const std::string_view key = field.key;
        if (key == "id") {
            h.id = quick_text(field.value);
            seen |= 1;
        } else if (key == "ticker") {
            h.ticker = quick_text(field.value);
            seen |= 2;
        } else if (key == "name") {
            h.name = quick_text(field.value);
            seen |= 4;
        } else if (key == "broker") {
            h.broker = quick_text(field.value);
        } else if (key == "account_type") {
            h.account_type = quick_text(field.value);
        } else if (key == "transactions") {
            h.transactions = quick_list(field.value, &quick_transaction);
        } else if (key == "dividends") {
            h.dividends = quick_list(field.value, &quick_dividend);
        } else if (key == "notes") {
            h.notes = quick_text(field.value);
        }
    }
    if (seen != 7)
        throw LeftToFullReader{};
    return h;
}

std::optional<PortfolioDocument> read_quickly(const QByteArray &utf8)
{
    const char *begin = utf8.constData();
    const char *end = begin + utf8.size();
    if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
        begin += 3;
    if (may_hold_bare_negative_zero(begin, end))
        return std::nullopt;
    simdjson::dom::parser parser;
    if (parser.allocate(std::size_t(end - begin), QUICK_MAX_DEPTH))
        return std::nullopt;
    simdjson::dom::element top;
    static_assert(PORTFOLIO_READ_ROOM >= int(simdjson::SIMDJSON_PADDING));
    const bool room_after = utf8.capacity() - utf8.size() >= PORTFOLIO_READ_ROOM;
    if (parser.parse(begin, std::size_t(end - begin), !room_after).get(top))
        return std::nullopt;
    try {
        // As the full reader does: the last "currency" and "holdings" count.
        std::optional<simdjson::dom::element> currency;
        std::optional<simdjson::dom::element> holdings;
        for (const simdjson::dom::key_value_pair field : quick_object(top)) {
            if (field.key == "currency")
                currency = field.value;
            else if (field.key == "holdings")
                holdings = field.value;
        }
        PortfolioDocument doc;
        if (currency)
            doc.currency = quick_text(*currency);
        if (holdings) {
            const simdjson::dom::array items = quick_array(*holdings);
            std::vector<PortfolioHolding> read;
            read.reserve(items.size());
            for (const simdjson::dom::element item : items)
                read.push_back(quick_holding(item));
            doc.notes = keep_repeated_holdings(doc.holdings, std::move(read));
        }
        return doc;
    } catch (const LeftToFullReader &) {
        return std::nullopt;
    }
}

} // namespace

// ---- the full reader: every document, every fault named

PortfolioDocument read_portfolio_fully(const QByteArray &utf8)
{
    const JsonValue top = parse_json(utf8);
    if (!top.is_object())
        throw PortfolioFormatError("the document is not a JSON object");

    PortfolioDocument doc;
    if (const JsonValue *currency = top.find(QStringLiteral("currency"))) {
        if (!currency->is_string())
            throw PortfolioFormatError("\"currency\" is not a string");
        doc.currency = currency->to_string();
    }
    if (const JsonValue *holdings = top.find(QStringLiteral("holdings"))) {
        if (!holdings->is_array())
            throw PortfolioFormatError("\"holdings\" is not an array");
        const auto &items = holdings->items();
        std::vector<PortfolioHolding> read;
        read.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            try {
                read.push_back(PortfolioHolding::from_dict(items[i]));
            } catch (const PortfolioFormatError &e) {
                throw PortfolioFormatError("holdings[" + std::to_string(i) + "]: " + e.what());
            }
        }
        doc.notes = keep_repeated_holdings(doc.holdings, std::move(read));
    }
    return doc;
}

namespace {

// JSON has no form for an infinite or undefined number; the refusal names the
// holding and the field, so the user can find what blocks the save.
[[noreturn]] void refuse_figure(const PortfolioHolding &h, const QString &field, double figure)
{
    throw JsonError(QStringLiteral("holding %1 (%2): %3 is not a finite number (%4)")
                        .arg(h.id, h.ticker, field, QString::number(figure))
                        .toStdString());
}

void check_figures(const PortfolioHolding &h)
{
    for (int i = 0; i < h.transactions.size(); ++i) {
        const PortfolioTransaction &t = h.transactions.at(i);
        const std::pair<double, const char *> figures[] = {
            {t.amount, "amount"}, {t.fees, "fees"}, {t.units, "units"},
            {t.price_at_purchase, "price_at_purchase"}};
        for (const auto &[figure, field] : figures) {
            if (!std::isfinite(figure))
                refuse_figure(h, QStringLiteral("transactions[%1].%2").arg(i).arg(QLatin1String(field)),
                              figure);
        }
    }
    for (int i = 0; i < h.dividends.size(); ++i) {
        if (!std::isfinite(h.dividends.at(i).amount))
            refuse_figure(h, QStringLiteral("dividends[%1].amount").arg(i), h.dividends.at(i).amount);
    }
}

} // namespace

PortfolioDocument read_portfolio(const QByteArray &utf8)
{
    if (std::optional<PortfolioDocument> doc = read_quickly(utf8))
        return std::move(*doc);
    return read_portfolio_fully(utf8);
}

QByteArray write_portfolio(const HoldingMap &holdings, const QString &currency)
{
    // Room for the whole text at once (a little more than it takes: figures of
    // 17 digits), so that a large portfolio's text is never moved as it grows.
    std::size_t room = 128 + std::size_t(currency.size());
    for (const PortfolioHolding &h : holdings) {
        check_figures(h);
        room += 320 + std::size_t(h.ticker.size() + h.name.size() + h.broker.size()
                                  + h.account_type.size() + h.notes.size() + h.id.size())
                          * 6;
        room += std::size_t(h.transactions.size()) * 256;
        for (const Dividend &d : h.dividends)
            room += 224 + std::size_t(d.notes.size() + d.id.size()) * 6;
    }
    JsonTextWriter out;
    out.reserve(room);
    out.begin_object();
    out.member(QStringLiteral("version"), QStringLiteral("1.0"));
    out.member(QStringLiteral("currency"), currency);
    out.key(QStringLiteral("holdings"));
    out.begin_array();
    for (const PortfolioHolding &h : holdings)
        h.write_to(out);
    out.end_array();
    out.end_object();
    return out.text();
}

} // namespace kelvora
