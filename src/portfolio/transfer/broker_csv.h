#pragma once

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "portfolio/transfer/portfolio_import.h"

namespace kelvora {

// Any broker's transaction file, read into the rows of the import.
//
// The file is read with the project's CSV reader: its delimiter (comma, semicolon
// or tab) found from the file, text in UTF-8 or else Windows-1252, lines before the
// header (an account summary) passed over. The header is matched against the
// presets of the brokers below by its column names (any letter case); a header no
// preset knows is mapped column by column through the usual synonyms. The result is
// a mapping (file column -> meaning) that the caller may change, and then one
// `BrokerRow` per trade row, each with the reason it will fail, if it will.
//
// Dates: ISO dates and timestamps (a timestamp in UTC is taken in the day of the
// exchange, London unless the row's currency names another), day/month/year and
// month/day/year. Which of the last two a file uses is decided from the file's own
// values (a 13 or more before or after the first separator); when no value decides
// it, the order stays `Undecided` and the caller must ask, never guess. A preset of
// a UK broker fixes day first.
//
// Amounts: a currency sign or code, thousands separators, a decimal comma (decided
// for the whole file), a sign or brackets for a negative; sizes are taken without
// their sign (a broker writes a buy as money out), the kind of a row tells which way
// it goes.
//
// Nothing here talks to the outside: symbols are resolved elsewhere
// (`symbol_resolver.h`), rows are applied by `apply_import`.

// What a column of the file means.
enum class BrokerField {
    Ignore,
    Ticker,
    Isin,
    Name,
    Date,
    Type,
    Units,
    Price,
    Amount,
    Fees,  // several columns may be Fees: they add up
    Notes,
    Broker,
    AccountType,
    Currency,
    Venue,
};

// The label of a field in the preview and the saved mappings ("Ticker", "Fees",
// "(not used)"), and the field of a label (Ignore for an unknown one).
QString broker_field_label(BrokerField field);
BrokerField broker_field_from_label(const QString &label);
QVector<BrokerField> all_broker_fields();

enum class DateOrder { Undecided, DayFirst, MonthFirst };

// The command-line spelling: "dmy", "mdy"; Undecided for anything else.
DateOrder date_order_from_text(const QString &text);

enum class RowKind { Buy, Sell, Dividend, Skip };

// The table of the file: the header found and the data rows after it.
struct BrokerFile
{
    char delimiter = ',';
    QStringList header;
    QVector<QStringList> rows;  // in file order, blank lines left out
    int header_line = 0;        // number of the header among the file's records, from 1
};

// False with the reason when the bytes cannot be read as CSV or hold no header
// line with at least a date column and a ticker, ISIN or name column.
// `first_line`: the first line is the header whatever it holds (a saved mapping).
bool read_broker_file(const QByteArray &data, BrokerFile *file, QString *error,
                      bool first_line = false);

struct BrokerMapping
{
    QString preset;               // the broker recognised from the header; empty: none
    QVector<BrokerField> fields;  // one per column of the header
    DateOrder date_order = DateOrder::Undecided;
    bool decimal_comma = false;   // amounts written 1.234,56
};

// The mapping of a header: the preset whose columns it has, else the synonyms.
// The date order and the decimal comma are decided from the file's values
// (a preset of a UK broker: day first).
BrokerMapping detect_broker_mapping(const BrokerFile &file);

// The order the file's own dates show; `conflict` is set when some dates can only
// be day first and others only month first.
DateOrder decide_date_order(const BrokerFile &file, const QVector<BrokerField> &fields,
                            bool *conflict = nullptr);

// The meanings a mapping lacks to import anything, as labels: "Date", "Ticker"
// (a ticker, ISIN or name column), "Amount" (an amount column, or units and price).
QStringList missing_broker_fields(const BrokerMapping &mapping);

struct BrokerRow
{
    int number = 0;  // the data row of the file, from 1
    RowKind kind = RowKind::Buy;
    QString type_text;  // the row's own word for it ("Market buy")
    QString ticker;     // as the broker wrote it (upper case); empty when it gave none
    QString isin;
    QString name;
    QString venue;
    QString currency;  // of the instrument (its price) as the file names it, upper case
    // The currency of the row's money (amount, fees), as the file names it: a preset's
    // column or currency of its accounts, else a code in the amount's cell, else the
    // Currency column; empty when the file names none (the portfolio's is taken).
    QString money_currency;
    QString broker;
    QString account_type;
    QString notes;
    QDate date;
    double units = 0.0;
    double price = 0.0;
    double amount = 0.0;  // a purchase: paid, fees included; a sale: gross proceeds
    double fees = 0.0;
    QString symbol;  // the service's symbol chosen for the row (by the resolver)
    QString error;   // why the row will fail; empty when it imports
    // Its date reads either way round and the file's day/month order is not chosen yet.
    bool undecided_date = false;
};

struct BrokerRead
{
    QVector<BrokerRow> rows;          // buys, sells and dividends, in file order
    int skipped = 0;                  // rows that are no trades
    QMap<QString, int> skipped_kinds; // their own words ("Deposit") -> count
};

// Reads the rows with the mapping; `limit` rows of the file at most (-1: all). A
// preset's rules for its broker's words and columns apply when the mapping names it.
BrokerRead read_broker_rows(const BrokerFile &file, const BrokerMapping &mapping, int limit = -1);

// An amount as brokers write it; false when the text is no number.
bool parse_broker_amount(const QString &text, bool decimal_comma, double *value);
// A date or timestamp in the given order for the two ambiguous forms; `currency`
// picks the exchange's day of a UTC timestamp. Invalid when it cannot be read
// (and for an ambiguous form while the order is Undecided).
QDate parse_broker_date(const QString &text, DateOrder order, const QString &currency = {});

// The rows that import, in the import's own columns (Ticker is the chosen symbol),
// for `apply_import`; a row with an error is left out.
ImportTable broker_import_table(const QVector<BrokerRow> &rows);

// The line of the report for the rows passed over: "Skipped N row(s) that are not
// trades: Deposit 2, Interest 1." or empty.
QString skipped_rows_text(const BrokerRead &read);

} // namespace kelvora
