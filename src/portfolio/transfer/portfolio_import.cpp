#include "portfolio/transfer/portfolio_import.h"

#include <QRegularExpression>

#include <cmath>

#include "core/csv_formula.h"
#include "core/csv_io.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

namespace {

const QString C_TICKER = QStringLiteral("Ticker");
const QString C_DATE = QStringLiteral("Date");
const QString C_AMOUNT = QStringLiteral("Amount");
const QString C_NAME = QStringLiteral("Name");
const QString C_BROKER = QStringLiteral("Broker");
const QString C_ACCOUNT = QStringLiteral("Account Type");
const QString C_FEES = QStringLiteral("Fees");
const QString C_UNITS = QStringLiteral("Units");
const QString C_PRICE = QStringLiteral("Price");
const QString C_NOTES = QStringLiteral("Notes");
const QString C_TYPE = QStringLiteral("Type");

bool finish_read(const CsvReadResult &read, ImportTable *table, QString *error)
{
    if (!read.ok) {
        if (error)
            *error = read.error;
        return false;
    }
    table->columns = read.header;
    table->rows = read.rows;
    return true;
}

// The column positions of one table, -1 for a column it does not have.
struct Columns
{
    int ticker, date, amount, name, broker, account, fees, units, price, notes, type;

    explicit Columns(const QStringList &header)
        : ticker(header.indexOf(C_TICKER)), date(header.indexOf(C_DATE)),
          amount(header.indexOf(C_AMOUNT)), name(header.indexOf(C_NAME)),
          broker(header.indexOf(C_BROKER)), account(header.indexOf(C_ACCOUNT)),
          fees(header.indexOf(C_FEES)), units(header.indexOf(C_UNITS)),
          price(header.indexOf(C_PRICE)), notes(header.indexOf(C_NOTES)),
          type(header.indexOf(C_TYPE))
    {
    }
};

// The trimmed cell, empty when the column is absent or the cell spells a missing value.
QString cell_text(const QStringList &cells, int column)
{
    if (column < 0 || column >= cells.size())
        return QString();
    const QString text = strip_formula_mark(cells.at(column)).trimmed();
    return is_missing_cell(text) ? QString() : text;
}

// A plain decimal number: digits with an optional point and exponent, nothing else.
bool read_number(const QString &text, double *value)
{
    static const QRegularExpression plain(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!plain.match(text).hasMatch())
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // A value beyond the range of a double would reach the file as infinity.
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// A number cell: 0 when absent or empty; false for anything but a plain number.
bool number_cell(const QStringList &cells, int column, const QString &name, double *value,
                 QString *error)
{
    const QString text = cell_text(cells, column);
    *value = 0.0;
    if (text.isEmpty())
        return true;
    if (read_number(text, value))
        return true;
    *error = QStringLiteral("%1 '%2' is not a number").arg(name, shortened_for_message(text));
    return false;
}

QString holding_key(const QString &ticker, const QString &broker, const QString &account)
{
    // Unit separators cannot be typed into a cell by accident, so the key is exact.
    return ticker + QChar(0x1f) + broker + QChar(0x1f) + account;
}

} // namespace

bool read_import_text(const QByteArray &data, ImportTable *table, QString *error)
{
    return finish_read(read_csv(data, CsvHeader::FirstLine), table, error);
}

QStringList missing_import_columns(const QStringList &columns)
{
    QStringList missing;
    for (const QString &required : {C_TICKER, C_DATE, C_AMOUNT}) {
        if (!columns.contains(required))
            missing.append(required);
    }
    return missing;
}

QString invalid_csv_text(const QStringList &missing)
{
    return QStringLiteral("Missing required columns: ") + missing.join(QStringLiteral(", "))
           + QStringLiteral("\n\nRequired: Ticker, Date, Amount\n"
                            "Optional: Name, Broker, Account Type, Fees, Units, Price, Notes");
}

QDate parse_import_date(const QString &text)
{
    struct Form
    {
        QRegularExpression pattern;
        int year, month, day;  // capture numbers
    };
    static const Form forms[] = {
        {QRegularExpression(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$")), 1, 2, 3},
        {QRegularExpression(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$")), 3, 2, 1},
        {QRegularExpression(QStringLiteral("^(\\d{1,2})-(\\d{1,2})-(\\d{4})$")), 3, 2, 1},
        {QRegularExpression(QStringLiteral("^(\\d{4})/(\\d{1,2})/(\\d{1,2})$")), 1, 2, 3},
    };
    for (const Form &form : forms) {
        const QRegularExpressionMatch m = form.pattern.match(text);
        if (!m.hasMatch())
            continue;
        const QDate date(m.captured(form.year).toInt(), m.captured(form.month).toInt(),
                         m.captured(form.day).toInt());
        if (date.isValid())
            return date;
    }
    return QDate();
}

bool is_missing_cell(const QString &cell)
{
    const QString t = cell.trimmed();
    return t.isEmpty() || t == QLatin1String("-") || t.compare(QLatin1String("NA"), Qt::CaseInsensitive) == 0
           || t.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0
           || t.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0;
}

ImportDefaults import_defaults(const PortfolioManager &store, const InstrumentList &instruments)
{
    ImportDefaults d;
    for (const PortfolioHolding &h : store.holdings) {
        if (!d.by_ticker.contains(h.ticker))
            d.by_ticker.insert(h.ticker, {h.name, h.broker, h.account_type});
    }
    for (const auto &instrument : instruments)
        d.catalogue_names.insert(instrument.ticker, instrument.name);
    return d;
}

ImportRowReadResult read_import_row(const QStringList &columns, const QStringList &cells, int number,
                                    const ImportDefaults &defaults)
{
    const Columns col(columns);
    const auto fail = [&](const QString &why) {
        return ImportRowReadResult{false, QStringLiteral("Row %1: %2").arg(number).arg(why), {}};
    };

    ImportRow row;
    row.number = number;
    row.ticker = cell_text(cells, col.ticker).toUpper();
    const QString date_text = cells.value(col.date).trimmed();
    if (row.ticker.isEmpty())
        return fail(QStringLiteral("Ticker is empty"));
    if (cell_text(cells, col.amount).isEmpty())
        return fail(QStringLiteral("Amount is empty"));
    QString why;
    if (!number_cell(cells, col.amount, C_AMOUNT, &row.amount, &why))
        return fail(why);

    HoldingDetails details{row.ticker, QStringLiteral("Unknown"), QStringLiteral("GIA")};
    if (const auto known = defaults.by_ticker.constFind(row.ticker);
        known != defaults.by_ticker.constEnd())
        details = *known;
    else if (const auto named = defaults.catalogue_names.constFind(row.ticker);
             named != defaults.catalogue_names.constEnd())
        details.name = *named;
    const auto text_or = [&](int column, const QString &fallback) {
        const QString text = cell_text(cells, column);
        return text.isEmpty() ? fallback : text;
    };
    row.name = text_or(col.name, details.name);
    row.broker = text_or(col.broker, details.broker);
    row.account_type = text_or(col.account, details.account_type);

    if (!number_cell(cells, col.fees, C_FEES, &row.fees, &why)
        || !number_cell(cells, col.units, C_UNITS, &row.units, &why)
        || !number_cell(cells, col.price, C_PRICE, &row.price, &why))
        return fail(why);
    row.notes = cell_text(cells, col.notes);
    const QString type = cell_text(cells, col.type);
    if (type.compare(QLatin1String("Dividend"), Qt::CaseInsensitive) == 0)
        row.dividend = true;
    else if (type.compare(QLatin1String("Sell"), Qt::CaseInsensitive) == 0)
        row.sell = true;
    else if (!type.isEmpty() && type.compare(QLatin1String("Buy"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("Type '%1' is not Buy, Sell or Dividend").arg(type));
    if (row.sell && row.units <= 0.0)
        return fail(QStringLiteral("A Sell row needs its Units"));

    row.date = parse_import_date(date_text);
    if (!row.date.isValid())
        return fail(QStringLiteral("Invalid date format '%1'").arg(shortened_for_message(date_text)));
    const QString problem = import_row_problem(row);
    if (!problem.isEmpty())
        return fail(problem);
    return {true, QString(), row};
}

QString import_row_problem(const ImportRow &row)
{
    const auto figure = [](double v) { return QString::number(v, 'g', 12); };
    if (!std::isfinite(row.amount) || row.amount < IMPORT_MIN_AMOUNT || row.amount > IMPORT_MAX_AMOUNT)
        return QStringLiteral("Amount %1 is outside 0.01 to 10,000,000").arg(figure(row.amount));
    if (!std::isfinite(row.fees) || row.fees < 0)
        return QStringLiteral("Fees %1 are below 0").arg(figure(row.fees));
    if (row.fees >= row.amount)
        return QStringLiteral("Fees %1 are not below the amount %2")
            .arg(figure(row.fees), figure(row.amount));
    if (!std::isfinite(row.units) || row.units < 0)
        return QStringLiteral("Units %1 are negative").arg(figure(row.units));
    if (!std::isfinite(row.price) || row.price < 0)
        return QStringLiteral("Price %1 is negative").arg(figure(row.price));
    return QString();
}

ImportOutcome apply_import(PortfolioManager &store, const ImportTable &table,
                           ImportDefaults defaults)
{
    ImportOutcome out;
    // One write of the file for the whole table: all its rows or none.
    store.begin_step();
    // The first holding of each (ticker, broker, account type), in store order.
    QHash<QString, QString> first_holding;
    for (const PortfolioHolding &h : store.holdings) {
        const QString key = holding_key(h.ticker, h.broker, h.account_type);
        if (!first_holding.contains(key))
            first_holding.insert(key, h.id);
    }

    for (int i = 0; i < table.rows.size(); ++i) {
        const int number = table.numbers.value(i, i + 1);
        const ImportRowReadResult read = read_import_row(table.columns, table.rows.at(i), number, defaults);
        if (!read.ok) {
            out.errors.append(read.error);
            continue;
        }
        const ImportRow *const row = &read.row;
        const QString date = row->date.toString(QStringLiteral("yyyy-MM-dd"));
        const QString key = holding_key(row->ticker, row->broker, row->account_type);
        const QString existing = first_holding.value(key);
        if (row->dividend) {
            // A dividend is paid on a holding; it never starts one.
            if (existing.isEmpty() || !store.holdings.contains(existing)) {
                out.errors.append(QStringLiteral("Row %1: no holding of %2 to pay the dividend to")
                                      .arg(number)
                                      .arg(row->ticker));
                continue;
            }
            if (!store.add_dividend(existing, date, row->amount, row->notes)) {
                out.errors.append(QStringLiteral("Row %1: the dividend could not be added").arg(number));
                continue;
            }
            ++out.dividends;
            continue;
        }
        if (row->sell) {
            if (existing.isEmpty() || !store.holdings.contains(existing)) {
                out.errors.append(QStringLiteral("Row %1: no holding of %2 to sell from")
                                      .arg(number)
                                      .arg(row->ticker));
                continue;
            }
            QString refusal;
            if (!store.add_sale(existing, date, row->units, row->amount, row->fees, row->notes,
                                &refusal)) {
                out.errors.append(QStringLiteral("Row %1: %2")
                                      .arg(number)
                                      .arg(refusal.isEmpty() ? QStringLiteral("the sale could not be added")
                                                             : refusal));
                continue;
            }
            ++out.imported;
            continue;
        }
        const bool to_look_up = row->units == 0.0 && row->price == 0.0;
        if (!existing.isEmpty() && store.holdings.contains(existing)) {
            const PortfolioTransaction *t = store.add_transaction(
                existing, date, row->amount, row->fees, row->units, row->price);
            if (t && to_look_up)
                out.queue.append({existing, t->id, row->ticker, date, row->amount, row->fees});
        } else {
            // The purchase with its units and price at once: one change, never two.
            const PortfolioHolding *h =
                store.add_holding(row->ticker, row->name, row->broker, row->account_type, date,
                                  row->amount, row->fees, row->notes, row->units, row->price);
            if (!h)
                continue;
            if (to_look_up)
                out.queue.append({h->id, h->transactions.first().id, row->ticker, date,
                                  row->amount, row->fees});
            first_holding.insert(key, h->id);
            if (!defaults.by_ticker.contains(row->ticker))
                defaults.by_ticker.insert(row->ticker, {row->name, row->broker, row->account_type});
        }
        ++out.imported;
    }
    if (!store.end_step()) {
        out.saved = false;
        out.save_error = store.save_error();
        out.imported = 0;
        out.dividends = 0;
        out.queue.clear();
    }
    return out;
}

QString import_not_saved_text(const QString &reason)
{
    return QStringLiteral("Nothing was imported: the portfolio file could not be written.\n\n")
           + reason;
}

QString import_report(int imported, int queued, const QStringList &errors,
                      const QStringList &notes)
{
    QString text = QStringLiteral("Successfully imported %1 transaction(s).").arg(imported);
    if (queued > 0)
        text += QStringLiteral("\nAuto-fetched prices for %1 transaction(s).").arg(queued);
    for (const QString &note : notes)
        text += QLatin1Char('\n') + note;
    if (!errors.isEmpty()) {
        text += QStringLiteral("\n\n%1 error(s):").arg(errors.size());
        for (int i = 0; i < errors.size() && i < 10; ++i)
            text += QLatin1Char('\n') + errors.at(i);
        if (errors.size() > 10)
            text += QStringLiteral("\n... and %1 more").arg(errors.size() - 10);
    }
    return text;
}

} // namespace kelvora
