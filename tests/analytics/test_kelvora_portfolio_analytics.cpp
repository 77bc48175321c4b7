#include <QtTest>


#include "support/tool_run.h"
#include "fake_market_server.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

// A daily chart answer in pounds with one close.
QByteArray chart_in_pounds(double close)
{
    return "{\"chart\":{\"result\":[{\"meta\":{\"currency\":\"GBP\",\"exchangeTimezoneName\":\"Europe/London\","
           "\"gmtoffset\":0},\"timestamp\":[1718355600],\"indicators\":{\"quote\":[{\"close\":["
           + QByteArray::number(close) + "]}]}}],\"error\":null}}";
}

QByteArray holding(const char *id, const char *ticker, const char *name, const char *broker, double amount,
                   double fees, double units)
{
    return QStringLiteral(R"({"id": "%1", "ticker": "%2", "name": "%3", "broker": "%4", "account_type": "ISA",
        "transactions": [{"id": "t%1", "date": "2024-01-02", "amount": %5, "fees": %6, "units": %7,
        "price_at_purchase": 0}], "dividends": [], "notes": ""})")
        .arg(id, ticker, name, broker)
        .arg(amount)
        .arg(fees)
        .arg(units)
        .toUtf8();
}

} // namespace

// kelvora-portfolio --allocation and --sectors against the loopback fake: prices
// refreshed first, funds looked through from the recorded answers.
class TestKelvoraPortfolioAnalytics : public QObject
{
    Q_OBJECT

    test::TempHome home;
    FakeMarketServer fake;
    QString file;

    QByteArray run(const QStringList &options, int *exit_code)
    {
        const test::ToolRun run =
            test::run_tool(QStringLiteral(KELVORA_PORTFOLIO_TOOL), QStringList{file} + options, fake.base_url());
        *exit_code = run.status;
        return run.out;
    }

private slots:
    void initTestCase()
    {
        const QString fixtures = qEnvironmentVariable("KELVORA_YAHOO_FIXTURES");
        if (fixtures.isEmpty() || fake.set_fixture_dir(fixtures) == 0)
            QFAIL("recorded answers not found (set KELVORA_YAHOO_FIXTURES)");
        for (const char *ticker : {"QQQ", "VFINX", "GLDX"})
            fake.set_chart_answer(ticker, 200, chart_in_pounds(100.0));
        QVERIFY(fake.start());
        file = home.write("portfolio.json",
                          "{\"version\": \"1.0\", \"currency\": \"GBP\", \"holdings\": ["
                              + holding("h1", "QQQ", "Invesco QQQ", "A", 500, 5, 6) + ","
                              + holding("h2", "VFINX", "Vanguard 500", "B", 300, 0, 4) + ","
                              + holding("h3", "GLDX", "Gold, Physical", "A", 900, 0, 10) + "]}");
    }

    void reports_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("by holding at current value")
            << QStringList{"--allocation", "holding"}
            << QByteArray("label,value,percentage\n\"Gold, Physical\",1000.00,50.0\n"
                          "Invesco QQQ,600.00,30.0\nVanguard 500,400.00,20.0\n");
        QTest::newRow("by broker")
            << QStringList{"--allocation", "broker"}
            << QByteArray("label,value,percentage\nA,1600.00,80.0\nB,400.00,20.0\n");
        QTest::newRow("by account, amount invested")
            << QStringList{"--allocation", "account", "--invested"}
            << QByteArray("label,value,percentage\nISA,1700.00,100.0\n");
        QTest::newRow("asset classes")
            << QStringList{"--sectors", "classes"}
            << QByteArray("label,weight_pct,value\nStocks,99.73,997\nCash,0.27,3\n"
                          "Bonds,0.00,0\nOther,0.00,0\nPreferred,0.00,0\n"
                          "Convertible,0.00,0\n");
    }
    void reports()
    {
        QFETCH(QStringList, options);
        int exit_code = -1;
        const QByteArray output = run(options, &exit_code);
        QCOMPARE(exit_code, 0);
        QTEST(output, "output");
    }

    void sector_weights_with_other_last()
    {
        int exit_code = -1;
        const QList<QByteArray> lines = run({"--sectors", "sectors"}, &exit_code).split('\n');
        QCOMPARE(exit_code, 0);
        QCOMPARE(lines.at(0), QByteArray("label,weight_pct,value"));
        // 0.5083 × 0.6 + 0.3569 × 0.4 of the 1,000 covered by the two funds.
        QCOMPARE(lines.at(1), QByteArray("Technology,44.77,448"));
        QVERIFY(lines.at(lines.size() - 2).startsWith("Other,"));
        QCOMPARE(lines.last(), QByteArray());
    }

    // What could be had is printed; a download that failed is said on standard error
    // and in the exit status, never passed off as a fund without data.
    void a_failed_download_is_the_exit_status_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("one fund's composition")
            << QStringList{"--sectors", "classes"} << int(FakeEndpoint::QuoteSummary) << "VFINX"
            << QByteArray("Could not fetch the fund data of VFINX: ");
        QTest::newRow("the prices, for the allocation")
            << QStringList{"--allocation", "holding"} << int(FakeEndpoint::Chart) << QString()
            << QByteArray("price");
    }
    void a_failed_download_is_the_exit_status()
    {
        QFETCH(QStringList, options);
        QFETCH(int, endpoint);
        QFETCH(QString, symbol);
        QFETCH(QByteArray, said);
        fake.add_fault(FakeFaultRule(FakeFault::NotFoundPage, FakeEndpoint(endpoint), symbol));
        const test::ToolRun result =
            test::run_tool(QStringLiteral(KELVORA_PORTFOLIO_TOOL), QStringList{file} + options, fake.base_url());
        fake.clear_faults();
        QCOMPARE(result.status, 3);
        QVERIFY2(result.err.contains(said), result.err.constData());
        QVERIFY(result.out.startsWith("label,"));
    }

    void wrong_usage()
    {
        int exit_code = -1;
        run({"--allocation", "sector"}, &exit_code);
        QCOMPARE(exit_code, 64);
        run({"--sectors", "holdings", "--invested"}, &exit_code);
        QCOMPARE(exit_code, 64);
    }
};

QTEST_GUILESS_MAIN(TestKelvoraPortfolioAnalytics)
#include "test_kelvora_portfolio_analytics.moc"
