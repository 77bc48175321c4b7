// kelvora-portfolio --performance and --benchmark: their CSV from the in-process fake,
// and the executable itself against the loopback fake service.
#include <QFile>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>

#include "support/tool_run.h"
#include "analytics_commands.h"
#include "core/clock.h"
#include "fake_market_server.h"
#include "marketdata/fake_market_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

const QDate TODAY(2024, 1, 14);

struct Output
{
    int code;
    QString out;
    QString err;
};

QString read_all(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, static_cast<int>(n));
    std::fclose(f);
    return QString::fromUtf8(bytes);
}

} // namespace

class TestAnalyticsCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<PortfolioManager> store;
    std::unique_ptr<test::FakeMarketClient> market;
    QString a_id;

    Output run(const QStringList &options)
    {
        std::FILE *out = std::tmpfile();
        std::FILE *err = std::tmpfile();
        const int code = run_analytics_command(options, *store, *market,
                                               FixedClock(QDateTime(TODAY, QTime(10, 0))), out, err);
        return {code, read_all(out), read_all(err)};
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        store = std::make_unique<PortfolioManager>(home->path() + "/portfolio.json");
        a_id = store->add_holding("A", "A", "", "", "2024-01-06", 1010, 10)->id;
        store->holdings.find(a_id)->transactions.first().units = 100;
        const QString b_id = store->add_holding("B", "B", "", "", "2024-01-09", 100, 0)->id;
        store->holdings.find(b_id)->transactions.first().units = 5;
        store->save();
        market = std::make_unique<test::FakeMarketClient>();
        const QVector<QDate> days{QDate(2024, 1, 5), QDate(2024, 1, 8), QDate(2024, 1, 9),
                                  QDate(2024, 1, 10)};
        market->set_history("A", days, {9.0, 10.0, 10.0, 11.0}, "GBP");
        market->set_history("B", days, {20.0, 20.0, 20.0, 20.0}, "GBP");
        market->set_history("SPY", days, {100.0, 100.0, 104.0, 105.0}, "USD");
        market->set_history("USDGBP=X", days, {0.8, 0.8, 0.8, 0.8}, "GBP");
    }

    void performance_prints_the_series()
    {
        const Output o = run({"--performance"});
        QCOMPARE(o.code, 0);
        QCOMPARE(o.out, QString("Date,value,gross_cost,net_invested\n"
                                "2024-01-08,1000,1010,1000\n"
                                "2024-01-09,1100,1110,1100\n"
                                "2024-01-10,1200,1110,1100\n"));
        QCOMPARE(market->calls().first().window.start, QDate(2024, 1, 6));
    }

    void performance_of_chosen_holdings_and_period()
    {
        const Output o = run({"--performance", "--holdings", a_id, "--period", "1M"});
        QCOMPARE(o.code, 0);
        QCOMPARE(market->calls().first().symbols, QStringList{"A"});
        QCOMPARE(market->calls().first().window.start, TODAY.addDays(-30));
        QVERIFY(o.out.endsWith("2024-01-10,1100,1010,1000\n"));
    }

    void a_holding_named_twice_counts_once()
    {
        const Output once = run({"--performance", "--holdings", a_id});
        const Output twice = run({"--performance", "--holdings", a_id + "," + a_id});
        QCOMPARE(twice.code, 0);
        QCOMPARE(twice.out, once.out);
        QVERIFY(twice.out.endsWith("2024-01-10,1100,1010,1000\n"));
    }

    void benchmark_prints_one_line()
    {
        // A's £1,010 (£10 of it fees) bought £1,000 of units on the 8th; B's purchase on
        // the 9th is new money, not growth; A then rose 10 %. The time-weighted return:
        // the fee's share of the first day's capital lost, then A's move weighted by
        // value. SPY is compared in pounds at a flat rate: +5 %.
        const Output o = run({"--benchmark", "SPY"});
        QCOMPARE(o.code, 0);
        const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("twr_pct,benchmark_pct,difference_pct,mwr_annual_pct,mwr_window_pct,from,to"));
        const QStringList values = lines[1].split(',');
        QCOMPARE(values.size(), 7);
        const double twr = (1000.0 / 1010.0 * (1200.0 / 1100.0) - 1.0) * 100.0;
        QVERIFY(std::abs(values[0].toDouble() - twr) < 1e-9);
        QCOMPARE(values[1].toDouble(), 5.0);
        QVERIFY(std::abs(values[2].toDouble() - (twr - 5.0)) < 1e-9);
        // Two days: no annual rate, the window's own money-weighted return. -1,010 on the
        // 8th, -100 on the 9th, +1,200 on the 10th: r solves 1010 u² + 100 u = 1200 for
        // u = 1 + r a day.
        QVERIFY(values[3].isEmpty());
        const double u = (-100.0 + std::sqrt(100.0 * 100.0 + 4.0 * 1010.0 * 1200.0)) / (2.0 * 1010.0);
        QVERIFY2(std::abs(values[4].toDouble() - (u * u - 1.0) * 100.0) < 1e-6, qPrintable(values[4]));
        QCOMPARE(values[5], QString("2024-01-08"));
        QCOMPARE(values[6], QString("2024-01-10"));
        QCOMPARE(market->calls().first().symbols, (QStringList{"A", "B", "SPY"}));
        QCOMPARE(market->calls().first().window.start, QDate(2023, 12, 30));
    }

    void benchmark_without_a_rate_leaves_the_rate_fields_empty()
    {
        // One valued date only: no money-weighted return exists.
        market->set_history("A", {QDate(2024, 1, 10)}, {11.0}, "GBP");
        market->set_history("B", {QDate(2024, 1, 10)}, {20.0}, "GBP");
        const Output o = run({"--benchmark", "SPY", "--period", "1M"});
        QCOMPARE(o.code, 0);
        QVERIFY2(o.out.endsWith(",,,2024-01-10,2024-01-10\n"), qPrintable(o.out));
    }

    void benchmark_without_data_says_so()
    {
        // A benchmark the service does not know (a 404): no figure, and no verdict, for
        // the period the portfolio has.
        const Output o = run({"--benchmark", "NOPE"});
        QCOMPARE(o.code, 3);
        QCOMPARE(o.err, QString("No benchmark data for the period 2024-01-08 to 2024-01-10.\n"));
        const QStringList values = o.out.split('\n', Qt::SkipEmptyParts).last().split(',');
        QCOMPARE(values.size(), 7);
        QVERIFY(!values[0].isEmpty());
        QVERIFY(values[1].isEmpty());
        QVERIFY(values[2].isEmpty());
        QCOMPARE(values[5], QString("2024-01-08"));
    }

    void failures_and_wrong_usage_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");
        QTest::newRow("both") << QStringList{"--performance", "--benchmark", "SPY"} << "" << 64
                              << "kelvora-portfolio: give either --performance or --benchmark TICKER\n";
        QTest::newRow("period of the other dialog") << QStringList{"--performance", "--period", "All Time"}
                                                    << "" << 64
                                                    << "kelvora-portfolio: --performance takes the periods "
                                                       "All Holdings, 1M, 3M, 6M, 1Y, 2Y, 5Y\n";
        QTest::newRow("unknown holding") << QStringList{"--performance", "--holdings", "nope"} << "" << 64
                                         << "kelvora-portfolio: no holding with id nope\n";
        QTest::newRow("holdings with benchmark") << QStringList{"--benchmark", "SPY", "--holdings", "x"}
                                                 << "" << 64
                                                 << "kelvora-portfolio: --holdings goes with --performance only\n";
        QTest::newRow("failed download") << QStringList{"--performance"} << "A: refused" << 3
                                         << "Failed to fetch data: A: refused\n";
        QTest::newRow("failed comparison") << QStringList{"--benchmark", "SPY"} << "A: refused" << 3
                                           << "Comparison failed: A: refused\n";
    }

    void failures_and_wrong_usage()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, failure);
        QFETCH(int, code);
        QFETCH(QString, err);
        market->fail_with(failure);
        const Output o = run(options);
        QCOMPARE(o.code, code);
        QCOMPARE(o.err, err);
        QCOMPARE(o.out, QString());
    }

    void no_data_paths()
    {
        market = std::make_unique<test::FakeMarketClient>();
        Output o = run({"--performance"});
        QCOMPARE(o.code, 3);
        QCOMPARE(o.err, QString("Could not fetch price data.\n"));
        market->set_history("A", {QDate(2024, 1, 10)}, {11.0}, "GBP");
        for (PortfolioHolding &h : store->holdings)
            h.transactions.first().units = 0;
        o = run({"--benchmark", "SPY"});
        QCOMPARE(o.code, 3);
        QCOMPARE(o.err, QString("No portfolio value data available.\n"));
    }

    void the_executable_runs_against_the_fake_service()
    {
        FakeMarketServer fake;
        QVERIFY(fake.start());
        const test::ToolRun performance = test::run_tool(
            QStringLiteral(KELVORA_PORTFOLIO_TOOL), {store->file_path, "--performance", "--period", "1Y"},
            fake.base_url());
        QCOMPARE(performance.status, 0);
        const QStringList lines = QString::fromUtf8(performance.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QString("Date,value,gross_cost,net_invested"));
        QVERIFY(lines.size() > 1);

        const test::ToolRun benchmark = test::run_tool(QStringLiteral(KELVORA_PORTFOLIO_TOOL),
                                                       {store->file_path, "--benchmark", "SPY"}, fake.base_url());
        QCOMPARE(benchmark.status, 0);
        QCOMPARE(QString::fromUtf8(benchmark.out).section('\n', 0, 0),
                 QString("twr_pct,benchmark_pct,difference_pct,mwr_annual_pct,mwr_window_pct,from,to"));
        fake.stop();
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsCommands)
#include "test_analytics_commands.moc"
