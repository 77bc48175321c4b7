#include "portfolio/widgets/portfolio_transfer_dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QProgressDialog>

#include "core/app_context.h"
#include "core/background_call.h"
#include "core/prompts.h"
#include "portfolio/transfer/import_plan.h"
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

} // namespace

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
            const QString corrections_file = symbol_corrections_path(ctx.paths.default_dir);
            QString unreadable;
            load_symbol_corrections(corrections_file, &corrections, &unreadable);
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
    if (!given.lookup_progress)
        given.lookup_progress = [parent](int count, const QString &title) {
            return make_lookup_progress_dialog(parent, count, title);
        };
    return given;
}

} // namespace kelvora
