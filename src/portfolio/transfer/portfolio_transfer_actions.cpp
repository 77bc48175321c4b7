#include "portfolio/transfer/portfolio_transfer_actions.h"

#include <QDir>
#include <QFile>

#include <cstdio>

#include "core/csv_formula.h"
#include "core/csv_io.h"
#include "core/app_context.h"
#include "core/atomic_file.h"
#include "core/console.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "portfolio/transfer/import_plan.h"
#include "portfolio/transfer/symbol_resolver.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/model/portfolio_journal.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/purchase_lookups.h"

namespace kelvora {

namespace {

const QString CSV_FILTER = QStringLiteral("CSV Files (*.csv);;All Files (*)");
const QString JSON_FILTER = QStringLiteral("JSON Files (*.json);;All Files (*)");

QString home_file(const AppContext &ctx, const QString &name)
{
    return QDir(ctx.paths.home).filePath(name);
}

bool read_whole_file(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The rows are saved, but (some of) the prices found for them are not.
QString lookups_not_saved_text(const QString &reason)
{
    return QStringLiteral("The imported rows are saved, but prices looked up for them could not "
                          "be saved; those purchases keep 0 units until the next price refresh "
                          "looks them up again.\n\n")
           + reason;
}

// The "Invalid CSV" text of a broker file whose columns lack a meaning.
QString broker_columns_text(const ImportPlan &plan, const QStringList &missing)
{
    return QStringLiteral("No column was found for: ") + missing.join(QStringLiteral(", "))
           + QStringLiteral("\n\nColumns of the file: ") + plan.file.header.join(QStringLiteral(", "))
           + QStringLiteral("\n\nA file needs a date, a ticker (or ISIN or name) and an amount (or "
                            "units and price); see \"Importing transactions\" in the user guide.");
}

void console_lines(const QStringList &lines)
{
    for (const QString &line : lines)
        console_line(line);
}

} // namespace

void export_portfolio_csv(QWidget *parent, const AppContext &ctx, const PortfolioManager &manager,
                          const QMap<QString, double> &current_prices)
{
    Prompts &prompts = *ctx.prompts;
    const QString path = prompts.save_file_name(parent, QStringLiteral("Export Portfolio"),
                                                home_file(ctx, QStringLiteral("portfolio_export.csv")),
                                                CSV_FILTER);
    if (path.isEmpty())
        return;
    QString error;
    const QByteArray csv =
        write_csv(neutralise_formulas(export_rows(manager.holdings, current_prices)));
    if (!write_file_atomically(path, csv, &error, FileAccess::OwnerOnly)) {
        prompts.critical(parent, QStringLiteral("Export Failed"),
                         QStringLiteral("Cannot write %1: %2").arg(path, error));
        return;
    }
    prompts.information(parent, QStringLiteral("Exported"),
                        QStringLiteral("Portfolio exported to:\n") + path);
}

void export_transactions_csv(QWidget *parent, const AppContext &ctx,
                             const PortfolioManager &manager)
{
    Prompts &prompts = *ctx.prompts;
    const QString path = prompts.save_file_name(
        parent, QStringLiteral("Export Transactions"),
        home_file(ctx, QStringLiteral("transactions_export.csv")), CSV_FILTER);
    if (path.isEmpty())
        return;
    QString error;
    if (!write_file_atomically(path, write_csv(neutralise_formulas(transaction_export_rows(manager.holdings))), &error)) {
        prompts.critical(parent, QStringLiteral("Export Failed"),
                         QStringLiteral("Cannot write %1: %2").arg(path, error));
        return;
    }
    prompts.information(parent, QStringLiteral("Exported"),
                        QStringLiteral("Transactions exported to:\n") + path);
}

ImportResult import_portfolio_csv(QWidget *parent, const AppContext &ctx,
                                  PortfolioManager &manager, const InstrumentList &instruments,
                                  const std::function<void()> &after_change,
                                  const ImportSeams &seams, const ImportOptions &options)
{
    Prompts &prompts = *ctx.prompts;
    ImportResult result;
    const QString path = prompts.open_file_name(parent, QStringLiteral("Import Portfolio CSV"),
                                                ctx.paths.home, CSV_FILTER);
    if (path.isEmpty())
        return result;
    QByteArray bytes;
    QString error;
    if (!read_whole_file(path, &bytes, &error)) {
        prompts.critical(parent, QStringLiteral("Import Failed"), error);
        return result;
    }

    // A saved mapping: the one named, else the one saved for this header.
    QVector<SavedMapping> saved;
    const QString mappings_file = saved_mappings_path(ctx.paths.default_dir);
    if (!load_saved_mappings(mappings_file, &saved, &error)) {
        prompts.critical(parent, QStringLiteral("Import Failed"), error);
        return result;
    }
    const SavedMapping *chosen = nullptr;
    if (!options.mapping_name.isEmpty()) {
        chosen = mapping_named(saved, options.mapping_name);
        if (!chosen) {
            prompts.warning(parent, QStringLiteral("Invalid CSV"),
                            QStringLiteral("No saved mapping is named '%1'.").arg(options.mapping_name));
            return result;
        }
    }
    ImportPlan plan;
    QStringList symbol_warnings;
    if (!read_import_plan(bytes, &plan, &error, chosen ? chosen->fields : QVector<BrokerField>())) {
        prompts.critical(parent, QStringLiteral("Import Failed"), error);
        return result;
    }
    if (!chosen && plan.native && !missing_import_columns(plan.native_table.columns).isEmpty()) {
        // A header only a saved mapping knows.
        chosen = mapping_for_header(saved, plan.native_table.columns);
        if (chosen && !read_import_plan(bytes, &plan, &error, chosen->fields)) {
            prompts.critical(parent, QStringLiteral("Import Failed"), error);
            return result;
        }
    }
    if (!chosen && !plan.native)
        chosen = mapping_for_header(saved, plan.file.header);
    if (chosen && !plan.native) {
        plan.saved_mapping = chosen->name;
        plan.mapping.preset.clear();
        plan.mapping.fields = chosen->fields;
        plan.mapping.fields.resize(plan.file.header.size());
        const DateOrder order = date_order_from_text(chosen->date_order);
        plan.mapping.date_order =
            order != DateOrder::Undecided ? order : decide_date_order(plan.file, plan.mapping.fields);
        read_plan_rows(plan);
    }
    if (plan.native) {
        const QStringList missing = missing_import_columns(plan.native_table.columns);
        if (!missing.isEmpty()) {
            prompts.warning(parent, QStringLiteral("Invalid CSV"), invalid_csv_text(missing));
            return result;
        }
    } else {
        const QStringList missing = missing_broker_fields(plan.mapping);
        if (!missing.isEmpty()) {
            prompts.warning(parent, QStringLiteral("Invalid CSV"), broker_columns_text(plan, missing));
            return result;
        }
        if (options.date_order != DateOrder::Undecided && plan.mapping.date_order == DateOrder::Undecided) {
            plan.mapping.date_order = options.date_order;
            read_plan_rows(plan);
        }
        if (plan_needs_date_order(plan) && !options.ask_date_order) {
            prompts.warning(parent, QStringLiteral("Invalid CSV"), options.undecided_text);
            return result;
        }
        if (plan_needs_date_order(plan)) {
            // Asked once for the whole file, never guessed.
            const auto answer = prompts.question(
                parent, QStringLiteral("Date Order"),
                QStringLiteral("The dates of this file can be read day first (31/01/2024) or month "
                               "first (01/31/2024), and none of them decides it.\n\n"
                               "Yes: day/month/year\nNo: month/day/year"),
                prompt_button::Yes | prompt_button::No | prompt_button::Cancel, prompt_button::Cancel);
            if (answer == prompt_button::Cancel) {
                prompts.warning(parent, QStringLiteral("Invalid CSV"),
                                QStringLiteral("The dates' order was not chosen; nothing was imported."));
                return result;
            }
            plan.mapping.date_order =
                answer == prompt_button::Yes ? DateOrder::DayFirst : DateOrder::MonthFirst;
            read_plan_rows(plan);
        }
        if (options.symbols) {
            options.symbols(plan.read.rows);
        } else {
            SymbolSearchRun run{seams.lookup_progress, &plan.searched};
            symbol_warnings = resolve_plan_symbols(ctx, plan.read.rows, &run);
            if (run.closing)
                return result;  // the program is closing
        }
        // The portfolio keeps one currency: money in another is converted.
        plan.currency = manager.currency;
        ImportLookups lookups{ctx.market, seams.lookup_progress};
        convert_plan_money(plan, lookups);
        if (lookups.closing)
            return result;
    }

    ImportDefaults defaults = import_defaults(manager, instruments);
    bool go_on = false;
    if (seams.preview) {
        go_on = seams.preview(plan_preview_table(plan));
    } else {
        // The window's preview: the user may change a broker file's mapping and
        // correct symbols there.
        go_on = seams.plan_preview(plan, mappings_file);
        const QStringList missing = plan.native ? QStringList() : missing_broker_fields(plan.mapping);
        if (go_on && !missing.isEmpty()) {
            prompts.warning(parent, QStringLiteral("Invalid CSV"), broker_columns_text(plan, missing));
            return result;
        }
    }
    if (!go_on)
        return result;

    // Rows already in the portfolio are offered to be skipped, so that a file
    // imported twice does not double a holding.
    ImportTable table = plan_table(plan);
    const QVector<int> duplicates = duplicate_rows(manager, table);
    QStringList notes;
    if (!duplicates.isEmpty()) {
        const auto answer = prompts.question(
            parent, QStringLiteral("Duplicate Rows"),
            QStringLiteral("%1 row(s) of this file are already in the portfolio (the same ticker, "
                           "date, units and amount).\n\nSkip them?")
                .arg(duplicates.size()),
            prompt_button::Yes | prompt_button::No, prompt_button::Yes);
        if (answer == prompt_button::Yes) {
            table = without_rows(table, duplicates);
            notes.append(QStringLiteral("Skipped %1 row(s) already in the portfolio.")
                             .arg(duplicates.size()));
        }
    }

    // The rows go into the file in one write: all of them or, when it fails, none.
    const ImportOutcome outcome = apply_import(manager, table, std::move(defaults));
    if (!outcome.saved) {
        prompts.critical(parent, QStringLiteral("Save Failed"),
                         import_not_saved_text(outcome.save_error));
        result.failed_rows = -1;
        return result;
    }
    LookupReport report;
    if (!outcome.queue.isEmpty()) {
        // The looked-up prices are put on disk per ticker through the store's journal,
        // rather than one whole rewrite of the file per ticker.
        manager.begin_batch();
        const int count = outcome.queue.size();
        std::unique_ptr<LookupProgress> progress = seams.progress(count);
        GroupedLookups lookups(ctx.market, outcome.queue, manager.currency);
        if (run_lookups(manager, lookups, outcome.queue, *progress, &report) < 0) {
            manager.end_batch();
            return result;  // the program is closing: no report, no refresh
        }
        if (!manager.end_batch()) {
            // The journal keeps the prices (the next start recovers them) but the file
            // itself could not be rewritten.
            prompts.critical(parent, QStringLiteral("Save Failed"),
                             QStringLiteral("The prices looked up for the imported rows could not "
                                            "be written into the portfolio file; they are kept in "
                                            "%1 and recovered at the next start.\n\n%2")
                                 .arg(PortfolioJournal::path_for(manager.file_path),
                                      manager.save_error()));
        }
    }
    if (outcome.dividends > 0)
        notes.prepend(QStringLiteral("Imported %1 dividend(s).").arg(outcome.dividends));
    if (!plan.native) {
        notes.prepend(!plan.saved_mapping.isEmpty()
                          ? QStringLiteral("Read with the saved mapping \"%1\".").arg(plan.saved_mapping)
                      : plan.mapping.preset.isEmpty()
                          ? QStringLiteral("Columns mapped by their names.")
                          : QStringLiteral("Read with the %1 preset.").arg(plan.mapping.preset));
        const QString skipped = skipped_rows_text(plan.read);
        if (!skipped.isEmpty())
            notes.append(skipped);
        notes += plan.money_notes;
        notes += symbol_warnings;
    }
    QStringList errors = plan_errors(plan);
    errors += outcome.errors;
    result.done = true;
    result.failed_rows = errors.size();
    prompts.information(parent, QStringLiteral("Import Complete"),
                        import_report(outcome.imported, outcome.queue.size(), errors, notes));
    if (!report.save_error.isEmpty())
        prompts.critical(parent, QStringLiteral("Save Failed"),
                         lookups_not_saved_text(report.save_error));
    if (after_change)
        after_change();
    return result;
}

void backup_portfolio(QWidget *parent, const AppContext &ctx, const PortfolioManager &manager)
{
    Prompts &prompts = *ctx.prompts;
    const QString path = prompts.save_file_name(
        parent, QStringLiteral("Backup Portfolio"),
        home_file(ctx, backup_file_name(ctx.clock->now())), JSON_FILTER);
    if (path.isEmpty())
        return;
    QString error;
    QByteArray bytes;
    try {
        bytes = write_backup(manager.holdings, ctx.clock->now(), manager.currency);
    } catch (const std::exception &e) {
        prompts.critical(parent, QStringLiteral("Backup Failed"), QString::fromStdString(e.what()));
        return;
    }
    if (!write_file_atomically(path, bytes, &error, FileAccess::OwnerOnly)) {
        prompts.critical(parent, QStringLiteral("Backup Failed"),
                         QStringLiteral("Cannot write %1: %2").arg(path, error));
        return;
    }
    prompts.information(parent, QStringLiteral("Backup Complete"),
                        backup_done_text(path, manager.holding_count()));
}

void restore_portfolio(QWidget *parent, const AppContext &ctx, PortfolioManager &manager,
                       const std::function<void()> &after_change)
{
    Prompts &prompts = *ctx.prompts;
    const QString path = prompts.open_file_name(parent, QStringLiteral("Restore Portfolio"),
                                                ctx.paths.home, JSON_FILTER);
    if (path.isEmpty())
        return;
    QByteArray bytes;
    QString error;
    RestoreSource source;
    if (!read_whole_file(path, &bytes, &error) || !read_restore_source(bytes, &source, &error)) {
        prompts.critical(parent, QStringLiteral("Restore Failed"), error);
        return;
    }
    if (prompts.question(parent, QStringLiteral("Confirm Restore"),
                         restore_question(source, manager.holding_count()),
                         prompt_button::Yes | prompt_button::No, prompt_button::NoButton)
        != prompt_button::Yes)
        return;

    console_lines(source.renamed);
    const int restored = source.holdings.size();
    HoldingMap previous = std::move(manager.holdings);
    const QString previous_currency = manager.currency;
    manager.holdings = std::move(source.holdings);
    if (!source.currency.isEmpty())
        manager.currency = source.currency;
    if (!manager.save()) {
        // The file still holds the previous portfolio; so must memory.
        manager.holdings = std::move(previous);
        manager.currency = previous_currency;
        prompts.critical(parent, QStringLiteral("Restore Failed"),
                         QStringLiteral("The portfolio file %1 could not be written; nothing was "
                                        "restored.\n\n%2")
                             .arg(manager.file_path, manager.save_error()));
        return;
    }
    if (after_change)
        after_change();
    prompts.information(parent, QStringLiteral("Restore Complete"),
                        restore_done_text(restored, source.currency, manager.currency));
}

} // namespace kelvora
