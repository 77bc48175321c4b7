// What the import looks up before its preview, end to end through the Portfolio
// tab's import action: a broker row's money in another currency than the
// portfolio's, converted at its trade date's rate (or refused), and the symbol
// search, run in the background behind a progress dialog that keeps the window
// painting and can be cancelled. Prompts answered by the test, files in a scratch
// home, the service the in-process fake client or the loopback fake with latency.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <memory>

#include "fake_market_server.h"
#include "marketdata/fake_market_client.h"
#include "marketdata/yahoo_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/import_plan.h"
#include "portfolio/transfer/purchase_lookups.h"
#include "portfolio/widgets/import_preview_dialog.h"
#include "portfolio/widgets/portfolio_transfer_dialogs.h"
#include "dialog_driver.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"
#include "broker_fixtures.h"

using namespace kelvora;
using Kind = test::FakePrompts::Kind;
using namespace std::chrono_literals;

namespace {

QByteArray fixture(const QString &name)
{
    return test::broker_fixture(name);
}

QDate day(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Every purchase, sale and dividend of the store, in store order: "BUY TSLA
// 2024-01-16 u=1.5 a=258.33 f=0", figures to 10 significant digits.
QStringList records_of(const PortfolioManager &store)
{
    const auto n = [](double v) { return QString::number(v, 'g', 10); };
    QStringList out;
    for (const PortfolioHolding &h : store.holdings) {
        for (const PortfolioTransaction &t : h.transactions)
            out << QStringLiteral("BUY %1 %2 u=%3 a=%4 f=%5").arg(h.ticker, t.date, n(t.units), n(t.amount), n(t.fees));
        for (const PortfolioSale &s : h.sales)
            out << QStringLiteral("SELL %1 %2 u=%3 a=%4 f=%5").arg(h.ticker, s.date, n(s.units), n(s.amount), n(s.fees));
        for (const Dividend &d : h.dividends)
            out << QStringLiteral("DIV %1 %2 a=%3").arg(h.ticker, d.date, n(d.amount));
    }
    return out;
}

// A search answer of the service with one London ETF for the query.
QByteArray search_answer(const QString &symbol)
{
    return QStringLiteral("{\"quotes\":[{\"exchange\":\"LSE\",\"shortname\":\"FUND\",\"quoteType\":\"ETF\","
                          "\"symbol\":\"%1\",\"index\":\"quotes\",\"score\":1.0}]}")
        .arg(symbol)
        .toUtf8();
}

// Two rows, each named only by its ISIN: each needs the symbol search.
const QByteArray TWO_ISINS("ISIN,Name,Date,Type,Units,Amount\n"
                           "IE00B3XXRP09,Vanguard S&P 500,2024-01-16,Buy,1,75\n"
                           "IE00B4L5Y983,iShares Core MSCI World,2024-01-17,Buy,1,80\n");

} // namespace

class TestImportLookups : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::unique_ptr<PortfolioManager> store;
    QWidget parent;

