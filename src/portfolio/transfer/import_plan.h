#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "portfolio/transfer/broker_csv.h"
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
