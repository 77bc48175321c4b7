#include "portfolio/model/portfolio_file.h"

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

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

// QString::fromUtf8 drops a byte-order mark at the start of a text, where a name
// or note may hold one as a character; the marks there are put back by hand.
QString text_of_utf8(std::string_view s)
{
    static constexpr std::string_view mark("\xEF\xBB\xBF");
    int marks = 0;
    while (s.substr(0, mark.size()) == mark) {
        s.remove_prefix(mark.size());
        ++marks;
    }
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

QString quick_text(simdjson::dom::element e)
{
    std::string_view s;
    if (e.get_string().get(s))
        throw LeftToFullReader{};
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return text_of_utf8(s);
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

// What one quick reading keeps while it runs: the date texts it has read. Dates
// repeat across records (a monthly saver's purchases, several holdings bought on one
// day), so each distinct date is made once and shared by every record that holds it
// (QString's implicit sharing) instead of being allocated, and later freed, once per
// record. An open-addressed table of the first SLOTS * 3 / 4 distinct texts; later
// ones are made anew each time.
class QuickReading
{
public:
    QString shared_text(simdjson::dom::element e)
    {
        std::string_view s;
        if (e.get_string().get(s))
            throw LeftToFullReader{};
        if (_slots.empty())
            _slots.resize(SLOTS);
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (const char c : s)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        // The views point into the parser's own copy of the texts, which outlives the
        // reading.
        for (std::size_t i = hash % SLOTS;; i = (i + 1) % SLOTS) {
            Slot &slot = _slots[i];
            if (slot.used && slot.key == s)
                return slot.text;
            if (!slot.used) {
                if (_used >= SLOTS * 3 / 4)
                    return quick_text(e);
                ++_used;
                slot = {true, s, quick_text(e)};
                return slot.text;
            }
        }
    }

private:
    static constexpr std::size_t SLOTS = 1024;
    struct Slot
    {
        bool used = false;
        std::string_view key;
        QString text;
    };
    std::vector<Slot> _slots;
    std::size_t _used = 0;
};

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

// One key of a record: required or not, read as a text, a number or by a function.
// A `shared` text (a date) is one that many records hold alike.
template <typename Record>
struct QuickField
{
    std::string_view key;
    bool required;
    QString Record::*text = nullptr;
    double Record::*number = nullptr;
    void (*read)(Record &, simdjson::dom::element, QuickReading &) = nullptr;
    bool shared = false;
};

// A record by its fields, members in order (a later repeated key wins). A strict
// record leaves any other key to the full reader, a lenient one passes it over.
template <typename Record, std::size_t N>
Record quick_record(simdjson::dom::element e, const QuickField<Record> (&fields)[N], bool strict,
                    QuickReading &reading)
{
    static_assert(N <= 32);
    Record r;
    std::uint32_t seen = 0;
    std::size_t next = 0;  // keys usually come in the written order: the one after the last
    for (const simdjson::dom::key_value_pair member : quick_object(e)) {
        std::size_t i = next;
        if (i >= N || member.key != fields[i].key) {
            i = 0;
            while (i < N && member.key != fields[i].key)
                ++i;
        }
        if (i == N) {
            if (strict)
                throw LeftToFullReader{};
            continue;
        }
        const QuickField<Record> &f = fields[i];
        if (f.text)
            r.*f.text = f.shared ? reading.shared_text(member.value) : quick_text(member.value);
        else if (f.number)
            r.*f.number = quick_number(member.value);
        else
            f.read(r, member.value, reading);
        seen |= std::uint32_t(1) << i;
        next = i + 1;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !(seen & (std::uint32_t(1) << i)))
            throw LeftToFullReader{};
    }
    return r;
}

PortfolioTransaction quick_transaction(simdjson::dom::element e, QuickReading &reading)
{
    using T = PortfolioTransaction;
    static const QuickField<T> fields[] = {
        {"id", true, &T::id},
        {"date", true, &T::date, nullptr, nullptr, true},
        {"amount", true, nullptr, &T::amount},
        {"fees", true, nullptr, &T::fees},
        {"units", false, nullptr, &T::units},
        {"price_at_purchase", false, nullptr, &T::price_at_purchase},
    };
    return quick_record(e, fields, true, reading);
}

Dividend quick_dividend(simdjson::dom::element e, QuickReading &reading)
{
    static const QuickField<Dividend> fields[] = {
        {"id", true, &Dividend::id},
        {"date", true, &Dividend::date, nullptr, nullptr, true},
        {"amount", true, nullptr, &Dividend::amount},
        {"notes", false, &Dividend::notes},
    };
    return quick_record(e, fields, true, reading);
}

PortfolioSale quick_sale(simdjson::dom::element e, QuickReading &reading)
{
    using S = PortfolioSale;
    static const QuickField<S> fields[] = {
        {"id", true, &S::id},
        {"date", true, &S::date, nullptr, nullptr, true},
        {"units", true, nullptr, &S::units},
        {"amount", true, nullptr, &S::amount},
        {"fees", false, nullptr, &S::fees},
        {"notes", false, &S::notes},
    };
    return quick_record(e, fields, true, reading);
}

template <typename Record>
RecordList<Record> quick_list(simdjson::dom::element e,
                              Record (*read)(simdjson::dom::element, QuickReading &),
                              QuickReading &reading)
{
    const simdjson::dom::array items = quick_array(e);
    RecordList<Record> out;
    out.reserve(static_cast<int>(items.size()));
    for (const simdjson::dom::element item : items)
        out.append(read(item, reading));
    return out;
}

PortfolioHolding quick_holding(simdjson::dom::element e, QuickReading &reading)
{
    using H = PortfolioHolding;
    static const QuickField<H> fields[] = {
        {"id", true, &H::id},
        {"ticker", true, &H::ticker},
        {"name", true, &H::name},
        {"broker", false, &H::broker},
        {"account_type", false, &H::account_type},
        {"transactions", false, nullptr, nullptr,
         [](H &h, simdjson::dom::element v, QuickReading &r) {
             h.transactions = quick_list(v, &quick_transaction, r);
         }},
        {"dividends", false, nullptr, nullptr,
         [](H &h, simdjson::dom::element v, QuickReading &r) {
             h.dividends = quick_list(v, &quick_dividend, r);
         }},
        {"sales", false, nullptr, nullptr,
         [](H &h, simdjson::dom::element v, QuickReading &r) { h.sales = quick_list(v, &quick_sale, r); }},
        {"notes", false, &H::notes},
    };
    return quick_record(e, fields, false, reading);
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
            QuickReading reading;
            for (const simdjson::dom::element item : items)
                read.push_back(quick_holding(item, reading));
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
    for (int i = 0; i < h.sales.size(); ++i) {
        const PortfolioSale &s = h.sales.at(i);
        const std::pair<double, const char *> figures[] = {
            {s.units, "units"}, {s.amount, "amount"}, {s.fees, "fees"}};
        for (const auto &[figure, field] : figures) {
            if (!std::isfinite(figure))
                refuse_figure(h, QStringLiteral("sales[%1].%2").arg(i).arg(QLatin1String(field)), figure);
        }
    }
}

} // namespace

