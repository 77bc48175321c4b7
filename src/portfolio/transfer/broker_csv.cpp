#include "portfolio/transfer/broker_csv.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/csv_formula.h"
#include "core/csv_io.h"

namespace kelvora {

namespace {

QString norm(const QString &header)
{
    // "No. of shares", "no. of  shares " and "NO. OF SHARES" are one column.
    return header.simplified().toLower().remove(QChar(0xFEFF));
}

// The usual names of each meaning, in lower case.
const QHash<QString, BrokerField> &synonyms()
{
    static const QHash<QString, BrokerField> map = [] {
        QHash<QString, BrokerField> m;
        const auto add = [&m](BrokerField f, std::initializer_list<const char *> names) {
            for (const char *n : names)
                m.insert(QString::fromUtf8(n), f);
        };
        add(BrokerField::Ticker, {"ticker", "symbol", "instrument", "epic", "code", "tidm"});
        add(BrokerField::Isin, {"isin"});
        add(BrokerField::Name, {"name", "title", "security", "investment", "stock", "description",
                                "instrument name", "security name", "investment name"});
        add(BrokerField::Date, {"trade date", "date", "time", "timestamp", "date/time",
                                "transaction date", "trade date/time"});
        add(BrokerField::Type, {"type", "action", "buy / sell", "buy/sell", "side",
                                "transaction type", "transaction"});
        add(BrokerField::Units, {"quantity", "shares", "no. of shares", "units", "qty",
                                 "number of shares"});
        add(BrokerField::Price, {"price", "price per share", "price / share", "share price",
                                 "unit price", "unit cost"});
        add(BrokerField::Amount, {"total", "amount", "value", "consideration", "total amount",
                                  "net amount", "total value"});
        add(BrokerField::Fees, {"commission", "charges", "fees", "fee", "stamp duty",
                                "stamp duty reserve tax", "fx fee", "currency conversion fee",
                                "ptm levy", "transaction fee", "comm/fee"});
        add(BrokerField::Notes, {"notes", "note", "comment", "reference"});
        add(BrokerField::Broker, {"broker", "platform"});
        add(BrokerField::AccountType, {"account type", "account", "wrapper"});
        add(BrokerField::Currency, {"currency", "ccy"});
        add(BrokerField::Venue, {"venue", "exchange", "market", "listing exchange"});
        return m;
    }();
    return map;
}

// ---------------------------------------------------------------- the presets

// The cells of one row by their header names (lower case).
struct Cells
{
    const QStringList *header;  // normalised (norm) once for the file
    const QStringList *cells;
    QString get(const char *name) const
    {
        const int i = header->indexOf(QString::fromUtf8(name));
        return i < 0 ? QString() : cells->value(i).trimmed();
    }
};

struct Preset
{
    QString name;
    QStringList signature;  // lower-case names the header must all have
    QVector<QPair<QString, BrokerField>> columns;  // lower-case name -> meaning
    DateOrder order = DateOrder::DayFirst;
    bool buy_total_has_fees = true;  // a buy's amount column includes its costs
    bool sell_total_is_net = false;  // a sale's amount column is after its costs
    // The kind of a row from its cells (the generic words when empty); may fill in
    // what the broker writes in its own way (units inside a description, a ticker
    // in brackets).
    std::function<RowKind(const Cells &, BrokerRow &)> classify;
    // Whether a record of the file is a data row of the table at all (a statement
    // of several tables); empty: every record after the header.
    std::function<bool(const QStringList &)> is_data;
    // The venue of a row that names none (a broker of one market).
    QString venue;
    // The currency of the money columns: the column that names it (lower case), or
    // the one currency of the broker's accounts; both empty: the Currency column.
    QString money_currency_column;
    QString money_currency;
};

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out.append(QString::fromUtf8(n));
    return out;
}

bool word_in(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (text.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The words brokers use for the kind of a row; Skip for money moved or earned
// that is no trade; nullopt for a word unknown here.
std::optional<RowKind> generic_kind(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return RowKind::Buy;
    if (word_in(t, {"dividend", "distribution"}) || t == QLatin1String("div"))
        return RowKind::Dividend;
    if (word_in(t, {"sell", "sold", "sale", "disposal", "redemption"}) || t == QLatin1String("s"))
        return RowKind::Sell;
    if (word_in(t, {"buy", "bought", "purchase", "reinvest", "freeshare"})
        || t == QLatin1String("b") || t == QLatin1String("order"))
        return RowKind::Buy;
    if (word_in(t, {"deposit", "withdraw", "interest", "top-up", "top_up", "topup", "transfer",
                    "fee", "charge", "tax", "subscription", "contribution", "payment",
                    "statement", "lodgement", "split", "card", "cash"}))
        return RowKind::Skip;
    return std::nullopt;
}

RowKind by_type_word(const Cells &, BrokerRow &row)
{
    const std::optional<RowKind> kind = generic_kind(row.type_text);
    if (!kind) {
        row.error = QStringLiteral("Type '%1' is not a buy, a sale or a dividend").arg(row.type_text);
        return RowKind::Buy;
    }
    return *kind;
}

const QVector<Preset> &presets()
{
    static const QVector<Preset> list = [] {
        QVector<Preset> p;
        using F = BrokerField;

        // Trading 212: History > Export. Action words "Market buy", "Limit sell",
        // "Dividend (Ordinary)", "Deposit", "Interest on cash"; Total in the account's
        // currency, costs included on a buy and taken off a sale.
        Preset t212;
        t212.name = QStringLiteral("Trading 212");
        t212.signature = names({"action", "time", "isin", "ticker", "no. of shares"});
        t212.columns = {{"action", F::Type},
                        {"time", F::Date},
                        {"isin", F::Isin},
                        {"ticker", F::Ticker},
                        {"name", F::Name},
                        {"no. of shares", F::Units},
                        {"price / share", F::Price},
                        {"currency (price / share)", F::Currency},
                        {"total", F::Amount},
                        {"stamp duty reserve tax", F::Fees},
                        {"stamp duty", F::Fees},
                        {"currency conversion fee", F::Fees},
                        {"transaction fee", F::Fees},
                        {"finra fee", F::Fees},
                        {"french transaction tax", F::Fees},
                        {"notes", F::Notes}};
        t212.sell_total_is_net = true;
        t212.money_currency_column = QStringLiteral("currency (total)");
        t212.classify = by_type_word;
        p.append(t212);

        // Freetrade: Activity > Export. Type ORDER with "Buy / Sell", DIVIDEND,
        // FREESHARE_ORDER, TOP_UP, WITHDRAWAL, INTEREST_FROM_CASH, MONTHLY_STATEMENT.
        Preset ft;
        ft.name = QStringLiteral("Freetrade");
        ft.signature = names({"title", "type", "timestamp", "buy / sell", "ticker", "isin"});
        ft.columns = {{"title", F::Name},
                      {"timestamp", F::Date},
                      {"account currency", F::Currency},
                      {"total amount", F::Amount},
                      {"ticker", F::Ticker},
                      {"isin", F::Isin},
                      {"price per share in account currency", F::Price},
                      {"stamp duty", F::Fees},
                      {"fx fee amount", F::Fees},
                      {"quantity", F::Units},
                      {"venue", F::Venue},
                      {"instrument currency", F::Currency}};
        ft.sell_total_is_net = true;
        ft.money_currency_column = QStringLiteral("account currency");
        ft.classify = [](const Cells &c, BrokerRow &row) {
            const QString type = c.get("type").toUpper();
            row.type_text = type;
            if (type == QLatin1String("ORDER") || type == QLatin1String("FREESHARE_ORDER")) {
                const QString side = c.get("buy / sell").toUpper();
                row.type_text = type + QLatin1Char(' ') + side;
                return side == QLatin1String("SELL") ? RowKind::Sell : RowKind::Buy;
            }
            if (type == QLatin1String("DIVIDEND"))
                return RowKind::Dividend;
            return RowKind::Skip;
        };
        p.append(ft);

        // Hargreaves Lansdown: the capital transaction history. A summary first, then
        // Trade date, Settle date, Reference, Description, Unit cost (p), Quantity,
        // Value (£); the reference tells a buy (B...) from a sale (S...); no ticker.
        Preset hl;
        hl.name = QStringLiteral("Hargreaves Lansdown");
        hl.signature = names({"trade date", "settle date", "reference", "description", "unit cost (p)"});
        hl.columns = {{"trade date", F::Date},
                      {"description", F::Name},
                      {"quantity", F::Units},
                      {"value (\u00a3)", F::Amount},
                      {"reference", F::Notes}};
        hl.money_currency = QStringLiteral("GBP");
        hl.classify = [](const Cells &c, BrokerRow &row) {
            const QString ref = c.get("reference").toUpper();
            row.type_text = ref;
            double pence = 0.0;
            if (parse_broker_amount(c.get("unit cost (p)"), false, &pence))
                row.price = std::fabs(pence) / 100.0;
            static const QRegularExpression buy(QStringLiteral("^B\\d+$"));
            static const QRegularExpression sell(QStringLiteral("^S\\d+$"));
            if (buy.match(ref).hasMatch())
                return RowKind::Buy;
            if (sell.match(ref).hasMatch())
                return RowKind::Sell;
            if (word_in(c.get("description"), {"dividend"}) || ref.startsWith(QLatin1String("DIV")))
                return RowKind::Dividend;
            row.type_text = c.get("description");
            return RowKind::Skip;
        };
        p.append(hl);

        // Interactive Brokers: the activity statement, a stack of tables; the trades
        // are the records "Trades,Data,Order,..." under "Trades,Header,...". A sale
        // has a negative quantity; Proceeds is gross, Comm/Fee apart.
        Preset ib;
        ib.name = QStringLiteral("Interactive Brokers");
        ib.signature = names({"trades", "header", "datadiscriminator", "symbol", "date/time", "quantity"});
        ib.columns = {{"symbol", F::Ticker},
                      {"currency", F::Currency},
                      {"date/time", F::Date},
                      {"quantity", F::Units},
                      {"t. price", F::Price},
                      {"proceeds", F::Amount},
                      {"comm/fee", F::Fees},
                      {"code", F::Notes}};
        ib.order = DateOrder::Undecided;  // ISO dates
        ib.buy_total_has_fees = false;
        ib.money_currency_column = QStringLiteral("currency");  // proceeds in the trade's currency
        ib.classify = [](const Cells &c, BrokerRow &row) {
            row.type_text = c.get("datadiscriminator");
            if (row.type_text.compare(QLatin1String("Order"), Qt::CaseInsensitive) != 0
                && row.type_text.compare(QLatin1String("Trade"), Qt::CaseInsensitive) != 0)
                return RowKind::Skip;
            // Currency exchanges and derivatives are no holdings.
            const QString category = c.get("asset category");
            if (category.compare(QLatin1String("Stocks"), Qt::CaseInsensitive) != 0) {
                row.type_text = category;
                return RowKind::Skip;
            }
            double q = 0.0;
            parse_broker_amount(c.get("quantity"), false, &q);
            row.type_text = q < 0 ? QStringLiteral("Sell") : QStringLiteral("Buy");
            return q < 0 ? RowKind::Sell : RowKind::Buy;
        };
        ib.is_data = [](const QStringList &record) {
            return record.value(0) == QLatin1String("Trades")
                   && record.value(1) == QLatin1String("Data");
        };
        p.append(ib);

        // Vanguard UK: the cash statement Date, Details, Amount, Balance; the details
        // "Bought 10 Vanguard ... (VUSA)", "Sold ...", "DIV: VUSA.XLON.GB @ GBP 0.23".
        Preset vg;
        vg.name = QStringLiteral("Vanguard UK");
        vg.signature = names({"date", "details", "amount", "balance"});
        vg.columns = {{"date", F::Date}, {"details", F::Notes}, {"amount", F::Amount}};
        vg.venue = QStringLiteral("XLON");  // funds and ETFs of the London market only
        vg.money_currency = QStringLiteral("GBP");
        vg.classify = [](const Cells &c, BrokerRow &row) {
            const QString details = c.get("details");
            row.type_text = details;
            static const QRegularExpression trade(
                QStringLiteral("^(Bought|Sold) ([0-9][0-9,]*\\.?[0-9]*) (.*)\\(([^()]+)\\)\\s*$"));
            static const QRegularExpression div(QStringLiteral("^DIV: ([A-Z0-9]+)\\.([A-Z]+)"));
            if (const auto m = trade.match(details); m.hasMatch()) {
                parse_broker_amount(m.captured(2), false, &row.units);
                row.name = m.captured(3).trimmed();
                row.ticker = m.captured(4).trimmed().toUpper();
                row.type_text = m.captured(1);
                return m.captured(1) == QLatin1String("Sold") ? RowKind::Sell : RowKind::Buy;
            }
            if (const auto m = div.match(details); m.hasMatch()) {
                row.ticker = m.captured(1);
                row.venue = m.captured(2);
                row.type_text = QStringLiteral("Dividend");
                return RowKind::Dividend;
            }
            if (word_in(details, {"reversal"})) {
                row.error = QStringLiteral("A reversal is not imported: '%1'").arg(details);
                return RowKind::Buy;
            }
            return RowKind::Skip;
        };
        p.append(vg);

        // interactive investor: Date, Settlement Date, Symbol, Sedol, Quantity, Price,
        // Description, Reference, Debit, Credit, Running Balance; a trade has a
        // quantity, a buy is a debit and a sale a credit (after its costs).
        Preset ii;
        ii.name = QStringLiteral("interactive investor");
        ii.signature = names({"date", "settlement date", "symbol", "sedol", "debit", "credit"});
        ii.columns = {{"date", F::Date},
                      {"symbol", F::Ticker},
                      {"quantity", F::Units},
                      {"price", F::Price},
                      {"description", F::Name},
                      {"reference", F::Notes}};
        ii.money_currency = QStringLiteral("GBP");
        ii.classify = [](const Cells &c, BrokerRow &row) {
            double debit = 0.0;
            double credit = 0.0;
            const bool has_debit = parse_broker_amount(c.get("debit"), false, &debit) && debit != 0;
            const bool has_credit =
                parse_broker_amount(c.get("credit"), false, &credit) && credit != 0;
            const QString description = c.get("description");
            row.type_text = description;
            double units = 0.0;
            parse_broker_amount(c.get("quantity"), false, &units);
            if (units != 0.0 && has_debit) {
                row.amount = std::fabs(debit);
                return RowKind::Buy;
            }
            if (units != 0.0 && has_credit) {
                row.amount = std::fabs(credit);
                return RowKind::Sell;
            }
            if (has_credit && !c.get("symbol").isEmpty() && word_in(description, {"div"})) {
                row.amount = std::fabs(credit);
                return RowKind::Dividend;
            }
            return RowKind::Skip;
        };
        p.append(ii);

        // InvestEngine: Security / ISIN ("Name / ISIN IE00..."), Transaction Type,
        // Quantity, Share Price, Total Trade Value, Trade Date/Time, Settlement Date,
        // Broker. Trades only.
        Preset ie;
        ie.name = QStringLiteral("InvestEngine");
        ie.signature = names({"security / isin", "transaction type", "total trade value",
                        "trade date/time"});
        ie.columns = {{"transaction type", F::Type},
                      {"quantity", F::Units},
                      {"share price", F::Price},
                      {"total trade value", F::Amount},
                      {"trade date/time", F::Date}};
        ie.money_currency = QStringLiteral("GBP");
        ie.classify = [](const Cells &c, BrokerRow &row) {
            const QString security = c.get("security / isin");
            static const QRegularExpression isin(
                QStringLiteral("^(.*?)\\s*/\\s*(?:ISIN\\s*)?([A-Z]{2}[A-Z0-9]{9}[0-9])\\s*$"));
            if (const auto m = isin.match(security); m.hasMatch()) {
                row.name = m.captured(1);
                row.isin = m.captured(2);
            } else {
                row.name = security;
            }
            return by_type_word(c, row);
        };
        p.append(ie);

        // Revolut (stocks): Date, Ticker, Type, Quantity, Price per share, Total Amount,
        // Currency, FX Rate; types "BUY - MARKET", "SELL - LIMIT", "DIVIDEND",
        // "CASH TOP-UP", "CASH WITHDRAWAL", "CUSTODY FEE"; amounts like "USD 100.50".
        Preset rv;
        rv.name = QStringLiteral("Revolut");
        rv.signature = names({"date", "ticker", "type", "quantity", "price per share", "total amount",
                        "fx rate"});
        rv.columns = {{"date", F::Date},
                      {"ticker", F::Ticker},
                      {"type", F::Type},
                      {"quantity", F::Units},
                      {"price per share", F::Price},
                      {"total amount", F::Amount},
                      {"currency", F::Currency}};
        rv.order = DateOrder::Undecided;  // ISO timestamps
        rv.money_currency_column = QStringLiteral("currency");
        rv.classify = [](const Cells &c, BrokerRow &row) {
            const QString t = row.type_text.toUpper();
            if (t.startsWith(QLatin1String("CASH")) || t.contains(QLatin1String("FEE"))
                || t.contains(QLatin1String("SPLIT")))
                return RowKind::Skip;
            return by_type_word(c, row);
        };
        p.append(rv);

        // AJ Bell: the cash statement (cashstatements.csv), newest first: Date,
        // Description, Reference, Settlement date, Receipt (GBP), Payment (GBP),
        // Balance (GBP). A trade is "Purchase 100 British Land Co PLC" (paid, costs
        // included, as a negative payment) or "Sale 40 ..." (received after its
        // costs); a dividend "Dividend 620 ..."; everything else moves cash. It names
        // no ticker: each share needs its symbol once in the preview.
        Preset aj;
        aj.name = QStringLiteral("AJ Bell");
        aj.signature = names({"date", "description", "receipt (gbp)", "payment (gbp)", "balance (gbp)"});
        aj.columns = {{"date", F::Date}, {"reference", F::Notes}};
        aj.money_currency = QStringLiteral("GBP");
        aj.classify = [](const Cells &c, BrokerRow &row) {
            const QString description = c.get("description").simplified();
            row.type_text = description;
            double receipt = 0.0;
            double payment = 0.0;
            parse_broker_amount(c.get("receipt (gbp)"), false, &receipt);
            parse_broker_amount(c.get("payment (gbp)"), false, &payment);
            static const QRegularExpression trade(
                QStringLiteral("^(Purchase|Sale|Redemption) ([0-9][0-9,]*(?:\\.[0-9]+)?) (.+)$"),
                QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression dividend(
                QStringLiteral("^Dividend(?: ([0-9][0-9,]*(?:\\.[0-9]+)?))? (.+)$"),
                QRegularExpression::CaseInsensitiveOption);
            if (const auto m = trade.match(description); m.hasMatch()) {
                parse_broker_amount(m.captured(2), false, &row.units);
                row.name = m.captured(3).trimmed();
                row.type_text = m.captured(1);
                const bool buy = m.captured(1).compare(QLatin1String("Purchase"), Qt::CaseInsensitive) == 0;
                row.amount = std::fabs(buy ? payment : receipt);
                return buy ? RowKind::Buy : RowKind::Sell;
            }
            if (const auto m = dividend.match(description); m.hasMatch()) {
                row.name = m.captured(2).trimmed();
                row.type_text = QStringLiteral("Dividend");
                row.amount = std::fabs(receipt);
                return RowKind::Dividend;
            }
            return RowKind::Skip;
        };
        p.append(aj);
        return p;
    }();
    return list;
}

const Preset *preset_named(const QString &name)
{
    for (const Preset &p : presets()) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

bool header_has(const QStringList &header, const QStringList &names)
{
    QStringList have;
    for (const QString &h : header)
        have.append(norm(h));
    for (const QString &n : names) {
        if (!have.contains(n))
            return false;
    }
    return true;
}

const Preset *preset_of(const QStringList &header)
{
    for (const Preset &p : presets()) {
        if (header_has(header, p.signature))
            return &p;
    }
    return nullptr;
}

QVector<BrokerField> generic_fields(const QStringList &header)
{
    QVector<BrokerField> fields;
    for (const QString &h : header) {
        const QString n = norm(h);
        BrokerField f = synonyms().value(n, BrokerField::Ignore);
        if (f == BrokerField::Ignore) {
            // "Price (GBP)", "Total (£)", "Commission ($)": the name before the unit.
            const QString bare = QString(n).remove(QRegularExpression(QStringLiteral("\\s*\\(.*\\)\\s*$")));
            f = synonyms().value(bare, BrokerField::Ignore);
        }
        fields.append(f);
    }
    // One column per meaning (but Fees): the first of a kind wins, a later one is
    // left unused for the user to choose.
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i] == BrokerField::Fees || fields[i] == BrokerField::Ignore)
            continue;
        for (int j = 0; j < i; ++j) {
            if (fields[j] == fields[i]) {
                fields[i] = BrokerField::Ignore;
                break;
            }
        }
    }
    // A Description next to a real ticker or name is a note rather than the name.
    return fields;
}

bool is_header_line(const QStringList &record)
{
    if (preset_of(record))
        return true;
    const QVector<BrokerField> f = generic_fields(record);
    return f.contains(BrokerField::Date)
           && (f.contains(BrokerField::Ticker) || f.contains(BrokerField::Isin)
               || f.contains(BrokerField::Name))
           && (f.contains(BrokerField::Amount) || f.contains(BrokerField::Units));
}

// ---------------------------------------------------------------- values

const QRegularExpression &ambiguous_date()
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})[/.\\-](\\d{1,2})[/.\\-](\\d{4}|\\d{2})(?:[ ,T]+.*)?$"));
    return re;
}

