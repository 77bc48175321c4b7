#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "core/prompts.h"
#include "portfolio/transfer/broker_csv.h"
#include "portfolio/transfer/portfolio_import.h"

namespace kelvora {

struct AppContext;
class LookupProgress;
class PortfolioManager;
struct ImportPlan;

// The Portfolio tab's data in and out, without a window: the CSV export of the
// holdings and of every transaction, the CSV import, the JSON backup and the
// restore. Each takes the file the user chose and what was settled beforehand, does
// the whole work and returns a TransferReport: what was done, the rows that failed,
// why a write failed, and the messages its caller shows, in order (the window as
// message boxes, portfolio_transfer_dialogs.h; kelvora-portfolio as lines). A
// question that arises part-way (the dates' order, rows already held, whether to
// replace the portfolio) is put to the TransferAsk the caller gives, which answers it
// with one of its buttons. Files are replaced atomically: a failed write leaves an
// earlier file as it was. The import applies its rows as one step of the store and
// writes the portfolio file once; a restore reads and checks the whole backup before
// it replaces anything, so a bad element leaves the portfolio exactly as it was.

// A message for the user: an information, warning or critical box in the window.
struct TransferMessage
{
    enum class Kind { Information, Warning, Critical };
    Kind kind = Kind::Information;
    QString title;
    QString text;
};

// A question an operation needs answered to go on, with the buttons it offers (the
// values of core/prompts.h) and the one Enter presses.
struct TransferQuestion
{
    QString title;
    QString text;
    PromptButtons buttons = prompt_button::Yes | prompt_button::No;
    PromptButton default_button = prompt_button::NoButton;
};
using TransferAsk = std::function<PromptButton(const TransferQuestion &)>;

// What an operation came to.
struct TransferReport
{
    // It ran to its end: the file was written, the rows imported (the report
    // "Import Complete" among the messages), the portfolio restored.
    bool done = false;
    // The portfolio (in memory and on disk) changed: its views follow.
    bool changed = false;
    // The program is closing: the import stopped at once, nothing is to be shown
    // or refreshed.
    bool closing = false;
    QString path;             // the file chosen
    int holdings = 0;         // holdings written (export, backup) or restored
    int transactions = 0;     // rows written by the transactions export
    int imported = 0;         // purchases and sales imported
    int dividends = 0;        // dividends imported
    int looked_up = 0;        // imported purchases whose price was looked up
    QStringList errors;       // the import's rows that failed, "Row n: reason"
    QString save_error;       // why the portfolio file could not be written, if it could not
    QVector<TransferMessage> messages;

    // A warning or a critical message is among the messages: the action failed or
    // was refused (a tool's exit status 3).
    bool failed() const;
    void add(TransferMessage::Kind kind, const QString &title, const QString &text);
};

// The holdings' export (export_rows, formulas neutralised), written owner-only:
// "Exported" or "Export Failed".
TransferReport export_holdings_to(const QString &path, const PortfolioManager &manager,
                                  const QMap<QString, double> &current_prices);

// "Export Transactions…": every purchase, sale and dividend in the import's own
// columns (transaction_export_rows), a file that imports back to the same holdings.
TransferReport export_transactions_to(const QString &path, const PortfolioManager &manager);

// The steps of the import that a window shows and a tool answers by itself
// (window_import_seams, portfolio_transfer_dialogs.h, gives the window's).
struct ImportSeams
{
    // The preview of the table read; true to go on. Empty: `plan_preview`.
    std::function<bool(const ImportTable &)> preview;
    // The progress of `count` price look-ups; must be given.
    std::function<std::unique_ptr<LookupProgress>(int count)> progress;
    // The preview of the whole plan, which may change a broker file's mapping
    // (saved in `mappings_file`) and its symbols; true to go on.
    std::function<bool(ImportPlan &plan, const QString &mappings_file)> plan_preview;
    // The questions "Date Order" (Yes, No or Cancel) and "Duplicate Rows" (Yes: skip
    // them); must be given.
    TransferAsk ask;
    // The progress of the look-ups before the preview (symbol searches, exchange
    // rates): `count` of them under `title`. Empty: none shown, each made where it
    // stands (SymbolSearchRun, ImportLookups).
    std::function<std::unique_ptr<LookupProgress>(int count, const QString &title)> lookup_progress;
};

// What a caller settles beforehand (the tool's options).
struct ImportOptions
{
    // A saved mapping to use by its name; empty: the one saved for the file's header.
    QString mapping_name;
    // The day/month order for a file that cannot decide it; Undecided: ask once.
    DateOrder date_order = DateOrder::Undecided;
    // False: an order the file cannot decide is not asked but refused with `undecided_text`
    // (the tool, which has its option instead).
    bool ask_date_order = true;
    QString undecided_text;
    // Chooses each broker row's symbol; empty: `resolve_plan_symbols` with the
    // context's client and the remembered corrections.
    std::function<void(QVector<BrokerRow> &)> symbols;
};

// Imports the CSV file at `path` (the project's own columns or a broker's, a saved
// mapping under `ctx`'s folder) into `manager`, then looks up the prices of the
// purchases that came without them through `ctx`'s client. A file that cannot be
// read or parsed: "Import Failed"; one the import cannot use, a preview declined or
// a question cancelled: "Invalid CSV" or no message, nothing imported; rows that
// could not be written: "Save Failed", nothing imported. Otherwise `done`, with the
// report "Import Complete" (counts, errors, notes) and, after it, "Save Failed" when
// looked-up prices could not be written.
TransferReport import_from(const QString &path, const AppContext &ctx, PortfolioManager &manager,
                           const InstrumentList &instruments, const ImportSeams &seams,
                           const ImportOptions &options = {});

// The backup of every holding and the display currency as of `now`, written
// owner-only: "Backup Complete" or "Backup Failed".
TransferReport backup_to(const QString &path, const PortfolioManager &manager,
                         const QDateTime &now);

// Reads and checks the whole backup (or portfolio) file at `path` ("Restore Failed"
// when it cannot be read or any element is bad), asks `confirm` "Confirm Restore"
// (Yes or No), and on Yes replaces every holding (and the currency, when the file
// names one) with one save: "Restore Complete", or "Restore Failed" with the
// portfolio as it was when the file could not be written. The holdings and
// purchases given fresh ids are said as console lines.
TransferReport restore_from(const QString &path, PortfolioManager &manager,
                            const TransferAsk &confirm);

} // namespace kelvora
