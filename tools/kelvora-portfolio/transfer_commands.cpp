#include "transfer_commands.h"

#include <cstdio>
#include <memory>

#include "core/app_context.h"
#include "core/clock.h"
#include "marketdata/default_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/portfolio_transfer_actions.h"
#include "portfolio/transfer/purchase_lookups.h"

namespace kelvora::tool {

namespace {

// A message or a question as its title and text on standard output.
void print(const QString &title, const QString &text)
{
    std::printf("%s\n%s\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
}

// Every question printed and answered yes.
PromptButton answer_yes(const TransferQuestion &question)
{
    print(question.title, question.text);
    return prompt_button::Yes;
}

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
    const QString &path = args.at(2);
    AppContext ctx;
    ctx.clock = std::make_shared<SystemClock>();
    ctx.paths = AppPaths::for_current_user();
    PortfolioManager store(args.at(0), ctx.clock);
    if (!store.load_error().isEmpty())
        return 1;

    TransferReport report;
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
        seams.ask = answer_yes;
        report = import_from(path, ctx, store, {}, seams, options);
    } else if (command == QLatin1String("--export")) {
        report = export_holdings_to(path, store, {});
    } else if (command == QLatin1String("--export-transactions")) {
        report = export_transactions_to(path, store);
    } else if (command == QLatin1String("--backup")) {
        report = backup_to(path, store, ctx.clock->now());
    } else {
        report = restore_from(path, store, answer_yes);
    }
    for (const TransferMessage &message : report.messages)
        print(message.title, message.text);
    return report.failed() || !report.errors.isEmpty() ? 3 : 0;
}

} // namespace kelvora::tool
