#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "marketdata/market_data_client.h"
#include "marketdata/price_table.h"
#include "portfolio/transfer/broker_csv.h"
#include "portfolio/transfer/purchase_lookups.h"
#include "portfolio/transfer/portfolio_import.h"

namespace kelvora {

class PortfolioManager;

// What one import will do, worked out before anything changes: the file read, the
// mapping it uses, the rows that will fail with their reasons and the rows already
// in the portfolio. The action and the tool show it, ask what it leaves open (the
// day/month order, whether to skip the duplicates) and then apply `table`.
//
// A file whose header has the import's own columns (Ticker, Date, Amount, exactly)
// is read as it always was; any other file goes through the broker reader.
struct ImportPlan
{
    bool native = false;
    ImportTable native_table;  // a native file's rows
    BrokerFile file;           // a broker file
    BrokerMapping mapping;
    BrokerRead read;
    QString saved_mapping;  // the name of the saved mapping in use; empty: none

    // The portfolio's currency: a broker row's money in any other is converted into
    // it (convert_plan_money). Empty: none is converted.
    QString currency;
    // What the look-ups found, kept for the preview's re-reads of the same file: the
    // symbol search's answers by ISIN, and the exchange rates downloaded (each pair's
    // closes from `rates_from` to `rates_to`, by its symbol).
    QHash<QString, QVector<SymbolMatch>> searched;
    QMap<QString, PriceTable> rates;
    QDate rates_from;
    QDate rates_to;
    // What the conversion did, for the preview and the report ("Converted 2 row(s) ...").
    QStringList money_notes;
};

// Reads the bytes into a plan; false with the reason when the file cannot be read.
// `mapping` (not empty) is used instead of the detected one: a saved mapping.
bool read_import_plan(const QByteArray &data, ImportPlan *plan, QString *error,
                      const QVector<BrokerField> &mapping = {});

// Whether the plan's rows wait for the day/month order: some date can be read
// either way and the file does not decide it.
bool plan_needs_date_order(const ImportPlan &plan);

// (Re)reads the broker rows with the plan's mapping and date order.
void read_plan_rows(ImportPlan &plan);

// Money in the file's own currency. The portfolio holds every amount in its one
// currency, so a broker row whose money (amount, fees, and the price that follows
// from them) is in another currency is converted at the exchange rate of its own
// trade date (the pair's latest close on or before it) through the one conversion of
// prices (convert_to_currency; pence are pounds). The rates are downloaded once for
// the file's dates (kept in the plan for its re-reads) through `lookups`. A row whose
// rate cannot be had fails with the reason, never imported at the file's figure; a
// row of a file that names no currency is taken as it stands. Sets `money_notes`.
struct ImportLookups
{
    std::shared_ptr<MarketDataClient> market;  // none: no rate can be had
    // As for the symbol searches (SymbolSearchRun): a window's progress of `count`
    // downloads; empty: each made where it stands.
    std::function<std::unique_ptr<LookupProgress>(int count, const QString &title)> progress;
    bool closing = false;  // set when the program is closing: stop at once
};
void convert_plan_money(ImportPlan &plan, ImportLookups &lookups);

// "Fetching the exchange rate USDGBP=X (1/2)"
QString exchange_rate_label(const QString &pair, int index, int count);

// The rows that will fail, "Row n: reason", in file order.
QStringList plan_errors(const ImportPlan &plan);

// What the preview shows of a broker file: per row its number, kind, the symbol
// chosen, date, units, amount, fees, name and the reason it will fail (columns
// "Row", "Type", "Symbol", "Date", "Units", "Amount", "Fees", "Name", "Problem").
// A native file's preview is its own table.
ImportTable plan_preview_table(const ImportPlan &plan, int limit = -1);

// The rows to apply (native, or the broker rows that did not fail) in the import's
// own columns.
ImportTable plan_table(const ImportPlan &plan);

// The rows of `table` already in the store: a purchase (or sale) of the same
// ticker on the same date with the same amount and units (units 0 in the file
// match any), a dividend of the same ticker, date and amount. Indexes into rows.
QVector<int> duplicate_rows(const PortfolioManager &store, const ImportTable &table);
// The table without those rows (their file numbers go with them).
ImportTable without_rows(const ImportTable &table, const QVector<int> &rows);

// Mappings saved under a name, each for the header it was made for; kept in one
// small JSON file (the app paths' DEFAULT_DIR/import_mappings.json), written
// atomically. A missing file is an empty set.
struct SavedMapping
{
    QString name;
    QStringList header;
    QVector<BrokerField> fields;
    QString date_order;  // "dmy", "mdy" or empty
};

bool load_saved_mappings(const QString &path, QVector<SavedMapping> *mappings, QString *error);
bool save_saved_mappings(const QString &path, const QVector<SavedMapping> &mappings, QString *error);
// The mapping saved for this header (the latest saved), or nullptr.
const SavedMapping *mapping_for_header(const QVector<SavedMapping> &mappings,
                                       const QStringList &header);
const SavedMapping *mapping_named(const QVector<SavedMapping> &mappings, const QString &name);
QString saved_mappings_path(const QString &default_dir);

} // namespace kelvora
