// kelvora-quote: prints what the market-data client returns, as CSV on standard output.
//     kelvora-quote [--start YYYY-MM-DD] [--end YYYY-MM-DD] [--period max|1mo] SYMBOL...
//     kelvora-quote --fund SYMBOL
// Without a window, the last month ("1mo"). Exit status: 0 done, 1 the request failed
// (its text on standard error), 2 bad arguments, 3 no data at all.
// The service's address can be replaced by KELVORA_MARKET_DATA_URL.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>

#include <cstdio>

#include "marketdata/default_client.h"
#include "quote_csv.h"

using namespace kelvora;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prints daily closes or fund data as CSV."));
    parser.addHelpOption();
    const QCommandLineOption start_option(QStringLiteral("start"), QStringLiteral("First date."),
                                          QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption end_option(QStringLiteral("end"), QStringLiteral("Last date (included)."),
                                        QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption period_option(QStringLiteral("period"), QStringLiteral("A named period: max, 1mo."),
                                           QStringLiteral("NAME"));
    const QCommandLineOption fund_option(QStringLiteral("fund"), QStringLiteral("The fund data of SYMBOL."));
    parser.addOptions({start_option, end_option, period_option, fund_option});
    parser.addPositionalArgument(QStringLiteral("SYMBOL"), QStringLiteral("Symbols to fetch."),
                                 QStringLiteral("SYMBOL..."));
    parser.process(app);

    auto usage = [](const char *message) {
        std::fprintf(stderr, "kelvora-quote: %s\n", message);
        return QUOTE_USAGE;
    };
    QuoteRequest request;
    request.symbols = parser.positionalArguments();
    request.fund = parser.isSet(fund_option);
    if (request.symbols.isEmpty())
        return usage("give at least one SYMBOL");
    if (request.fund && request.symbols.size() != 1)
        return usage("--fund takes exactly one SYMBOL");
    const QDate start = QDate::fromString(parser.value(start_option), Qt::ISODate);
    const QDate end = QDate::fromString(parser.value(end_option), Qt::ISODate);
    if ((parser.isSet(start_option) && !start.isValid()) || (parser.isSet(end_option) && !end.isValid()))
        return usage("dates are written YYYY-MM-DD");
    if (parser.isSet(period_option)) {
        if (parser.isSet(start_option) || parser.isSet(end_option))
            return usage("--period excludes --start and --end");
        request.window = DateWindow::named(parser.value(period_option));
    } else if (start.isValid()) {
        request.window = end.isValid() ? DateWindow::between(start, end) : DateWindow::from(start);
    } else if (end.isValid()) {
        return usage("--end needs --start");
    }

    const auto client = make_default_market_client();
    return run_quote(request, *client, stdout, stderr);
}
