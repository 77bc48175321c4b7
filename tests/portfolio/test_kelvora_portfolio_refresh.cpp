// kelvora-portfolio FILE --refresh run as a process against the loopback fake service.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <string>

#include "fake_market_server.h"
#include "market_generator.h"
#include "core/json_value.h"
#include "portfolio/model/portfolio_manager.h"
#include "support/temp_home.h"
#include "support/tool_run.h"

using namespace kelvora;

namespace {

const QDate TODAY(2024, 6, 14);     // a Friday
const QDate BOUGHT(2024, 6, 10);    // the Monday before

using Run = test::ToolRun;

double close_on(const QString &symbol, const QDate &date)
{
    const auto bars = MarketGenerator::bars(symbol, date, date);
    return bars.isEmpty() ? 0.0 : bars.first().close;
}

QByteArray number(double value)
{
    std::string text;
    append_json_number(text, value);
    return QByteArray::fromStdString(text);
}

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The line the tool prints for a holding of one purchase (amount, fees) on BOUGHT,
// given its close then and now in the portfolio's currency.
QByteArray priced_line(const QByteArray &start, double amount, double fees, double bought_at,
                       double now)
{
    const double units = (amount - fees) / bought_at;
    const double value = units * now;
    const double gain = value - (amount - fees);
    return start + number(units) + ',' + number(now) + ',' + number(value) + ',' + number(gain) + ','
           + number(gain / (amount - fees) * 100.0) + '\n';
}

} // namespace

class TestKelvoraPortfolioRefresh : public QObject
{
    Q_OBJECT

    FakeMarketServer _fake;
    test::TempHome _home;

    Run run(const QString &file)
    {
        return test::run_tool(QStringLiteral(KELVORA_PORTFOLIO_TOOL), {file, QStringLiteral("--refresh")},
                              _fake.base_url());
    }

    QString portfolio(const QString &name, const QByteArray &holdings)
    {
        return _home.write(name, "{\"version\": \"1.0\", \"currency\": \"GBP\", \"holdings\": ["
                                     + holdings + "]}");
    }

    static QByteArray holding(const QByteArray &id, const QByteArray &ticker, const QByteArray &name,
                              double amount, double fees)
    {
        return "{\"id\": \"" + id + "\", \"ticker\": \"" + ticker + "\", \"name\": \"" + name
               + "\", \"transactions\": [{\"id\": \"t" + id + "\", \"date\": \""
               + BOUGHT.toString(Qt::ISODate).toLatin1() + "\", \"amount\": " + number(amount)
               + ", \"fees\": " + number(fees) + "}]}";
    }

private Q_SLOTS:
    void initTestCase()
    {
        _fake.set_today(TODAY);
        QVERIFY(_fake.start());
    }
    void cleanupTestCase() { _fake.stop(); }
    void cleanup() { _fake.clear_faults(); }

    void prints_converted_figures_and_saves_the_units()
    {
        _fake.add_fault({FakeFault::NotFound, FakeEndpoint::Chart, "GONE", -1, -1});
        const QString file = portfolio("p.json", holding("h1", "VUSA.L", "S&P, 500", 1000, 10) + ","
                                                     + holding("h2", "AAPL", "Apple", 500, 0) + ","
                                                     + holding("h3", "GONE", "Gone", 100, 0));
        const Run result = run(file);
        // GONE's purchase is looked up again, found without a price and named
        QCOMPARE(result.err,
                 QByteArray("No price found for 1 purchase(s), left without units: GONE 2024-06-10\n"));
        QCOMPARE(result.status, 0);

        // VUSA.L is quoted in pence (GBp), AAPL in dollars through USDGBP=X.
        const double rate_then = close_on("USDGBP=X", BOUGHT);
        const double rate_now = close_on("USDGBP=X", TODAY);
        QByteArray expected = "id,name,ticker,units,current_price,current_value,gain,gain_pct\n";
        expected += priced_line("h1,\"S&P, 500\",VUSA.L,", 1000, 10, close_on("VUSA.L", BOUGHT) / 100,
                                close_on("VUSA.L", TODAY) / 100);
        expected += priced_line("h2,Apple,AAPL,", 500, 0, close_on("AAPL", BOUGHT) * rate_then,
                                close_on("AAPL", TODAY) * rate_now);
        expected += "h3,Gone,GONE,0.0,,,,\n";
        QCOMPARE(result.out, expected);

        const PortfolioManager saved(file);
        QCOMPARE(saved.holdings.at(0).transactions.at(0).price_at_purchase, close_on("VUSA.L", BOUGHT) / 100);
        QCOMPARE(saved.holdings.at(2).transactions.at(0).units, 0.0);
    }