    void open_store(std::shared_ptr<MarketDataClient> market, AppContext *ctx)
    {
        *ctx = test::window_context(*home, prompts, QDate(2025, 3, 1), market);
        store = std::make_unique<PortfolioManager>(ctx->paths.portfolio_file, ctx->clock);
    }
    // The import with the window's own seams but the plain preview accepted (or the
    // preview given), so that nothing modal waits for the test.
    void import_file(const AppContext &ctx, const QByteArray &csv, ImportSeams seams = {})
    {
        if (!seams.plan_preview)
            seams.preview = [](const ImportTable &) { return true; };
        prompts->expect_file(Kind::OpenFile, home->write("in.csv", csv));
        import_portfolio_csv(&parent, ctx, *store, {}, {}, window_import_seams(&parent, ctx, seams));
    }

private slots:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
        prompts->allow_messages(true);
    }

    // Revolut writes its money in dollars: each row is converted into the portfolio's
    // pounds at the close of USDGBP=X on its own trade date, or the latest before it
    // (5 March has none: 4 March's). The report says so.
    void money_in_another_currency_is_converted_at_each_trade_dates_rate()
    {
        auto market = std::make_shared<test::FakeMarketClient>();
        market->set_history("USDGBP=X", {day("2024-01-16"), day("2024-02-01"), day("2024-02-15"), day("2024-03-04")},
                            {0.79, 0.78, 0.80, 0.785}, "GBP");
        AppContext ctx;
        open_store(market, &ctx);
        import_file(ctx, fixture("revolut.csv"));
        QCOMPARE(prompts->last().title, QStringLiteral("Import Complete"));
        QVERIFY2(prompts->last().text.contains(
                     "Converted 4 row(s) from USD to GBP at the exchange rate of each trade date."),
                 qPrintable(prompts->last().text));
        QCOMPARE(records_of(*store),
                 (QStringList{"BUY TSLA 2024-01-16 u=1.5 a=" + QString::number(327 * 0.79, 'g', 10) + " f=0",
                              "SELL TSLA 2024-03-05 u=0.5 a=" + QString::number(90 * 0.785, 'g', 10) + " f=0",
                              "BUY AAPL 2024-02-01 u=1 a=" + QString::number(185 * 0.78, 'g', 10) + " f=0",
                              "DIV AAPL 2024-02-15 a=" + QString::number(0.2 * 0.80, 'g', 10)}));
        // The unit price follows the converted money.
        QCOMPARE(store->holdings.at(0).transactions.at(0).price_at_purchase, 327 * 0.79 / 1.5);
        // One download of the pair for the file's dates, reaching back for a weekend.
        QCOMPARE(market->calls().size(), 1);
        QCOMPARE(market->calls().at(0).symbols, QStringList{"USDGBP=X"});
        QCOMPARE(market->calls().at(0).window.start, day("2024-01-06"));
        QCOMPARE(market->calls().at(0).window.end, day("2024-03-05"));
    }

    // A row whose money cannot be put into the portfolio's currency is refused with
    // the reason, never imported at the file's figure; pence become pounds without
    // asking the service; a file that names no currency is taken as it stands.
    void rows_the_conversion_cannot_serve_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("currency");  // the portfolio's
        QTest::addColumn<QString>("failure");   // the download's, if it fails
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("report_lines");
        const QByteArray head("Symbol,Date,Type,Units,Amount,Currency\n");
        QTest::newRow("a date before the pair's first close")
            << head + "AAPL,2024-01-02,Buy,1,100,USD\nMSFT,2024-02-05,Buy,1,200,USD\n"
            << "GBP" << ""
            << QStringList{"BUY MSFT 2024-02-05 u=1 a=162 f=0"}
            << QStringList{"Row 1: Amounts in USD: no USDGBP=X exchange rate on or before 2024-01-02",
                           "Converted 1 row(s) from USD to GBP at the exchange rate of each trade date."};
        QTest::newRow("the download fails")
            << head + "AAPL,2024-02-05,Buy,1,100,USD\nVOD.L,2024-02-05,Buy,1,50,GBP\n"
            << "GBP" << "Service unavailable"
            << QStringList{"BUY VOD.L 2024-02-05 u=1 a=50 f=0"}
            << QStringList{"Row 1: Amounts in USD: the USDGBP=X exchange rate could not be had "
                           "(Service unavailable)"};
        QTest::newRow("a currency the service has no rate for")
            << head + "ABC,2024-02-05,Buy,1,100,XYZ\n"
            << "GBP" << ""
            << QStringList{}
            << QStringList{"Row 1: Amounts in XYZ: no XYZGBP=X exchange rate on or before 2024-02-05"};
        QTest::newRow("pence into pounds")
            << head + "VOD.L,2024-02-05,Buy,100,7000,GBX\n"
            << "GBP" << "Service unavailable"
            << QStringList{"BUY VOD.L 2024-02-05 u=100 a=70 f=0"}
            << QStringList{"Converted 1 row(s) from GBX to GBP at the exchange rate of each trade date."};
        QTest::newRow("the portfolio's own currency")
            << head + "AAPL,2024-02-05,Buy,1,100,USD\n"
            << "USD" << "Service unavailable"
            << QStringList{"BUY AAPL 2024-02-05 u=1 a=100 f=0"}
            << QStringList{"Successfully imported 1 transaction(s)."};
        QTest::newRow("no currency named")
            << QByteArray("Symbol,Date,Type,Units,Amount\nAAPL,2024-02-05,Buy,1,100\n")
            << "GBP" << "Service unavailable"
            << QStringList{"BUY AAPL 2024-02-05 u=1 a=100 f=0"}
            << QStringList{"Successfully imported 1 transaction(s)."};
        QTest::newRow("a currency written with the amount, into dollars")
            << QByteArray("Symbol,Date,Type,Units,Amount\nVOD.L,2024-02-05,Buy,10,GBP 100.00\n")
            << "USD" << ""
            << QStringList{"BUY VOD.L 2024-02-05 u=10 a=125 f=0"}
            << QStringList{"Converted 1 row(s) from GBP to USD at the exchange rate of each trade date."};
    }
    void rows_the_conversion_cannot_serve()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, currency);
        QFETCH(QString, failure);
        QFETCH(QStringList, records);
        QFETCH(QStringList, report_lines);
        auto market = std::make_shared<test::FakeMarketClient>();
        market->set_history("USDGBP=X", {day("2024-02-01"), day("2024-02-05")}, {0.80, 0.81}, "GBP");
        market->set_history("GBPUSD=X", {day("2024-02-05")}, {1.25}, "USD");
        market->fail_with(failure);
        AppContext ctx;
        open_store(market, &ctx);
        store->currency = currency;
        import_file(ctx, csv);
        QCOMPARE(prompts->last().title, QStringLiteral("Import Complete"));
        const QStringList report = prompts->last().text.split('\n');
        for (const QString &line : report_lines)
            QVERIFY2(report.contains(line), qPrintable(prompts->last().text));
        QCOMPARE(records_of(*store), records);
    }

    // In the window's preview a change of the mapping reads the rows again: their
    // money is converted again from the rates found before, without a new download,
    // and the summary says what was converted.
    void the_preview_keeps_the_converted_money_across_its_rereads()
    {
        auto market = std::make_shared<test::FakeMarketClient>();
        market->set_history("USDGBP=X", {day("2024-02-01"), day("2024-02-05")}, {0.80, 0.81}, "GBP");
        AppContext ctx;
        open_store(market, &ctx);
        QString amount_after, summary;
        auto watch = test::when_shown<BrokerPreviewDialog>([&](BrokerPreviewDialog &preview) {
            // "Notes" is not used: the rows are read again.
            preview.set_field(5, BrokerField::Ignore);
            amount_after = preview.rows_table->item(0, 5)->text();
            summary = preview.summary->text();
            preview.accept();
        });
        ImportSeams seams;
        seams.plan_preview = {};
        prompts->expect_file(Kind::OpenFile,
                             home->write("in.csv", "Symbol,Date,Type,Units,Amount,Notes,Currency\n"
                                                   "AAPL,2024-02-05,Buy,1,100,first,USD\n"));
        import_portfolio_csv(&parent, ctx, *store, {}, {}, window_import_seams(&parent, ctx, seams));
        QVERIFY(watch->ran);
        QCOMPARE(amount_after, QStringLiteral("81"));
        QVERIFY2(summary.contains("Converted 1 row(s) from USD to GBP"), qPrintable(summary));
        QCOMPARE(market->calls().size(), 1);
        QCOMPARE(records_of(*store), (QStringList{"BUY AAPL 2024-02-05 u=1 a=81 f=0"}));
    }

    // The symbol search of a slow service runs in the background behind the
    // look-up progress: the window's event loop goes on (timers fire, windows
    // repaint) while each search waits, one step per ISIN.
    void the_symbol_search_runs_in_the_background_with_its_progress()
    {
        FakeMarketServer fake;
        fake.set_search_answer("IE00B3XXRP09", 200, search_answer("VUSA.L"));
        fake.set_search_answer("IE00B4L5Y983", 200, search_answer("SWDA.L"));
        fake.set_latency(300ms);
        QVERIFY(fake.start());
        AppContext ctx;
        open_store(std::make_shared<YahooClient>(YahooClientOptions::with_base(fake.base_url())), &ctx);

        int ticks = 0;
        QStringList labels;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *progress = qobject_cast<QProgressDialog *>(top);
                if (!progress || !progress->isVisible())
                    continue;
                const QString label = progress->labelText();
                if (label.startsWith("Looking up the symbol of ") && (labels.isEmpty() || labels.last() != label))
                    labels << label;
            }
        });
        timer.start();
        import_file(ctx, TWO_ISINS);
        timer.stop();

        QCOMPARE(labels, (QStringList{"Looking up the symbol of IE00B3XXRP09 (1/2)",
                                      "Looking up the symbol of IE00B4L5Y983 (2/2)"}));
        // Two searches of 300 ms each: the event loop ran all along.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        QCOMPARE(fake.request_count(FakeEndpoint::Search), 2);
        QCOMPARE(prompts->last().title, QStringLiteral("Import Complete"));
        QCOMPARE(store->holdings.size(), 2);
        QCOMPARE(store->holdings.at(0).ticker, QStringLiteral("VUSA.L"));
        QCOMPARE(store->holdings.at(1).ticker, QStringLiteral("SWDA.L"));
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QProgressDialog *>(top) || !top->isVisible());
    }

    // Cancel during the first search: it ends, the second is never asked, and its
    // row fails for want of a symbol; the report says the search was cancelled.
    void cancelling_the_symbol_search_stops_the_searches_to_come()
    {
        FakeMarketServer fake;
        fake.set_search_answer("IE00B3XXRP09", 200, search_answer("VUSA.L"));
        fake.set_search_answer("IE00B4L5Y983", 200, search_answer("SWDA.L"));
        fake.set_latency(300ms);
        QVERIFY(fake.start());
        AppContext ctx;
        open_store(std::make_shared<YahooClient>(YahooClientOptions::with_base(fake.base_url())), &ctx);

        QTimer timer;
        timer.setInterval(10);
        bool cancelled = false;
        connect(&timer, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *progress = qobject_cast<QProgressDialog *>(top);
                if (progress && progress->isVisible() && !cancelled
                    && progress->labelText().endsWith("(1/2)")) {
                    cancelled = true;
                    progress->cancel();
                }
            }
        });
        timer.start();
        import_file(ctx, TWO_ISINS);
        timer.stop();

        QVERIFY(cancelled);
        QCOMPARE(fake.request_count(FakeEndpoint::Search), 1);
        QCOMPARE(prompts->last().title, QStringLiteral("Import Complete"));
        const QString report = prompts->last().text;
        QVERIFY2(report.contains("The symbol search was cancelled: 1 ISIN(s) were not looked up."),
                 qPrintable(report));
        QVERIFY2(report.contains("Row 2: No symbol found for 'IE00B4L5Y983': give one in the preview"),
                 qPrintable(report));
        QCOMPARE(store->holdings.size(), 1);
        QCOMPARE(store->holdings.at(0).ticker, QStringLiteral("VUSA.L"));
    }
};

QTEST_MAIN(TestImportLookups)
#include "test_import_lookups.moc"