QTimeZone exchange_zone(const QString &currency)
{
    const QString c = currency.trimmed().toUpper();
    QByteArray zone = "Europe/London";
    if (c == QLatin1String("USD"))
        zone = "America/New_York";
    else if (c == QLatin1String("EUR"))
        zone = "Europe/Berlin";
    else if (c == QLatin1String("CAD"))
        zone = "America/Toronto";
    else if (c == QLatin1String("JPY"))
        zone = "Asia/Tokyo";
    else if (c == QLatin1String("CHF"))
        zone = "Europe/Zurich";
    else if (c == QLatin1String("AUD"))
        zone = "Australia/Sydney";
    const QTimeZone tz(zone);
    return tz.isValid() ? tz : QTimeZone::utc();
}

bool looks_decimal_comma(const QString &text)
{
    // 12,5 / 1.234,56 / 0,1234: a comma not followed by exactly three digits, or a
    // point before the last comma.
    static const QRegularExpression comma(QStringLiteral("\\d,(\\d{1,2}|\\d{4,})(\\D|$)"));
    static const QRegularExpression both(QStringLiteral("\\d\\.\\d{3},\\d"));
    return comma.match(text).hasMatch() || both.match(text).hasMatch();
}

QString cell(const QStringList &cells, int i)
{
    // A text a spreadsheet would take for a formula is written behind a "'"; the
    // value is what follows it.
    return i >= 0 && i < cells.size() ? strip_formula_mark(cells.at(i)).trimmed() : QString();
}

