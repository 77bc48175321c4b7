// kelvora-portfolio FILE [--resave OUT]
// kelvora-portfolio FILE --refresh
// kelvora-portfolio FILE --value
// kelvora-portfolio FILE --performance [--period P] [--holdings ID,...]
// kelvora-portfolio FILE --benchmark TICKER [--period P]
// kelvora-portfolio FILE --allocation holding|broker|account [--invested]
// kelvora-portfolio FILE --sectors sectors|holdings|classes
// kelvora-portfolio FILE --import CSV [--mapping NAME] [--date-order dmy|mdy]
// kelvora-portfolio FILE --export CSV | --export-transactions CSV | --backup OUT | --restore IN
//   (the Portfolio tab's file actions, see transfer_commands.h)
// kelvora-portfolio FILE --capital-gains YEAR [--summary]
//   (the Capital Gains dialog's figures, see capital_gains_command.h)
//
// Loads FILE with the portfolio store exactly as Kelvora does and prints a one-line
// summary, or the store's console line when the file cannot be read. With --resave,
// the loaded store is then saved to OUT through the store's own save. With
// --refresh, the Portfolio tab's price refresh runs on FILE (refresh_command.h). With
// --allocation or --sectors, it refreshes the current prices as the Portfolio tab does
// and prints the allocation or sector view's rows as CSV instead of the summary
// (the sectors after asking for every fund's composition); the file is not changed.
//
// --performance and --benchmark print the performance chart's series and the benchmark
// comparison's results as CSV (see analytics_commands.h).
//
// Every run holds FILE's lock (FILE.lock, portfolio_lock.h) from start to end: a run
// on a portfolio another Kelvora window or run is using stops at once.
//
// FILE must exist (exit 1 otherwise), except that --import and --restore make a new
// portfolio in an existing folder, saying so on standard error. --help and --version are
// answered on standard output.
//
// Exit status: 0 done, 1 FILE missing or unreadable, 2 the save to OUT failed, 3 no data, a
// failed download or a failed save of FILE (or rows of an import failed, or a portfolio
// not in GBP for --capital-gains), 4 FILE is in
// use by another program (named) or cannot be locked,
// 64 wrong usage.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>

#include "analytics_commands.h"
#include "analytics_report.h"
#include "capital_gains_command.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "marketdata/default_client.h"
#include "portfolio/model/portfolio_lock.h"
#include "portfolio/model/portfolio_manager.h"
#include "refresh_command.h"
#include "transfer_commands.h"

using kelvora::PortfolioHolding;
using kelvora::PortfolioManager;

