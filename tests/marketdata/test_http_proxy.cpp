// The client keeps libcurl's proxy settings from the environment: https_proxy (or
// HTTPS_PROXY) for https addresses, a CONNECT tunnel through it, and no_proxy to go
// direct. A loopback proxy records what it is asked and refuses every tunnel, so each
// request ends at once; what it recorded shows which way the request went.

#include <QByteArray>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "marketdata/yahoo_client.h"

using namespace kelvora;
using namespace std::chrono_literals;

namespace {

// Answers every request with 403 after recording its first line.
class RefusingProxy
{
public:
    RefusingProxy()
    {
        // Binding to port 0 lets the system pick a free port, which getsockname reads back. If any
        // step fails _port stays 0, which the test checks before it goes on.
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(_listen, 16) == 0
            && ::getsockname(_listen, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            _port = ntohs(address.sin_port);
        _thread = std::thread([this] { _serve(); });
    }
    // The shutdown makes the blocked accept fail, which ends the loop in _serve(). Closing comes
    // after the join, so the descriptor is not given up while the thread may still use it.
    ~RefusingProxy()
    {
        ::shutdown(_listen, SHUT_RDWR);
        _thread.join();
        ::close(_listen);
    }
    quint16 port() const { return _port; }
    // Returns a copy made under the lock, because the serving thread may still be appending.
    QList<QByteArray> lines() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _lines;
    }

private:
    void _serve()
    {
        for (;;) {
            const int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            QByteArray head;
            char chunk[1024];
            // A request head can arrive in several pieces, so reading goes on to the blank line
            // that ends it. A client that hangs up or a head of 64 KiB ends it too.
            while (!head.contains("\r\n\r\n") && head.size() < 65536) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                head.append(chunk, static_cast<int>(n));
            }
            {
                std::lock_guard<std::mutex> guard(_lock);
                // Recorded before the refusal is sent: once the client has seen its answer and
                // given up, the line is already there for lines() to return.
                _lines.push_back(head.left(head.indexOf("\r\n")));
            }
            const QByteArray refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            // Without MSG_NOSIGNAL, a client that has already hung up could end the test process
            // with SIGPIPE.
            [[maybe_unused]] const ssize_t sent = ::send(fd, refusal.constData(), refusal.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int _listen = -1;
    quint16 _port = 0;
    std::thread _thread;
    mutable std::mutex _lock;
    QList<QByteArray> _lines;
};

// A port on 127.0.0.1 where nothing listens: a direct connection is refused at once.
quint16 closed_port()
{
    // Port 0 again gets a free number; it is read back before the close, and listen() is never
    // called.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Both spellings of each name, so that settings of the machine running the tests cannot change a
// route.
const char *const PROXY_VARIABLES[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                       "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

} // namespace

class TestHttpProxy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every row; cleanup() repeats it so that the last row's settings do not outlive
    // the test.
    void init()
    {
        for (const char *name : PROXY_VARIABLES)
            qunsetenv(name);
    }
    void cleanup() { init(); }

    void proxies_come_from_the_environment_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("no_proxy");
        QTest::addColumn<bool>("through_proxy");
        QTest::newRow("https_proxy") << QByteArray("https_proxy") << QByteArray() << true;
        QTest::newRow("HTTPS_PROXY") << QByteArray("HTTPS_PROXY") << QByteArray() << true;
        QTest::newRow("no_proxy names the host") << QByteArray("https_proxy") << QByteArray("127.0.0.1") << false;
        QTest::newRow("no_proxy for everything") << QByteArray("HTTPS_PROXY") << QByteArray("*") << false;
        // http_proxy applies to http addresses only, so this https request goes direct and the
        // proxy hears nothing.
        QTest::newRow("http_proxy is not for https") << QByteArray("http_proxy") << QByteArray() << false;
    }
    void proxies_come_from_the_environment()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, no_proxy);
        QFETCH(bool, through_proxy);
        RefusingProxy proxy;
        QVERIFY(proxy.port() != 0);
        // The proxy itself is addressed over plain http, so the CONNECT line reaches it
        // unencrypted and can be read without TLS.
        qputenv(variable.constData(), "http://127.0.0.1:" + QByteArray::number(proxy.port()));
        if (!no_proxy.isEmpty())
            qputenv("no_proxy", no_proxy);

        const quint16 target = closed_port();
        YahooClientOptions options =
            YahooClientOptions::with_base(QStringLiteral("https://127.0.0.1:%1").arg(target));
        // A retry would ask for the tunnel again and put a second line beside the one expected.
        options.max_retries = 0;
        options.request_timeout = 5000ms;
        YahooClient client(options);
        QString message;
        try {
            // Fails on either route, by the 403 or by the closed port, and with the same start of
            // the message. Only the recorded lines tell the routes apart. If nothing is thrown,
            // message stays empty and the check below fails.
            client.downloadDaily({"SPY"}, DateWindow::named("1mo"), false);
        } catch (const MarketDataError &e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.startsWith("SPY: network error: "), qPrintable(message));

        const QList<QByteArray> asked = proxy.lines();
        if (through_proxy) {
            // The tunnel request names only host and port; the address asked for would follow
            // inside the tunnel, which never opens.
            QCOMPARE(asked, QList<QByteArray>{"CONNECT 127.0.0.1:" + QByteArray::number(target) + " HTTP/1.1"});
        } else {
            QCOMPARE(asked, QList<QByteArray>{});
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpProxy)
#include "test_http_proxy.moc"