    // Units held are bought less sold; the gain counts what the sale brought.
    void a_holding_with_a_sale_prints_the_units_held()
    {
        const QString file = portfolio(
            "sold.json",
            "{\"id\": \"h9\", \"ticker\": \"VUSA.L\", \"name\": \"Sold\", \"transactions\": ["
            "{\"id\": \"t1\", \"date\": \"2024-01-05\", \"amount\": 1000, \"fees\": 0, \"units\": 100,"
            " \"price_at_purchase\": 10}], \"sales\": [{\"id\": \"s1\", \"date\": \"2024-03-01\","
            " \"units\": 40, \"amount\": 500, \"fees\": 5}]}");
        const Run result = run(file);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.status, 0);
        const double now = close_on("VUSA.L", TODAY) / 100;
        const double value = 60 * now;
        const double gain = value + 495 - 1000;
        QCOMPARE(result.out, "id,name,ticker,units,current_price,current_value,gain,gain_pct\nh9,Sold,VUSA.L,60.0,"
                                 + number(now) + ',' + number(value) + ',' + number(gain) + ','
                                 + number(gain / 1000 * 100.0) + '\n');
        QCOMPARE(PortfolioManager(file).holdings.at(0).sales.size(), 1);  // saved with its sale
    }

    void failures_write_nothing_data()
    {
        QTest::addColumn<QByteArray>("holdings");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("no price for any ticker") << holding("h3", "GONE", "Gone", 100, 0) << 3
                                                 << QByteArray("kelvora-portfolio: Could not fetch price data.\n");
        QTest::newRow("a failed download") << holding("h4", "BROKEN", "Broken", 100, 0) << 3
                                           << QByteArray("kelvora-portfolio: Failed to fetch prices: BROKEN: ");
    }
    void failures_write_nothing()
    {
        QFETCH(QByteArray, holdings);
        QFETCH(QByteArray, err);
        _fake.add_fault({FakeFault::NotFound, FakeEndpoint::Chart, "GONE", -1, -1});
        _fake.add_fault({FakeFault::NotJson, FakeEndpoint::Chart, "BROKEN", -1, -1});
        const QString file = portfolio("f.json", holdings);
        const QByteArray before = read_bytes(file);
        const Run result = run(file);
        QTEST(result.status, "status");
        // The tool's own line comes last (the client may note the answer it refused first).
        const QList<QByteArray> lines = result.err.trimmed().split('\n');
        QVERIFY2(!lines.isEmpty() && lines.last().startsWith(err.trimmed()), result.err.constData());
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(read_bytes(file), before);
    }

    // A purchase left without units is looked up again whatever its date, not only
    // when it lies in the refreshed month: a year-old one gets the close of its day.
    void a_purchase_without_units_is_looked_up_whatever_its_date()
    {
        const QDate old(2023, 6, 7);  // a Wednesday, a year before
        const QString file = portfolio(
            "old.json", "{\"id\": \"h1\", \"ticker\": \"VUSA.L\", \"name\": \"S&P\", \"transactions\": ["
                        "{\"id\": \"t1\", \"date\": \"" + old.toString(Qt::ISODate).toLatin1()
                        + "\", \"amount\": 1000, \"fees\": 10}]}");
        const Run result = run(file);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.err, QByteArray());
        const PortfolioManager saved(file);
        const PortfolioTransaction &t = saved.holdings.at(0).transactions.at(0);
        const double close = close_on("VUSA.L", old) / 100;  // pence as pounds
        QVERIFY(close > 0);
        QCOMPARE(t.price_at_purchase, close);
        QCOMPARE(t.units, 990 / close);
        QVERIFY(!result.err.contains("No price found"));
    }

    // A refresh whose save fails exits 3 and says why, and prints no units as if
    // they were saved. The tool runs under a file-size limit of one block with
    // SIGXFSZ ignored: a full disk.
    void a_refresh_that_cannot_be_saved_exits_3()
    {
        QByteArray big(3000, 'n');
        const QString file = portfolio("full.json", holding("h1", "VUSA.L", "S&P", 1000, 10).replace(
                                                        "\"name\": \"S&P\"", "\"name\": \"S&P\", \"notes\": \"" + big + "\""));
        const QByteArray before = read_bytes(file);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KELVORA_MARKET_DATA_URL", _fake.base_url());
        environment.insert("no_proxy", "127.0.0.1,localhost");
        child.setProcessEnvironment(environment);
        child.start("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                QStringLiteral(KELVORA_PORTFOLIO_TOOL), file, "--refresh"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray err = child.readAllStandardError();
        const QByteArray out = child.readAllStandardOutput();
        QCOMPARE(child.exitCode(), 3);
        QVERIFY2(err.contains("kelvora-portfolio: The refreshed units could not be saved: " + file.toUtf8()
                              + ": File too large"),
                 err.constData());
        QVERIFY2(!out.contains("id,name,ticker,units"), out.constData());
        QCOMPARE(read_bytes(file), before);
    }

    void an_empty_or_unreadable_portfolio_downloads_nothing()
    {
        const QString none = _home.path() + "/none.json";
        Run result = run(none);
        QCOMPARE(result.status, 1);  // a FILE that is not there is not a portfolio
        QCOMPARE(result.out, QByteArray());
        QVERIFY(!QFile::exists(none));
        const QString empty = _home.write("empty.json", R"({"holdings": [], "currency": "GBP"})");
        result = run(empty);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, QByteArray("id,name,ticker,units,current_price,current_value,gain,gain_pct\n"));

        const QString bad = _home.write("bad.json", "{\"holdings\": [{\"id\": \"h\", \"ticker\": \"T\"}]}");
        result = run(bad);
        QCOMPARE(result.status, 1);
        QCOMPARE(result.out, QByteArray());  // console lines go to standard error
        QVERIFY2(result.err.startsWith("Error loading portfolio: "), result.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestKelvoraPortfolioRefresh)
#include "test_kelvora_portfolio_refresh.moc"
