// fake-market: the loopback fake of the Yahoo Finance service as a standalone program,
// for the offline demo and for trying the client by hand:
//     fake-market [--port N] [--fixtures DIR] [--latency MS] [--today YYYY-MM-DD]
// It prints its address (for KELVORA_MARKET_DATA_URL) and answers until SIGINT or SIGTERM.

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDate>

#include <csignal>
#include <cstdio>

#include "fake_market_server.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback fake of the Yahoo Finance service."));
    parser.addHelpOption();
    const QCommandLineOption port_option(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free)."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption fixtures_option(QStringLiteral("fixtures"),
                                             QStringLiteral("Folder of recorded answers (default: $KELVORA_YAHOO_FIXTURES)."),
                                             QStringLiteral("DIR"));
    const QCommandLineOption latency_option(QStringLiteral("latency"), QStringLiteral("Delay before every answer."),
                                            QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption today_option(QStringLiteral("today"),
                                          QStringLiteral("Last date of generated histories."),
                                          QStringLiteral("YYYY-MM-DD"));
    parser.addOptions({port_option, fixtures_option, latency_option, today_option});
    parser.process(app);

    bool port_ok = false;
    const uint port = parser.value(port_option).toUInt(&port_ok);
    bool latency_ok = false;
    const int latency = parser.value(latency_option).toInt(&latency_ok);
    const QDate today = QDate::fromString(parser.value(today_option), Qt::ISODate);
    if (!port_ok || port > 65535 || !latency_ok || latency < 0
        || (parser.isSet(today_option) && !today.isValid())) {
        std::fprintf(stderr, "fake-market: invalid --port, --latency or --today\n");
        return 2;
    }

    // Block the stop signals before any thread starts, so that only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    kelvora::FakeMarketServer server;
    const QString fixtures = parser.isSet(fixtures_option) ? parser.value(fixtures_option)
                                                           : qEnvironmentVariable("KELVORA_YAHOO_FIXTURES");
    if (!fixtures.isEmpty())
        std::fprintf(stderr, "fake-market: %d recorded answers from %s\n", server.set_fixture_dir(fixtures),
                     qPrintable(fixtures));
    server.set_latency(std::chrono::milliseconds(latency));
    if (today.isValid())
        server.set_today(today);
    if (!server.start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "fake-market: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("%s\n", qPrintable(server.base_url()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
    return 0;
}