// The currency of a row's money: the preset's column or its accounts' currency; else
// a code written with the amount ("USD 100.50", "100.50 EUR"); else the Currency
// column. Empty when none names it.
QString money_currency_of(const Preset *preset, const QStringList &normalised,
                          const QStringList &cells, const QString &amount_text,
                          const QString &currency_text)
{
    if (preset && !preset->money_currency_column.isEmpty())
        return cell(cells, normalised.indexOf(preset->money_currency_column));
    if (preset && !preset->money_currency.isEmpty())
        return preset->money_currency;
    static const QRegularExpression code(
        QStringLiteral("^([A-Za-z]{3})\\s*[-+(0-9.]|[0-9.)]\\s*([A-Za-z]{3})$"));
    if (const auto m = code.match(amount_text); m.hasMatch())
        return (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toUpper();
    return currency_text;
}

} // namespace

// ---------------------------------------------------------------- public

QString broker_field_label(BrokerField field)
{
    switch (field) {
    case BrokerField::Ignore: return QStringLiteral("(not used)");
    case BrokerField::Ticker: return QStringLiteral("Ticker");
    case BrokerField::Isin: return QStringLiteral("ISIN");
    case BrokerField::Name: return QStringLiteral("Name");
    case BrokerField::Date: return QStringLiteral("Date");
    case BrokerField::Type: return QStringLiteral("Type");
    case BrokerField::Units: return QStringLiteral("Units");
    case BrokerField::Price: return QStringLiteral("Price");
    case BrokerField::Amount: return QStringLiteral("Amount");
    case BrokerField::Fees: return QStringLiteral("Fees");
    case BrokerField::Notes: return QStringLiteral("Notes");
    case BrokerField::Broker: return QStringLiteral("Broker");
    case BrokerField::AccountType: return QStringLiteral("Account Type");
    case BrokerField::Currency: return QStringLiteral("Currency");
    case BrokerField::Venue: return QStringLiteral("Venue");
    }
    return QString();
}

