#include "transfer_commands.h"

#include <cstdio>
#include <memory>

#include "core/app_context.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "marketdata/default_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/portfolio_transfer_actions.h"
#include "portfolio/transfer/purchase_lookups.h"

namespace kelvora::tool {

namespace {

// Message boxes as lines on standard output; every question answered yes and every
// file dialog with the one path of the command.
class ConsolePrompts final : public Prompts
{
public:
    explicit ConsolePrompts(QString path) : _path(std::move(path)) {}
    bool failed = false;

    void information(QWidget *, const QString &title, const QString &text) override
    {
        print(title, text);
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        failed = true;
        print(title, text);
    }
    void critical(QWidget *, const QString &title, const QString &text) override
    {
        failed = true;
        print(title, text);
    }
    PromptButton question(QWidget *, const QString &title, const QString &text, PromptButtons,
                          PromptButton) override
    {
        print(title, text);
        return prompt_button::Yes;
    }
    QString open_file_name(QWidget *, const QString &, const QString &, const QString &) override
    {
        return _path;
    }
    QString save_file_name(QWidget *, const QString &, const QString &, const QString &) override
    {
        return _path;
    }

private:
    QString _path;

    static void print(const QString &title, const QString &text)
    {
        std::printf("%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
    }
};

} // namespace

int run_transfer_command(const QStringList &args)
{
    static const QStringList commands{"--import", "--export", "--export-transactions", "--backup",
                                      "--restore"};
    if (args.size() < 3 || !commands.contains(args.at(1)))
        return -1;
    const QString &command = args.at(1);
    // --import CSV [--mapping NAME] [--date-order dmy|mdy]; the others take nothing more.
    ImportOptions options;
    options.ask_date_order = false;
    options.undecided_text = QStringLiteral(
        "The dates of this file can be read day first (31/01/2024) or month first (01/31/2024), "
        "and none of them decides it: give --date-order dmy or --date-order mdy.");
    for (int i = 3; i < args.size(); i += 2) {
        if (command != QLatin1String("--import") || i + 1 >= args.size())
            return -1;
        if (args.at(i) == QLatin1String("--mapping")) {
            options.mapping_name = args.at(i + 1);
        } else if (args.at(i) == QLatin1String("--date-order")) {
            options.date_order = date_order_from_text(args.at(i + 1));
            if (options.date_order == DateOrder::Undecided)
                return -1;
        } else {
            return -1;
        }
    }
    auto prompts = std::make_shared<ConsolePrompts>(args.at(2));
    AppContext ctx;
    ctx.clock = std::make_shared<SystemClock>();
    ctx.prompts = prompts;
    ctx.paths = AppPaths::for_current_user();
    PortfolioManager store(args.at(0), ctx.clock);
    if (!store.load_error().isEmpty())
        return 1;

    if (command == QLatin1String("--import")) {
        ctx.market = make_default_market_client();
        ImportSeams seams;
        // The preview's rows that will fail, each on a line, before the report.
        seams.preview = [](const ImportTable &preview) {
            const int problem = preview.columns.indexOf(QStringLiteral("Problem"));
            if (problem >= 0) {
                for (const QStringList &row : preview.rows) {
                    if (!row.value(problem).isEmpty())
                        std::printf("Row %s: %s\n", row.value(0).toUtf8().constData(),
                                    row.value(problem).toUtf8().constData());
                }
                std::fflush(stdout);
            }
            return true;
        };
        seams.progress = [](int) { return std::make_unique<ImmediateProgress>(); };
        const ImportResult result = import_portfolio_csv(nullptr, ctx, store, {}, {}, seams, options);
        if (result.failed_rows != 0)
            return 3;
    } else if (command == QLatin1String("--export")) {
        export_portfolio_csv(nullptr, ctx, store, {});
    } else if (command == QLatin1String("--export-transactions")) {
        export_transactions_csv(nullptr, ctx, store);
    } else if (command == QLatin1String("--backup")) {
        backup_portfolio(nullptr, ctx, store);
    } else {
        restore_portfolio(nullptr, ctx, store, {});
    }
    return prompts->failed ? 3 : 0;
}

} // namespace kelvora::tool
