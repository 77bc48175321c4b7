#include "portfolio/transfer/portfolio_transfer_actions.h"

#include <QFile>

#include "core/csv_formula.h"
#include "core/csv_io.h"
#include "core/app_context.h"
#include "core/atomic_file.h"
#include "core/console.h"
#include "portfolio/transfer/import_plan.h"
#include "portfolio/transfer/symbol_resolver.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/model/portfolio_journal.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/purchase_lookups.h"

namespace kelvora {

namespace {

using Kind = TransferMessage::Kind;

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

bool TransferReport::failed() const
{
    for (const TransferMessage &message : messages) {
        if (message.kind != Kind::Information)
            return true;
    }
    return false;
}

void TransferReport::add(Kind kind, const QString &title, const QString &text)
{
    messages.append({kind, title, text});
}

TransferReport export_holdings_to(const QString &path, const PortfolioManager &manager,
                                  const QMap<QString, double> &current_prices)
{
    TransferReport report;
    report.path = path;
    QString error;
    const QByteArray csv =
        write_csv(neutralise_formulas(export_rows(manager.holdings, current_prices)));
    if (!write_file_atomically(path, csv, &error, FileAccess::OwnerOnly)) {
        report.add(Kind::Critical, QStringLiteral("Export Failed"),
                   QStringLiteral("Cannot write %1: %2").arg(path, error));
        return report;
    }
    report.done = true;
    report.holdings = manager.holding_count();
    report.add(Kind::Information, QStringLiteral("Exported"),
               QStringLiteral("Portfolio exported to:\n") + path);
    return report;
}

TransferReport export_transactions_to(const QString &path, const PortfolioManager &manager)
{
    TransferReport report;
    report.path = path;
    QString error;
    const QVector<QStringList> rows = transaction_export_rows(manager.holdings);
    if (!write_file_atomically(path, write_csv(neutralise_formulas(rows)), &error,
                               FileAccess::OwnerOnly)) {
        report.add(Kind::Critical, QStringLiteral("Export Failed"),
                   QStringLiteral("Cannot write %1: %2").arg(path, error));
        return report;
    }
    report.done = true;
    report.holdings = manager.holding_count();
    report.transactions = rows.size() - 1;  // without the header
    report.add(Kind::Information, QStringLiteral("Exported"),
               QStringLiteral("Transactions exported to:\n") + path);
    return report;
}

TransferReport import_from(const QString &path, const AppContext &ctx, PortfolioManager &manager,
                           const InstrumentList &instruments, const ImportSeams &seams,
                           const ImportOptions &options)
{
    TransferReport result;
    result.path = path;
    const auto fail = [&result](Kind kind, const QString &title, const QString &text) {
        result.add(kind, title, text);
        return result;
    };
    QByteArray bytes;
    QString error;
    if (!read_whole_file(path, &bytes, &error))
        return fail(Kind::Critical, QStringLiteral("Import Failed"), error);

    // A saved mapping: the one named, else the one saved for this header.
    QVector<SavedMapping> saved;
    const QString mappings_file = saved_mappings_path(ctx.paths.default_dir);
    if (!load_saved_mappings(mappings_file, &saved, &error))
        return fail(Kind::Critical, QStringLiteral("Import Failed"), error);
    const SavedMapping *chosen = nullptr;
    if (!options.mapping_name.isEmpty()) {
        chosen = mapping_named(saved, options.mapping_name);
        if (!chosen)
            return fail(Kind::Warning, QStringLiteral("Invalid CSV"),
                        QStringLiteral("No saved mapping is named '%1'.").arg(options.mapping_name));
    }
    ImportPlan plan;
    QStringList symbol_warnings;
    if (!read_import_plan(bytes, &plan, &error, chosen ? chosen->fields : QVector<BrokerField>()))
        return fail(Kind::Critical, QStringLiteral("Import Failed"), error);
    if (!chosen && plan.native && !missing_import_columns(plan.native_table.columns).isEmpty()) {
        // A header only a saved mapping knows.
        chosen = mapping_for_header(saved, plan.native_table.columns);
        if (chosen && !read_import_plan(bytes, &plan, &error, chosen->fields))
            return fail(Kind::Critical, QStringLiteral("Import Failed"), error);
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
        if (!missing.isEmpty())
            return fail(Kind::Warning, QStringLiteral("Invalid CSV"), invalid_csv_text(missing));
    } else {
        const QStringList missing = missing_broker_fields(plan.mapping);
        if (!missing.isEmpty())
            return fail(Kind::Warning, QStringLiteral("Invalid CSV"), broker_columns_text(plan, missing));
        if (options.date_order != DateOrder::Undecided && plan.mapping.date_order == DateOrder::Undecided) {
            plan.mapping.date_order = options.date_order;
            read_plan_rows(plan);
        }
        if (plan_needs_date_order(plan) && !options.ask_date_order)
            return fail(Kind::Warning, QStringLiteral("Invalid CSV"), options.undecided_text);
        if (plan_needs_date_order(plan)) {
            // Asked once for the whole file, never guessed.
            const PromptButton answer = seams.ask(
                {QStringLiteral("Date Order"),
                 QStringLiteral("The dates of this file can be read day first (31/01/2024) or month "
                                "first (01/31/2024), and none of them decides it.\n\n"
                                "Yes: day/month/year\nNo: month/day/year"),
                 prompt_button::Yes | prompt_button::No | prompt_button::Cancel, prompt_button::Cancel});
            if (answer == prompt_button::Cancel)
                return fail(Kind::Warning, QStringLiteral("Invalid CSV"),
                            QStringLiteral("The dates' order was not chosen; nothing was imported."));
            plan.mapping.date_order =
                answer == prompt_button::Yes ? DateOrder::DayFirst : DateOrder::MonthFirst;
            read_plan_rows(plan);
        }
        if (options.symbols) {
            options.symbols(plan.read.rows);
        } else {
            SymbolSearchRun run{seams.lookup_progress, &plan.searched};
            symbol_warnings = resolve_plan_symbols(ctx, plan.read.rows, &run);
            if (run.closing) {
                result.closing = true;  // the program is closing: no report
                return result;
            }
        }
        // The portfolio keeps one currency: money in another is converted.
        plan.currency = manager.currency;
        ImportLookups lookups{ctx.market, seams.lookup_progress};
        convert_plan_money(plan, lookups);
        if (lookups.closing) {
            result.closing = true;
            return result;
        }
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
        if (go_on && !missing.isEmpty())
            return fail(Kind::Warning, QStringLiteral("Invalid CSV"), broker_columns_text(plan, missing));
    }
    if (!go_on)
        return result;

    // Rows already in the portfolio are offered to be skipped, so that a file
    // imported twice does not double a holding.
    ImportTable table = plan_table(plan);
    const QVector<int> duplicates = duplicate_rows(manager, table);
    QStringList notes;
    if (!duplicates.isEmpty()) {
        const PromptButton answer = seams.ask(
            {QStringLiteral("Duplicate Rows"),
             QStringLiteral("%1 row(s) of this file are already in the portfolio (the same ticker, "
                            "date, units and amount).\n\nSkip them?")
                 .arg(duplicates.size()),
             prompt_button::Yes | prompt_button::No, prompt_button::Yes});
        if (answer == prompt_button::Yes) {
            table = without_rows(table, duplicates);
            notes.append(QStringLiteral("Skipped %1 row(s) already in the portfolio.")
                             .arg(duplicates.size()));
        }
    }

    // The rows go into the file in one write: all of them or, when it fails, none.
    const ImportOutcome outcome = apply_import(manager, table, std::move(defaults));
    if (!outcome.saved) {
        result.save_error = outcome.save_error;
        return fail(Kind::Critical, QStringLiteral("Save Failed"),
                    import_not_saved_text(outcome.save_error));
    }
    result.changed = true;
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
            result.closing = true;  // the program is closing: no report, no refresh
            return result;
        }
        if (!manager.end_batch()) {
            // The journal keeps the prices (the next start recovers them) but the file
            // itself could not be rewritten.
            result.save_error = manager.save_error();
            result.add(Kind::Critical, QStringLiteral("Save Failed"),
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
    result.errors = plan_errors(plan);
    result.errors += outcome.errors;
    result.done = true;
    result.imported = outcome.imported;
    result.dividends = outcome.dividends;
    result.looked_up = outcome.queue.size();
    result.add(Kind::Information, QStringLiteral("Import Complete"),
               import_report(outcome.imported, outcome.queue.size(), result.errors, notes));
    if (!report.save_error.isEmpty()) {
        if (result.save_error.isEmpty())
            result.save_error = report.save_error;
        result.add(Kind::Critical, QStringLiteral("Save Failed"),
                   lookups_not_saved_text(report.save_error));
    }
    return result;
}

TransferReport backup_to(const QString &path, const PortfolioManager &manager,
                         const QDateTime &now)
{
    TransferReport report;
    report.path = path;
    QString error;
    QByteArray bytes;
    try {
        bytes = write_backup(manager.holdings, now, manager.currency);
    } catch (const std::exception &e) {
        report.add(Kind::Critical, QStringLiteral("Backup Failed"), QString::fromStdString(e.what()));
        return report;
    }
    if (!write_file_atomically(path, bytes, &error, FileAccess::OwnerOnly)) {
        report.add(Kind::Critical, QStringLiteral("Backup Failed"),
                   QStringLiteral("Cannot write %1: %2").arg(path, error));
        return report;
    }
    report.done = true;
    report.holdings = manager.holding_count();
    report.add(Kind::Information, QStringLiteral("Backup Complete"),
               backup_done_text(path, manager.holding_count()));
    return report;
}

TransferReport restore_from(const QString &path, PortfolioManager &manager,
                            const TransferAsk &confirm)
{
    TransferReport report;
    report.path = path;
    QByteArray bytes;
    QString error;
    RestoreSource source;
    if (!read_whole_file(path, &bytes, &error) || !read_restore_source(bytes, &source, &error)) {
        report.add(Kind::Critical, QStringLiteral("Restore Failed"), error);
        return report;
    }
    if (confirm({QStringLiteral("Confirm Restore"),
                 restore_question(source, manager.holding_count()),
                 prompt_button::Yes | prompt_button::No, prompt_button::NoButton})
        != prompt_button::Yes)
        return report;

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
        report.save_error = manager.save_error();
        report.add(Kind::Critical, QStringLiteral("Restore Failed"),
                   QStringLiteral("The portfolio file %1 could not be written; nothing was "
                                  "restored.\n\n%2")
                       .arg(manager.file_path, manager.save_error()));
        return report;
    }
    report.done = true;
    report.changed = true;
    report.holdings = restored;
    report.add(Kind::Information, QStringLiteral("Restore Complete"),
               restore_done_text(restored, source.currency, manager.currency));
    return report;
}

} // namespace kelvora