QVector<BrokerField> all_broker_fields()
{
    return {BrokerField::Ignore, BrokerField::Ticker, BrokerField::Isin, BrokerField::Name,
            BrokerField::Date, BrokerField::Type, BrokerField::Units, BrokerField::Price,
            BrokerField::Amount, BrokerField::Fees, BrokerField::Notes, BrokerField::Broker,
            BrokerField::AccountType, BrokerField::Currency, BrokerField::Venue};
}

BrokerField broker_field_from_label(const QString &label)
{
    for (BrokerField f : all_broker_fields()) {
        if (broker_field_label(f) == label)
            return f;
    }
    return BrokerField::Ignore;
}

DateOrder date_order_from_text(const QString &text)
{
    if (text == QLatin1String("dmy"))
        return DateOrder::DayFirst;
    if (text == QLatin1String("mdy"))
        return DateOrder::MonthFirst;
    return DateOrder::Undecided;
}

bool read_broker_file(const QByteArray &input, BrokerFile *file, QString *error, bool first_line)
{
    QByteArray data = input;
    {
        // Not UTF-8: a Windows code page, as some brokers write the pound sign.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QByteArray body = data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data;
        QTextCodec::codecForMib(106)->toUnicode(body.constData(), body.size(), &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            data = QTextCodec::codecForName("Windows-1252")->toUnicode(data).toUtf8();
    }
    CsvFormat format;
    format.delimiter = detect_csv_delimiter(data);
    format.ragged = true;
    const CsvReadResult read = read_csv(data, CsvHeader::None, format);
    if (!read.ok) {
        *error = read.error;
        return false;
    }
    int header = first_line && !read.rows.isEmpty() ? 0 : -1;
    for (int i = 0; header < 0 && i < read.rows.size() && i < 50; ++i) {
        if (is_header_line(read.rows.at(i))) {
            header = i;
            break;
        }
    }
    if (header < 0) {
        *error = QStringLiteral(
            "No header line with a date column and a ticker, ISIN or name column was found.");
        return false;
    }
    file->delimiter = format.delimiter;
    file->header = read.rows.at(header);
    file->header_line = header + 1;
    file->rows.clear();
    const Preset *preset = preset_of(file->header);
    for (int i = header + 1; i < read.rows.size(); ++i) {
        const QStringList &record = read.rows.at(i);
        if (preset && preset->is_data) {
            if (preset->is_data(record))
                file->rows.append(record);
            continue;
        }
        file->rows.append(record);
    }
    return true;
}

DateOrder decide_date_order(const BrokerFile &file, const QVector<BrokerField> &fields,
                            bool *conflict)
{
    const int column = fields.indexOf(BrokerField::Date);
    bool day_first = false;
    bool month_first = false;
    if (column >= 0) {
        for (const QStringList &row : file.rows) {
            const auto m = ambiguous_date().match(cell(row, column));
            if (!m.hasMatch())
                continue;
            const int a = m.captured(1).toInt();
            const int b = m.captured(2).toInt();
            if (a > 12)
                day_first = true;
            if (b > 12)
                month_first = true;
        }
    }
    if (conflict)
        *conflict = day_first && month_first;
    if (day_first && !month_first)
        return DateOrder::DayFirst;
    if (month_first && !day_first)
        return DateOrder::MonthFirst;
    return DateOrder::Undecided;
}

BrokerMapping detect_broker_mapping(const BrokerFile &file)
{
    BrokerMapping mapping;
    if (const Preset *p = preset_of(file.header)) {
        mapping.preset = p->name;
        for (const QString &h : file.header) {
            BrokerField f = BrokerField::Ignore;
            for (const auto &c : p->columns) {
                if (c.first == norm(h)) {
                    f = c.second;
                    break;
                }
            }
            mapping.fields.append(f);
        }
        mapping.date_order = p->order;
    } else {
        mapping.fields = generic_fields(file.header);
    }
    if (mapping.date_order == DateOrder::Undecided)
        mapping.date_order = decide_date_order(file, mapping.fields);
    // The decimal comma: decided once for the file from its money and unit cells
    // (its first thousand rows tell it as well as all of them).
    for (int r = 0; r < file.rows.size() && r < 1000; ++r) {
        const QStringList &row = file.rows.at(r);
        for (int i = 0; i < mapping.fields.size() && !mapping.decimal_comma; ++i) {
            const BrokerField f = mapping.fields.at(i);
            if ((f == BrokerField::Amount || f == BrokerField::Price || f == BrokerField::Units
                 || f == BrokerField::Fees)
                && looks_decimal_comma(cell(row, i)))
                mapping.decimal_comma = true;
        }
        if (mapping.decimal_comma)
            break;
    }
    return mapping;
}

QStringList missing_broker_fields(const BrokerMapping &mapping)
{
    const auto has = [&](BrokerField f) { return mapping.fields.contains(f); };
    QStringList missing;
    if (!has(BrokerField::Date))
        missing.append(QStringLiteral("Date"));
    const Preset *p = preset_named(mapping.preset);
    // A preset may take the ticker or the units out of its own columns.
    if (!p && !has(BrokerField::Ticker) && !has(BrokerField::Isin) && !has(BrokerField::Name))
        missing.append(QStringLiteral("Ticker"));
    if (!p && !has(BrokerField::Amount) && !(has(BrokerField::Units) && has(BrokerField::Price)))
        missing.append(QStringLiteral("Amount"));
    return missing;
}

bool parse_broker_amount(const QString &input, bool decimal_comma, double *value)
{
    QString t = input.trimmed();
    if (t.isEmpty())
        return false;
    // Most cells are plain decimals: read at once.
    bool plain_digits = true;
    int points = 0;
    for (int i = 0; i < t.size() && plain_digits; ++i) {
        const QChar c = t.at(i);
        if (c == QLatin1Char('.'))
            ++points;
        else if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == QLatin1Char('-')))
            plain_digits = false;
    }
    if (plain_digits && points <= (decimal_comma ? 0 : 1) && t != QLatin1String("-")
        && t != QLatin1String(".") && t != QLatin1String("-.")) {
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (ok && std::isfinite(v)) {
            *value = v;
            return true;
        }
    }
    bool negative = false;
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        negative = true;
        t = t.mid(1, t.size() - 2).trimmed();
    }
    // Currency codes and signs before or after the figure: "GBP 1,234.00", "£-5", "5 €".
    static const QRegularExpression code(QStringLiteral("^[A-Za-z]{3}\\s*|\\s*[A-Za-z]{3}$"));
    static const QRegularExpression signs(QStringLiteral("[\u00a3$\u20ac\u00a5\\s\u00a0'p]"));
    if (!t.isEmpty() && !t.at(0).isDigit())
        t.remove(code);
    else if (!t.isEmpty() && t.at(t.size() - 1).isLetter())
        t.remove(code);
    t.remove(signs);
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = negative != (t.front() == QLatin1Char('-'));
        t = t.mid(1);
    } else if (t.endsWith(QLatin1Char('-'))) {
        negative = !negative;
        t.chop(1);
    }
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        negative = !negative;
        t = t.mid(1, t.size() - 2);
    }
    if (decimal_comma) {
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    } else {
        static const QRegularExpression grouped(QStringLiteral("^\\d{1,3}(,\\d{3})+(\\.\\d*)?$"));
        if (grouped.match(t).hasMatch())
            t.remove(QLatin1Char(','));
    }
    static const QRegularExpression plain(
        QStringLiteral("^([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!plain.match(t).hasMatch())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = negative ? -v : v;
    return true;
}

QDate parse_broker_date(const QString &input, DateOrder order, const QString &currency)
{
    const QString t = input.trimmed();
    // A timestamp with a zone: the day at the exchange.
    static const QRegularExpression zoned(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(Z|[+-]\\d{2}:?\\d{2})$"));
    if (zoned.match(t).hasMatch()) {
        QString iso = t;
        iso.replace(QLatin1Char(' '), QLatin1Char('T'));
        QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (!moment.isValid())
            moment = QDateTime::fromString(iso, Qt::ISODate);
        if (moment.isValid())
            return moment.toTimeZone(exchange_zone(currency)).date();
        return QDate();
    }
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:[ ,T]+.*)?$"));
    if (const auto m = iso.match(t); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:[ ;,T]+.*)?$"));
    if (const auto m = compact.match(t); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const auto m = ambiguous_date().match(t); m.hasMatch()) {
        const int a = m.captured(1).toInt();
        const int b = m.captured(2).toInt();
        int year = m.captured(3).toInt();
        if (m.captured(3).size() == 2)
            year += 2000;
        if (a == b || order == DateOrder::DayFirst)
            return QDate(year, b, a);
        if (order == DateOrder::MonthFirst)
            return QDate(year, a, b);
        return QDate();
    }
    // Written months: "16 Jan 2024", "Jan 16, 2024".
    for (const char *form : {"d MMM yyyy", "dd MMM yyyy", "MMM d, yyyy", "MMM d yyyy", "d-MMM-yyyy"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(form));
        if (d.isValid())
            return d;
    }
    return QDate();
}

BrokerRead read_broker_rows(const BrokerFile &file, const BrokerMapping &mapping, int limit)
{
    BrokerRead out;
    const Preset *preset = preset_named(mapping.preset);
    const QVector<BrokerField> &fields = mapping.fields;
    const int count = limit < 0 ? file.rows.size() : std::min(limit, int(file.rows.size()));
    out.rows.reserve(count);
    QStringList normalised;
    for (const QString &h : file.header)
        normalised.append(norm(h));
    for (int r = 0; r < count; ++r) {
        const QStringList &cells = file.rows.at(r);
        BrokerRow row;
        row.number = r + 1;
        QString date_text;
        QString amount_text;
        QString currency_text;
        double fees = 0.0;
        QStringList bad;
        const auto number = [&](const QString &text, const QString &label, double *v) {
            if (text.isEmpty() || text.compare(QLatin1String("n/a"), Qt::CaseInsensitive) == 0
                || text == QLatin1String("-"))
                return;
            double parsed = 0.0;
            if (parse_broker_amount(text, mapping.decimal_comma, &parsed))
                *v = std::fabs(parsed);
            else
                bad.append(QStringLiteral("%1 '%2' is not a number").arg(label, shortened_for_message(text)));
        };
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i) == BrokerField::Ignore)
                continue;
            const QString text = cell(cells, i);
            switch (fields.at(i)) {
            case BrokerField::Ignore: break;
            case BrokerField::Ticker: row.ticker = text.toUpper(); break;
            case BrokerField::Isin: row.isin = text.toUpper(); break;
            case BrokerField::Name: row.name = text; break;
            case BrokerField::Date: date_text = text; break;
            case BrokerField::Type: row.type_text = text; break;
            case BrokerField::Units: number(text, QStringLiteral("Units"), &row.units); break;
            case BrokerField::Price: number(text, QStringLiteral("Price"), &row.price); break;
            case BrokerField::Amount:
                amount_text = text;
                number(text, QStringLiteral("Amount"), &row.amount);
                break;
            case BrokerField::Fees: {
                double f = 0.0;
                number(text, QStringLiteral("Fees"), &f);
                fees += f;
                break;
            }
            case BrokerField::Notes: row.notes = text; break;
            case BrokerField::Broker: row.broker = text; break;
            case BrokerField::AccountType: row.account_type = text; break;
            case BrokerField::Currency:
                row.currency = text.toUpper();
                currency_text = text;  // "GBp" (pence) is not "GBP"
                break;
            case BrokerField::Venue: row.venue = text.toUpper(); break;
            }
        }
        row.fees = fees;
        const Cells named{&normalised, &cells};
        if (preset && preset->classify) {
            row.kind = preset->classify(named, row);
        } else {
            by_type_word(named, row);
            row.kind = generic_kind(row.type_text).value_or(RowKind::Buy);
        }
        if (row.kind == RowKind::Skip) {
            ++out.skipped;
            const QString word = row.type_text.isEmpty() ? QStringLiteral("(no type)")
                                                         : row.type_text.simplified();
            out.skipped_kinds[word] += 1;
            continue;
        }
        if (row.error.isEmpty() && !bad.isEmpty())
            row.error = bad.first();
        row.money_currency = money_currency_of(preset, normalised, cells, amount_text, currency_text);
        // A sale written as a negative quantity by a file without a type column.
        if (!fields.contains(BrokerField::Type) && !preset) {
            const int uc = fields.indexOf(BrokerField::Units);
            double signed_units = 0.0;
            if (uc >= 0 && parse_broker_amount(cell(cells, uc), mapping.decimal_comma, &signed_units)
                && signed_units < 0)
                row.kind = RowKind::Sell;
        }

        if (row.error.isEmpty()) {
            row.date = parse_broker_date(date_text, mapping.date_order, row.currency);
            if (!row.date.isValid()) {
                row.undecided_date = !date_text.isEmpty() && mapping.date_order == DateOrder::Undecided
                                     && ambiguous_date().match(date_text).hasMatch();
                row.error = date_text.isEmpty()
                                ? QStringLiteral("Date is empty")
                                : (row.undecided_date
                                       ? QStringLiteral("Date '%1': day and month order not chosen")
                                             .arg(shortened_for_message(date_text))
                                       : QStringLiteral("Invalid date format '%1'")
                                             .arg(shortened_for_message(date_text)));
            }
        }
        // Amounts as the portfolio keeps them: a purchase paid with its costs, a sale's
        // gross proceeds.
        const bool has_amount = row.amount != 0.0;
        if (row.kind == RowKind::Buy) {
            if (!has_amount)
                row.amount = row.units * row.price + row.fees;
            else if (preset && !preset->buy_total_has_fees)
                row.amount += row.fees;
        } else if (row.kind == RowKind::Sell) {
            if (!has_amount)
                row.amount = row.units * row.price;
            else if (preset && preset->sell_total_is_net)
                row.amount += row.fees;
        }
        // The price a unit cost in the portfolio's terms, from the money and the units
        // (a broker's price may be in the instrument's own currency).
        if (row.units > 0 && row.amount > 0) {
            const double net = row.kind == RowKind::Buy ? row.amount - row.fees : row.amount;
            if (net > 0)
                row.price = net / row.units;
        }
        if (row.error.isEmpty() && row.ticker.isEmpty() && row.isin.isEmpty() && row.name.isEmpty())
            row.error = QStringLiteral("Ticker is empty");
        if (row.error.isEmpty() && row.amount <= 0.0)
            row.error = amount_text.isEmpty() ? QStringLiteral("Amount is empty")
                                              : QStringLiteral("Amount '%1' is not above 0").arg(amount_text);
        if (row.error.isEmpty() && row.kind == RowKind::Sell && row.units <= 0.0)
            row.error = QStringLiteral("A sale needs its units");
        if (row.venue.isEmpty() && preset)
            row.venue = preset->venue;
        if (row.broker.isEmpty() && preset)
            row.broker = preset->name;  // the holding is at that broker
        if (row.symbol.isEmpty())
            row.symbol = row.ticker;
        out.rows.append(row);
    }
    return out;
}

