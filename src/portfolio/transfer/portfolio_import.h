#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

#include "catalogue/category_map.h"

namespace kelvora {

class PortfolioManager;


// Purchases read from a broker's CSV file, grouped into holdings of the store.
//
// The file is read with the project's CSV reader and its header line; columns are
// found by their exact header names. Each data row (numbered from 1, blank lines
// not counted) becomes one purchase or one error line "Row n: ...". A row joins the
// first holding of the store with exactly its ticker, broker and account type, or
// starts a new holding. Every row is applied through the store's operations, so
// each completed row is in the portfolio file before the next one is read.

// The table of an import file: its header and its rows, each as wide as the header.
struct ImportTable
{
    QStringList columns;
    QVector<QStringList> rows;
    // The number each row has in the file it came from, for the error lines; empty:
    // the rows are numbered from 1 in order.
    QVector<int> numbers;
};

// Reads the text; false with the reader's reason when it cannot be parsed.
bool read_import_text(const QByteArray &data, ImportTable *table, QString *error);

// The required columns the header lacks, in the order Ticker, Date, Amount.
QStringList missing_import_columns(const QStringList &columns);
// The text of the "Invalid CSV" box for those missing columns.
QString invalid_csv_text(const QStringList &missing);

// A purchase date in one of the four forms, tried in this order: 2024-01-31,
// 31/01/2024, 31-01-2024, 2024/01/31 (a four-digit year, month and day of one or
// two digits, a real calendar date); an invalid date when none applies.
QDate parse_import_date(const QString &text);

// A cell that holds no value: empty after trimming, or NA, N/A, NULL (any case) or "-".
bool is_missing_cell(const QString &cell);

// What a ticker defaults to when a row leaves name, broker or account type out.
struct HoldingDetails
{
    QString name;
    QString broker;
    QString account_type;
};

struct ImportDefaults
{
    QHash<QString, HoldingDetails> by_ticker;   // the first holding of each ticker
    QHash<QString, QString> catalogue_names;    // ticker -> display name (later pairs win)
};

ImportDefaults import_defaults(const PortfolioManager &store, const InstrumentList &instruments);

// One data row read into a purchase.
struct ImportRow
{
    int number = 0;
    QString ticker;  // trimmed, upper case
    QString name;
    QString broker;
    QString account_type;
    QDate date;
    double amount = 0.0;
    double fees = 0.0;
    double units = 0.0;
    double price = 0.0;
    QString notes;
    // The optional Type column, any letter case: a purchase ("Buy", or empty), a
    // sale ("Sell": Amount the gross proceeds, Fees the costs of selling, Units
    // needed) or a dividend ("Dividend").
    bool sell = false;
    bool dividend = false;
};

// The figures an import row may hold, as the purchase dialogs allow them: an amount
// of IMPORT_MIN_AMOUNT to IMPORT_MAX_AMOUNT, fees of 0 up to (not including) the
// amount, units and price finite and not negative (0: looked up).
constexpr double IMPORT_MIN_AMOUNT = 0.01;
constexpr double IMPORT_MAX_AMOUNT = 10000000.0;

// What is wrong with a row's figures ("Amount 0 is outside 0.01 to 10,000,000");
// empty when it may be stored. Every row read passes through it.
QString import_row_problem(const ImportRow &row);

// Reads one row (cells in the table's column order). An empty Ticker or Amount, a
// number cell that is not a plain finite decimal, a date in none of the four forms
// or figures import_row_problem refuses are not ok, with the row's error line in
// `error` ("Row 3: Ticker is empty").
struct ImportRowReadResult
{
    bool ok = false;
    QString error;
    ImportRow row;
};
ImportRowReadResult read_import_row(const QStringList &columns, const QStringList &cells, int number,
                                    const ImportDefaults &defaults);

// A purchase whose price is to be looked up (it came without units and price).
struct QueuedLookup
{
    QString holding_id;
    QString transaction_id;
    QString ticker;
    QString date;  // "yyyy-MM-dd"
    double amount = 0.0;
    double fees = 0.0;
};

struct ImportOutcome
{
    int imported = 0;   // purchases (and sales) added
    int dividends = 0;  // dividends added
    QVector<QueuedLookup> queue;
    QStringList errors;
    bool saved = true;   // false: the file could not be written and nothing was imported
    QString save_error;  // then the store's reason
};

// Applies every row of the table to the store, in file order, as one step of the
// store (PortfolioManager::begin_step): the portfolio file is written once, with
// every good row or, when that write fails, with none (`saved` false, `imported` 0
// and the queue empty, the store as before). `defaults` grows by the new tickers.
ImportOutcome apply_import(PortfolioManager &store, const ImportTable &table,
                           ImportDefaults defaults);

// The text of the "Save Failed" box of an import whose rows could not be saved.
QString import_not_saved_text(const QString &reason);

// The text of the "Import Complete" box: the count, the looked-up count when the
// queue was not empty, and the first ten errors followed by "... and N more".
// `notes` are lines put after those counts (dividends, rows passed over).
QString import_report(int imported, int queued, const QStringList &errors,
                      const QStringList &notes = {});

} // namespace kelvora
