// The market-data client fed raw answers by a loopback server: the input, split at each
// NUL byte, is sent as it stands to the client's successive requests (the last piece to
// every later one), each time on a connection closed afterwards. A chart download and a
// fund request must end in a result or a MarketDataError: never a crash, a sanitizer
// report or a hang. This found the libcurl 7.88 fault with a handle used a second time.
#include <QByteArray>
#include <QtGlobal>
#include <QList>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"

using namespace kelvora;

namespace {

FakeMarketServer &server()
{
    static FakeMarketServer *fake = [] {
        qputenv("no_proxy", "127.0.0.1");
        auto *started = new FakeMarketServer;
        if (!started->start())
            std::abort();
        return started;
    }();
    return *fake;
}

} // namespace

// The reader's console lines about unreadable answers would only slow the fuzzer down.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FakeMarketServer &fake = server();
    fake.clear_faults();
    const QList<QByteArray> answers =
        QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)).split('\0');
    for (int i = 0; i < answers.size(); ++i) {
        const bool last = i + 1 == answers.size();
        fake.add_fault({FakeFault::Raw, FakeEndpoint::Any, {}, last ? -1 : 1, 1, answers[i]});
    }

    YahooClientOptions options = YahooClientOptions::with_base(fake.base_url());
    options.connect_timeout = std::chrono::milliseconds(1000);
    options.request_timeout = std::chrono::milliseconds(1500);
    options.max_retries = 2;
    options.first_backoff = std::chrono::milliseconds(0);
    options.retry_after_cap = std::chrono::milliseconds(0);
    options.max_body_bytes = 1 << 20;
    YahooClient client(options);
    try {
        (void)client.downloadDaily({"F", "G"}, DateWindow::named("1mo"), true);
    } catch (const MarketDataError &) {
    }
    try {
        (void)client.fundData("F");
    } catch (const MarketDataError &) {
    }
    return 0;
}