PortfolioDocument read_portfolio(const QByteArray &utf8)
{
    if (std::optional<PortfolioDocument> doc = read_quickly(utf8))
        return std::move(*doc);
    return read_portfolio_fully(utf8);
}

QByteArray write_holdings_document(const QString &key, const QString &value,
                                   const HoldingMap &holdings, const QString &second_key,
                                   const QString &second_value)
{
    // Room for the whole text at once (a little more than it takes: figures of
    // 17 digits), so that a large portfolio's text is never moved as it grows.
    std::size_t room =
        128 + std::size_t(key.size() + value.size() + second_key.size() + second_value.size());
    for (const PortfolioHolding &h : holdings) {
        check_figures(h);
        room += 320 + std::size_t(h.ticker.size() + h.name.size() + h.broker.size()
                                  + h.account_type.size() + h.notes.size() + h.id.size())
                          * 6;
        room += std::size_t(h.transactions.size()) * 256;
        for (const Dividend &d : h.dividends)
            room += 224 + std::size_t(d.notes.size() + d.id.size()) * 6;
        for (const PortfolioSale &s : h.sales)
            room += 288 + std::size_t(s.notes.size() + s.id.size() + s.date.size()) * 6;
    }
    JsonTextWriter out;
    out.reserve(room);
    out.begin_object();
    out.member(QStringLiteral("version"), QStringLiteral("1.0"));
    out.member(key, value);
    if (!second_key.isEmpty())
        out.member(second_key, second_value);
    out.key(QStringLiteral("holdings"));
    out.begin_array();
    for (const PortfolioHolding &h : holdings)
        h.write_to(out);
    out.end_array();
    out.end_object();
    return out.text();
}

QByteArray write_portfolio(const HoldingMap &holdings, const QString &currency)
{
    return write_holdings_document(QStringLiteral("currency"), currency, holdings);
}

} // namespace kelvora
