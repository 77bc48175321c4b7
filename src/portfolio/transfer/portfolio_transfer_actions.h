#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

#include "portfolio/transfer/broker_csv.h"
#include "portfolio/transfer/portfolio_import.h"

class QWidget;

namespace kelvora {

struct AppContext;
class LookupProgress;
class PortfolioManager;
struct ImportPlan;

// The Portfolio tab's data in and out: CSV export and import, JSON backup and
// restore. Each runs one whole user action: it asks for the file through the
// context's prompts, reads or writes it, and reports the outcome in the box the
// user reads. Files are replaced atomically: a failed write leaves an earlier file
// as it was. A restore reads and checks the whole backup before it replaces
// anything, so a bad element leaves the portfolio exactly as it was.
//
// `after_change` is what the tab does once the portfolio changed (refill its table
// and refresh its prices); it runs before the closing report.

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
    // The progress of the look-ups before the preview (symbol searches, exchange
    // rates): `count` of them under `title`. Empty: none shown, each made where it
    // stands (SymbolSearchRun, ImportLookups).
    std::function<std::unique_ptr<LookupProgress>(int count, const QString &title)> lookup_progress;
};

void export_portfolio_csv(QWidget *parent, const AppContext &ctx, const PortfolioManager &manager,
                          const QMap<QString, double> &current_prices);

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

// What an import came to: whether it ran to its report, and the rows that failed
// (-1 when nothing could be saved).
struct ImportResult
{
    bool done = false;
    int failed_rows = 0;
};

ImportResult import_portfolio_csv(QWidget *parent, const AppContext &ctx,
                                  PortfolioManager &manager, const InstrumentList &instruments,
                                  const std::function<void()> &after_change,
                                  const ImportSeams &seams, const ImportOptions &options = {});

// "Export Transactions…": every purchase, sale and dividend in the import's own
// columns (transaction_export_rows), a file that imports back to the same holdings.
void export_transactions_csv(QWidget *parent, const AppContext &ctx,
                             const PortfolioManager &manager);

void backup_portfolio(QWidget *parent, const AppContext &ctx, const PortfolioManager &manager);

void restore_portfolio(QWidget *parent, const AppContext &ctx, PortfolioManager &manager,
                       const std::function<void()> &after_change);

} // namespace kelvora
