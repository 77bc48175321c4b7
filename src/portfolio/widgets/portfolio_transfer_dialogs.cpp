#include "portfolio/widgets/portfolio_transfer_dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QProgressDialog>

#include "core/app_context.h"
#include "core/background_call.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "portfolio/transfer/import_plan.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/widgets/import_preview_dialog.h"
#include "portfolio/transfer/purchase_lookups.h"
#include "portfolio/transfer/symbol_resolver.h"

namespace kelvora {

namespace {

class DialogProgress final : public LookupProgress
{
public:
    DialogProgress(QWidget *parent, int count, const QString &title)
        : _dialog(title, QStringLiteral("Cancel"), 0, count, parent)
    {
        // Not modal: Qt's modality would keep the main window from closing during a
        // download; the input hold of each wait gives the modality instead.
        _dialog.setWindowModality(Qt::NonModal);
        _dialog.setMinimumDuration(0);
        _dialog.setAutoClose(false);
        _dialog.setAutoReset(false);
        _dialog.setValue(0);
        _dialog.show();
        QCoreApplication::processEvents();
    }
    ~DialogProgress() override { _dialog.close(); }

    bool cancelled() override { return _dialog.wasCanceled(); }
    void step(int index, const QString &label) override
    {
        _dialog.setValue(index);
        _dialog.setLabelText(label);
        QCoreApplication::processEvents();
    }
    bool wait(const std::function<void()> &wait) override
    {
        return run_in_background<bool>(
                   [wait] {
                       wait();
                       return true;
                   },
                   BackgroundHold{&_dialog, nullptr})
            .has_value();
    }

private:
    QProgressDialog _dialog;
    // Between downloads too, only the progress dialog takes input: no other action
    // may change the portfolio while the import goes on.
    InputHold _hold{&_dialog};
};

const QString CSV_FILTER = QStringLiteral("CSV Files (*.csv);;All Files (*)");
const QString JSON_FILTER = QStringLiteral("JSON Files (*.json);;All Files (*)");

// A file dialog of a file action: an open dialog starting in the home directory, or
// a save dialog proposing a name there.
struct FileDialog
{
    QString caption;
    QString filter;
    QString proposed_name;  // a save dialog's; empty: an open dialog
};

// The steps every file action shares: ask for the file, then run the operation on
// it (which reads or writes it and says a failure in its report). An empty report
// when the dialog was cancelled.
TransferReport run_on_chosen_file(QWidget *parent, const AppContext &ctx, const FileDialog &dialog,
                                  const std::function<TransferReport(const QString &path)> &operation)
{
    const QString path =
        dialog.proposed_name.isEmpty()
            ? ctx.prompts->open_file_name(parent, dialog.caption, ctx.paths.home, dialog.filter)
            : ctx.prompts->save_file_name(parent, dialog.caption,
                                          QDir(ctx.paths.home).filePath(dialog.proposed_name),
                                          dialog.filter);
    if (path.isEmpty())
        return {};
    return operation(path);
}

} // namespace

void show_transfer_report(QWidget *parent, Prompts &prompts, const TransferReport &report)
{
    for (const TransferMessage &message : report.messages) {
        switch (message.kind) {
        case TransferMessage::Kind::Information:
            prompts.information(parent, message.title, message.text);
            break;
        case TransferMessage::Kind::Warning:
            prompts.warning(parent, message.title, message.text);
            break;
        case TransferMessage::Kind::Critical:
            prompts.critical(parent, message.title, message.text);
            break;
        }
    }
}

TransferAsk window_ask(QWidget *parent, const AppContext &ctx)
{
    std::shared_ptr<Prompts> prompts = ctx.prompts;
    return [parent, prompts](const TransferQuestion &question) {
        return prompts->question(parent, question.title, question.text, question.buttons,
                                 question.default_button);
    };
}

TransferReport export_portfolio_csv(QWidget *parent, const AppContext &ctx,
                                    const PortfolioManager &manager,
                                    const QMap<QString, double> &current_prices)
{
    const TransferReport report = run_on_chosen_file(
        parent, ctx, {QStringLiteral("Export Portfolio"), CSV_FILTER, QStringLiteral("portfolio_export.csv")},
        [&](const QString &path) { return export_holdings_to(path, manager, current_prices); });
    show_transfer_report(parent, *ctx.prompts, report);
    return report;
}

TransferReport export_transactions_csv(QWidget *parent, const AppContext &ctx,
                                       const PortfolioManager &manager)
{
    const TransferReport report = run_on_chosen_file(
        parent, ctx,
        {QStringLiteral("Export Transactions"), CSV_FILTER, QStringLiteral("transactions_export.csv")},
        [&](const QString &path) { return export_transactions_to(path, manager); });
    show_transfer_report(parent, *ctx.prompts, report);
    return report;
}

TransferReport import_portfolio_csv(QWidget *parent, const AppContext &ctx,
                                    PortfolioManager &manager, const InstrumentList &instruments,
                                    const std::function<void()> &after_change,
                                    const ImportSeams &seams, const ImportOptions &options)
{
    const TransferReport report = run_on_chosen_file(
        parent, ctx, {QStringLiteral("Import Portfolio CSV"), CSV_FILTER, QString()},
        [&](const QString &path) {
            return import_from(path, ctx, manager, instruments, seams, options);
        });
    if (report.closing)
        return report;
    show_transfer_report(parent, *ctx.prompts, report);
    if (report.done && after_change)
        after_change();
    return report;
}

TransferReport backup_portfolio(QWidget *parent, const AppContext &ctx,
                                const PortfolioManager &manager)
{
    const TransferReport report = run_on_chosen_file(
        parent, ctx,
        {QStringLiteral("Backup Portfolio"), JSON_FILTER, backup_file_name(ctx.clock->now())},
        [&](const QString &path) { return backup_to(path, manager, ctx.clock->now()); });
    show_transfer_report(parent, *ctx.prompts, report);
    return report;
}

TransferReport restore_portfolio(QWidget *parent, const AppContext &ctx, PortfolioManager &manager,
                                 const std::function<void()> &after_change)
{
    const TransferReport report = run_on_chosen_file(
        parent, ctx, {QStringLiteral("Restore Portfolio"), JSON_FILTER, QString()},
        [&](const QString &path) { return restore_from(path, manager, window_ask(parent, ctx)); });
    if (report.changed && after_change)
        after_change();
    show_transfer_report(parent, *ctx.prompts, report);
    return report;
}

std::unique_ptr<LookupProgress> make_lookup_progress_dialog(QWidget *parent, int count,
                                                           const QString &title)
{
    return std::make_unique<DialogProgress>(
        parent, count,
        title.isEmpty() ? QStringLiteral("Fetching prices for %1 transactions...").arg(count) : title);
}

ImportSeams window_import_seams(QWidget *parent, const AppContext &ctx, ImportSeams given)
{
    if (!given.preview && !given.plan_preview) {
        given.plan_preview = [parent, ctx](ImportPlan &plan, const QString &mappings_file) {
            if (plan.native) {
                ImportPreviewDialog preview(plan.native_table, parent);
                return preview.exec() == QDialog::Accepted;
            }
            // The user may change the mapping and correct symbols here; the rows are
            // read again from the file with each change.
            SymbolCorrections corrections;
            QString corrections_file = symbol_corrections_path(ctx.paths.default_dir);
            QString unreadable;
            // A file that cannot be read (the import's report says so) is never written
            // over with this preview's corrections alone.
            if (!load_symbol_corrections(corrections_file, &corrections, &unreadable))
                corrections_file.clear();
            const SymbolSearch search = market_search(ctx);
            const auto progress = [parent](int count, const QString &title) {
                return make_lookup_progress_dialog(parent, count, title);
            };
            // After each change the rows are read again: their symbols and their money
            // in the portfolio's currency follow, from what was looked up before.
            BrokerPreviewDialog preview(
                plan, corrections,
                [search, progress, &plan, market = ctx.market](QVector<BrokerRow> &rows,
                                                                const SymbolCorrections &c) {
                    SymbolSearchRun run{progress, &plan.searched};
                    resolve_symbols(rows, c, search, &run);
                    if (run.closing)
                        return;
                    ImportLookups lookups{market, progress};
                    convert_plan_money(plan, lookups);
                },
                mappings_file, corrections_file, parent);
            const bool go_on = preview.exec() == QDialog::Accepted;
            if (!preview.corrections_error.isEmpty())
                ctx.prompts->critical(parent, QStringLiteral("Save Failed"),
                                      QStringLiteral("The corrected symbols could not be remembered "
                                                     "for the next import.\n\n")
                                          + preview.corrections_error);
            return go_on;
        };
    }
    if (!given.progress)
        given.progress = [parent](int count) { return make_lookup_progress_dialog(parent, count); };
    if (!given.ask)
        given.ask = window_ask(parent, ctx);
    if (!given.lookup_progress)
        given.lookup_progress = [parent](int count, const QString &title) {
            return make_lookup_progress_dialog(parent, count, title);
        };
    return given;
}

} // namespace kelvora