ImportTable broker_import_table(const QVector<BrokerRow> &rows)
{
    ImportTable table;
    table.columns = QStringList({QStringLiteral("Ticker"), QStringLiteral("Date"), QStringLiteral("Type"),
                     QStringLiteral("Amount"), QStringLiteral("Fees"), QStringLiteral("Units"),
                     QStringLiteral("Price"), QStringLiteral("Name"), QStringLiteral("Broker"),
                     QStringLiteral("Account Type"), QStringLiteral("Notes")});
    // In date order (brokers often write the latest first), and within a day the
    // purchases before the dividends and the sales, so that a sale finds its units.
    QVector<const BrokerRow *> order;
    for (const BrokerRow &row : rows) {
        if (row.error.isEmpty())
            order.append(&row);
    }
    const auto rank = [](RowKind k) { return k == RowKind::Buy ? 0 : k == RowKind::Dividend ? 1 : 2; };
    std::stable_sort(order.begin(), order.end(), [&](const BrokerRow *a, const BrokerRow *b) {
        if (a->date != b->date)
            return a->date < b->date;
        return rank(a->kind) < rank(b->kind);
    });
    const auto num = [](double v) { return QString::number(v, 'g', 17); };
    for (const BrokerRow *row : order) {
        const QString type = row->kind == RowKind::Sell       ? QStringLiteral("Sell")
                             : row->kind == RowKind::Dividend ? QStringLiteral("Dividend")
                                                              : QStringLiteral("Buy");
        const bool dividend = row->kind == RowKind::Dividend;
        table.rows.append({row->symbol, row->date.toString(QStringLiteral("yyyy-MM-dd")), type,
                           num(row->amount), dividend ? QString() : num(row->fees),
                           dividend ? QString() : num(row->units),
                           dividend ? QString() : num(row->price), row->name, row->broker,
                           row->account_type, row->notes});
        table.numbers.append(row->number);
    }
    return table;
}

QString skipped_rows_text(const BrokerRead &read)
{
    if (read.skipped == 0)
        return QString();
    QStringList parts;
    for (auto it = read.skipped_kinds.constBegin(); it != read.skipped_kinds.constEnd(); ++it)
        parts.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
    return QStringLiteral("Skipped %1 row(s) that are not trades: %2.")
        .arg(read.skipped)
        .arg(parts.join(QStringLiteral(", ")));
}

} // namespace kelvora