namespace {

const char USAGE[] =
    "usage: kelvora-portfolio FILE [--resave OUT]\n"
    "       kelvora-portfolio FILE --performance [--period P] [--holdings ID,...]\n"
    "       kelvora-portfolio FILE --benchmark TICKER [--period P]\n"
    "       kelvora-portfolio FILE --allocation holding|broker|account [--invested]\n"
    "       kelvora-portfolio FILE --sectors sectors|holdings|classes\n"
    "       kelvora-portfolio FILE --refresh\n"
    "       kelvora-portfolio FILE --value\n"
    "       kelvora-portfolio FILE --capital-gains YEAR [--summary]\n"
    "       kelvora-portfolio FILE --import CSV [--mapping NAME] [--date-order dmy|mdy]\n"
    "       kelvora-portfolio FILE --export CSV | --export-transactions CSV | --backup OUT |\n"
    "                              --restore IN\n"
    "       kelvora-portfolio --help | --version\n";

const char HELP[] =
    "Runs Kelvora's own code on the portfolio file FILE, which must exist (--import and\n"
    "--restore make a new one, and say so). Without an option it prints a one-line\n"
    "summary. Exit status: 0 done, 1 FILE missing or\n"
    "unreadable, 2 the save to OUT failed, 3 no data, a failed download or a refused\n"
    "action, 4 FILE in use by another program, 64 wrong usage.\n";

int usage()
{
    std::fputs(USAGE, stderr);
    return 64;
}

// The allocation and sector views of the loaded store, as CSV on standard output.
int report(const QStringList &args)
{
    std::optional<kelvora::AllocationView> allocation;
    std::optional<kelvora::SectorView> sectors;
    bool invested = false;
    if (args.at(1) == QLatin1String("--allocation") && (args.size() == 3 || args.size() == 4)) {
        allocation = kelvora::allocation_view_option(args.at(2));
        invested = args.size() == 4;
        if (invested && args.at(3) != QLatin1String("--invested"))
            return usage();
    } else if (args.at(1) == QLatin1String("--sectors") && args.size() == 3) {
        sectors = kelvora::sector_view_option(args.at(2));
    }
    if (!allocation && !sectors)
        return usage();

    PortfolioManager store(args.at(0));
    if (!store.load_error().isEmpty())
        return 1;
    const std::shared_ptr<kelvora::MarketDataClient> client = kelvora::make_default_market_client();
    bool failed = false;
    const QMap<QString, double> prices = kelvora::refresh_current_prices(*client, store, &failed);
    QStringList fund_failures;
    const QByteArray csv =
        allocation ? kelvora::allocation_report(store, prices, *allocation,
                                                invested ? kelvora::AllocationMeasure::AmountInvested
                                                         : kelvora::AllocationMeasure::CurrentValue)
                   : kelvora::sector_report(*client, store, prices, *sectors, &fund_failures);
    for (const QString &failure : fund_failures)
        std::fprintf(stderr, "Could not fetch the fund data of %s\n", failure.toUtf8().constData());
    std::fwrite(csv.constData(), 1, static_cast<std::size_t>(csv.size()), stdout);
    std::fflush(stdout);
    // The report of what could be had is printed; a download that failed is the exit status.
    return failed || !fund_failures.isEmpty() ? 3 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    static const std::string help = std::string(USAGE) + "\n" + HELP;
    if (const std::optional<int> answered =
            kelvora::answer_help_or_version(argc, argv, "kelvora-portfolio", help.c_str()))
        return *answered;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.at(0).startsWith(QLatin1String("--")))
        return usage();
    // A mistyped FILE is never made silently: only --import and --restore start a new
    // portfolio, in a folder that exists, and say so.
    const QFileInfo file_info(args.at(0));
    if (!file_info.exists()) {
        const bool creates = args.size() >= 2
                             && (args.at(1) == QLatin1String("--import")
                                 || args.at(1) == QLatin1String("--restore"));
        if (!creates || !file_info.absoluteDir().exists()) {
            std::fprintf(stderr, "kelvora-portfolio: %s: no such portfolio file\n",
                         qPrintable(args.at(0)));
            return 1;
        }
        std::fprintf(stderr, "kelvora-portfolio: %s does not exist: %s makes it a new portfolio\n",
                     qPrintable(args.at(0)), qPrintable(args.at(1)));
    }
    kelvora::PortfolioLock lock;
    {
        kelvora::LockHolder holder;
        QString error;
        switch (lock.acquire(args.at(0), &holder, &error)) {
        case kelvora::PortfolioLock::Outcome::Taken:
            break;
        case kelvora::PortfolioLock::Outcome::Held:
            std::fprintf(stderr, "%s is in use by %s; try again when it has finished.\n",
                         qPrintable(args.at(0)), qPrintable(holder.text()));
            return 4;
        case kelvora::PortfolioLock::Outcome::Failed:
            std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(0)), qPrintable(error));
            return 4;
        }
    }
    if (const int status = kelvora::tool::run_transfer_command(args); status >= 0)
        return status;
    if (args.size() >= 2) {
        if (const int status = kelvora::run_capital_gains_command(args.at(0), args.mid(1), stdout, stderr);
            status >= 0)
            return status == 64 ? usage() : status;
    }
    if (args.size() == 2 && args.at(1) == QLatin1String("--refresh"))
        return kelvora::run_refresh(args.at(0), kelvora::make_default_market_client(), stdout,
                                    stderr);
    if (args.size() == 2 && args.at(1) == QLatin1String("--value"))
        return kelvora::run_value(args.at(0), kelvora::make_default_market_client(),
                                  std::make_shared<kelvora::SystemClock>(), stdout, stderr);
    if (args.size() >= 2 && kelvora::is_analytics_command(args.mid(1))) {
        PortfolioManager store(args.at(0));
        if (!store.load_error().isEmpty())
            return 1;
        return kelvora::run_analytics_command(args.mid(1), store, *kelvora::make_default_market_client(),
                                              kelvora::SystemClock(), stdout, stderr);
    }
    if (args.size() >= 2 && (args.at(1) == QLatin1String("--allocation") || args.at(1) == QLatin1String("--sectors")))
        return report(args);
    QString out;
    if (args.size() == 3 && args.at(1) == QLatin1String("--resave"))
        out = args.at(2);
    else if (args.size() != 1)
        return usage();

    PortfolioManager store(args.at(0));
    const bool loaded = store.load_error().isEmpty();
    if (loaded) {
        int purchases = 0;
        int sales = 0;
        int dividends = 0;
        for (const PortfolioHolding &h : store.holdings) {
            purchases += h.transactions.size();
            sales += h.sales.size();
            dividends += h.dividends.size();
        }
        // Sales are named only when there are any: a portfolio without them reads as before.
        const QByteArray sold = sales > 0 ? QByteArray::number(sales) + " sales, " : QByteArray();
        std::printf("%d holdings, %d purchases, %s%d dividends, currency %s\n",
                    store.holding_count(), purchases, sold.constData(), dividends,
                    store.currency.toUtf8().constData());
        std::fflush(stdout);
    }
    if (!out.isEmpty()) {
        store.file_path = out;
        if (!store.save())
            return 2;
    }
    return loaded ? 0 : 1;
}
