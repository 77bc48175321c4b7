// kelvora-portfolio importing brokers' files as a process, with the symbol search
// answered by the loopback fake service; and the client's search itself.
#include <QDir>
#include <QFile>
#include <QTest>

#include "core/csv_io.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"
#include "portfolio/transfer/import_plan.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/symbol_resolver.h"
#include "support/temp_home.h"
#include "support/tool_run.h"
#include "broker_fixtures.h"

using namespace kelvora;

namespace {

QByteArray fixture(const QString &name)
{
    return test::broker_fixture(name);
}

} // namespace

class TestKelvoraPortfolioBroker : public QObject
{
    Q_OBJECT

    FakeMarketServer _fake;
    // The tool's own home (saved mappings, remembered symbols): this test's alone.
    test::TempHome _home;

    struct Run
    {
        int status = -1;
        QString out;
    };
    Run tool(const QStringList &args)
    {
        const test::ToolRun run = test::run_tool(QStringLiteral(KELVORA_PORTFOLIO_TOOL), args, _fake.base_url());
        return {run.status, QString::fromUtf8(run.out)};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_fake.set_fixture_dir(qEnvironmentVariable("KELVORA_YAHOO_FIXTURES")) > 0);
        QVERIFY(_fake.start());
        qputenv("HOME", _home.path().toUtf8());
        QVERIFY(_home.paths(true).ensure_directories());
    }
    void cleanupTestCase() { _fake.stop(); }

    void the_client_searches_symbols()
    {
        YahooClient client(YahooClientOptions::with_base(_fake.base_url()));
        const QVector<SymbolMatch> found = client.searchSymbols("IE00BK5BQT80");
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[1].symbol, QString("VWRP.L"));
        QCOMPARE(found[1].exchange, QString("LSE"));
        QCOMPARE(found[1].quote_type, QString("ETF"));
        QVERIFY(client.searchSymbols("NOTHING").isEmpty());
        _fake.set_search_answer("BROKEN", 200, "{\"news\":[]}");
        QVERIFY_EXCEPTION_THROWN(client.searchSymbols("BROKEN"), MarketDataError);
    }

    // A Trading 212 export, recognised with no question: buys, a sale and a dividend
    // at the broker, VUSA priced in pence read as VUSA.L, the other rows counted. The
    // same file again finds every row already there and skips them.
    void a_trading_212_file_imports_and_a_second_import_skips_it()
    {
        const QString file = _home.path() + "/t212.json";
        const QString csv = _home.write("t212.csv", fixture("trading212.csv"));
        Run r = tool({file, "--import", csv});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Import Complete\nSuccessfully imported 4 transaction(s).\n"
                                "Read with the Trading 212 preset.\nImported 1 dividend(s).\n"
                                "Skipped 3 row(s) that are not trades: Deposit 1, Interest on cash 1, "
                                "Withdrawal 1."),
                 qPrintable(r.out));
        {
            PortfolioManager store(file);
            QCOMPARE(store.get_all_tickers(), (QStringList{"VUSA.L", "AAPL", "BP.L"}));
            const PortfolioHolding *vusa = store.get_holdings_by_ticker("VUSA.L").first();
            QCOMPARE(vusa->broker, QString("Trading 212"));
            QCOMPARE(vusa->total_units(), 6.0);
            QCOMPARE(vusa->sales.first().amount, 312.0);
            QCOMPARE(vusa->dividends.first().amount, 1.98);
            QCOMPARE(store.get_holdings_by_ticker("BP.L").first()->total_fees(), 2.35);
        }
        r = tool({file, "--import", csv});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Duplicate Rows\n5 row(s) of this file are already in the portfolio"),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains("Successfully imported 0 transaction(s).\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains("Skipped 5 row(s) already in the portfolio."), qPrintable(r.out));
        PortfolioManager store(file);
        QCOMPARE(store.get_holdings_by_ticker("VUSA.L").first()->total_units(), 6.0);
        QCOMPARE(store.get_holdings_by_ticker("VUSA.L").first()->dividends.size(), 1);

        // what it holds now exports to a file that imports into an empty portfolio
        // to the same holdings
        const QString tx = _home.path() + "/tx.csv";
        r = tool({file, "--export-transactions", tx});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.startsWith("Exported\nTransactions exported to:\n" + tx));
        const QString copy = _home.path() + "/copy.json";
        r = tool({copy, "--import", tx});
        QCOMPARE(r.status, 0);
        QCOMPARE(write_csv(transaction_export_rows(PortfolioManager(copy).holdings)),
                 write_csv(transaction_export_rows(store.holdings)));
    }

    // A Revolut file keeps its money in dollars: the tool imports it in the
    // portfolio's pounds, each row at the close of USDGBP=X on its trade date (or the
    // latest before it) as the service answers it.
    void a_file_in_dollars_imports_in_the_portfolios_pounds()
    {
        const QString file = _home.path() + "/dollars.json";
        const QString csv = _home.write("revolut.csv", fixture("revolut.csv"));
        const Run r = tool({file, "--import", csv});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Converted 4 row(s) from USD to GBP at the exchange rate of each trade date."),
                 qPrintable(r.out));
        YahooClient client(YahooClientOptions::with_base(_fake.base_url()));
        const PriceTable rates =
            client.downloadDaily({"USDGBP=X"}, DateWindow::between(QDate(2024, 1, 6), QDate(2024, 3, 5)), false);
        const auto rate_on = [&](const QDate &d) {
            const auto found = rates.latest_on_or_before(rates.column_index("USDGBP=X"), d);
            return found ? found->second : 0.0;
        };
        QVERIFY(rate_on(QDate(2024, 1, 16)) > 0.0);
        PortfolioManager store(file);
        const PortfolioHolding *tsla = store.get_holdings_by_ticker("TSLA").first();
        const PortfolioHolding *aapl = store.get_holdings_by_ticker("AAPL").first();
        QCOMPARE(tsla->transactions.first().amount, 327.0 * rate_on(QDate(2024, 1, 16)));
        QCOMPARE(tsla->sales.first().amount, 90.0 * rate_on(QDate(2024, 3, 5)));
        QCOMPARE(aapl->transactions.first().amount, 185.0 * rate_on(QDate(2024, 2, 1)));
        QCOMPARE(aapl->dividends.first().amount, 0.2 * rate_on(QDate(2024, 2, 15)));
    }

    // A file whose dates cannot decide their order is refused without --date-order,
    // and read as told with it; never guessed.
    void undecided_dates_need_the_option()
    {
        const QString file = _home.path() + "/dates.json";
        const QString csv = _home.write("dates.csv", "symbol,date,quantity,price\n"
                                                     "VUSA.L,03/04/2024,2,70\n"
                                                     "VUSA.L,05/06/2024,1,75\n");
        Run r = tool({file, "--import", csv});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.contains("Invalid CSV\nThe dates of this file can be read day first (31/01/2024) "
                                "or month first (01/31/2024), and none of them decides it: give "
                                "--date-order dmy or --date-order mdy."),
                 qPrintable(r.out));
        QVERIFY(!QFile::exists(file));

        r = tool({file, "--import", csv, "--date-order", "mdy"});
        QCOMPARE(r.status, 0);
        PortfolioManager store(file);
        const PortfolioHolding *h = store.get_holdings_by_ticker("VUSA.L").first();
        QCOMPARE(h->transactions[0].date, QString("2024-03-04"));
        QCOMPARE(h->transactions[1].date, QString("2024-05-06"));
        QCOMPARE(h->transactions[0].amount, 140.0);

        QCOMPARE(tool({file, "--import", csv, "--date-order", "ymd"}).status, 64);
    }

    // A mapping saved under a name reads a header no synonym knows.
    void a_saved_mapping_by_name()
    {
        const QString mappings = saved_mappings_path(_home.paths().default_dir);
        QString error;
        QVERIFY(save_saved_mappings(mappings,
                                    {{"bank", {"When", "What", "Paid", "Cost"},
                                      {BrokerField::Date, BrokerField::Ticker, BrokerField::Amount,
                                       BrokerField::Fees},
                                      "dmy"}},
                                    &error));
        const QString file = _home.path() + "/bank.json";
        const QString csv = _home.write("bank.csv", "When,What,Paid,Cost\n05/01/2024,IGLT.L,100,1.5\n");
        Run r = tool({file, "--import", csv, "--mapping", "bank"});
        QVERIFY2(r.status == 0, qPrintable(r.out));
        QVERIFY2(r.out.contains("Read with the saved mapping \"bank\"."), qPrintable(r.out));
        PortfolioManager store(file);
        QCOMPARE(store.get_all_tickers(), QStringList{"IGLT.L"});
        const PortfolioHolding *h = store.get_holdings_by_ticker("IGLT.L").first();
        QCOMPARE(h->transactions[0].date, QString("2024-01-05"));
        QCOMPARE(h->transactions[0].fees, 1.5);

        // offered again without its name for a file with the same header
        const QString more = _home.write("bank2.csv", "When,What,Paid,Cost\n06/01/2024,IGLT.L,50,0\n");
        r = tool({file, "--import", more});
        QVERIFY2(r.status == 0 && r.out.contains("Read with the saved mapping \"bank\"."), qPrintable(r.out));

        r = tool({file, "--import", csv, "--mapping", "nobody"});
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.contains("Invalid CSV\nNo saved mapping is named 'nobody'."));
    }

    // An AJ Bell cash statement names its shares only by their names: until each has
    // its symbol every trade fails with the reason; once the symbols are remembered
    // (as the preview's corrections are) the same file imports, the cash rows counted.
    void an_aj_bell_statement_imports_once_its_shares_have_symbols()
    {
        const QString file = _home.path() + "/aj.json";
        const QString csv = _home.write("aj.csv", fixture("aj_bell.csv"));
        Run r = tool({file, "--import", csv});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.startsWith("Row 1: No symbol found for 'Scottish Mortgage Investment Trust PLC': "
                                  "give one in the preview\n"),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains("Successfully imported 0 transaction(s).\nRead with the AJ Bell preset."),
                 qPrintable(r.out));

        SymbolCorrections corrections;
        corrections.by_key.insert("NAME:scottish mortgage investment trust plc", "SMT.L");
        corrections.by_key.insert("NAME:vanguard lifestrategy 80% equity fund a acc", "VNGA80.L");
        QString error;
        QVERIFY2(save_symbol_corrections(symbol_corrections_path(_home.paths().default_dir), corrections,
                                         &error),
                 qPrintable(error));
        r = tool({file, "--import", csv});
        QVERIFY2(r.status == 0, qPrintable(r.out));
        QVERIFY2(r.out.contains("Successfully imported 3 transaction(s).\nRead with the AJ Bell preset.\n"
                                "Imported 1 dividend(s).\nSkipped 4 row(s) that are not trades: "
                                "* BALANCE B/F 1, Faster Payment In 1, Gross interest 1, Shares Custody Charge 1."),
                 qPrintable(r.out));
        PortfolioManager store(file);
        QCOMPARE(store.get_all_tickers(), (QStringList{"SMT.L", "VNGA80.L"}));
        const PortfolioHolding *smt = store.get_holdings_by_ticker("SMT.L").first();
        QCOMPARE(smt->broker, QString("AJ Bell"));
        QCOMPARE(smt->name, QString("Scottish Mortgage Investment Trust PLC"));
        QCOMPARE(smt->transactions.first().amount, 861.95);
        QCOMPARE(smt->transactions.first().units, 100.0);
        QCOMPARE(smt->sales.first().units, 40.0);
        QCOMPARE(smt->sales.first().amount, 348.05);
        QCOMPARE(smt->dividends.first().amount, 1.80);
        QCOMPARE(store.get_holdings_by_ticker("VNGA80.L").first()->total_units(), 12.3456);
    }

    // An InvestEngine file names its funds by ISIN: one found through the service's
    // search, one the search does not know, which fails with its reason and exit 3.
    void isins_are_looked_up_and_a_row_without_a_symbol_fails()
    {
        const QString file = _home.path() + "/ie.json";
        const QString csv = _home.write("ie.csv", fixture("investengine.csv"));
        const Run r = tool({file, "--import", csv});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.startsWith("Row 2: No symbol found for 'IE00B4L5Y983': give one in the preview\n"),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains("Successfully imported 2 transaction(s).\nRead with the InvestEngine preset."),
                 qPrintable(r.out));
        QVERIFY(r.out.contains("1 error(s):\nRow 2: No symbol found for 'IE00B4L5Y983'"));
        PortfolioManager store(file);
        QCOMPARE(store.get_all_tickers(), QStringList{"VWRP.L"});
        QCOMPARE(store.get_holdings_by_ticker("VWRP.L").first()->total_units(), 3.1234 - 1);
    }
};

QTEST_GUILESS_MAIN(TestKelvoraPortfolioBroker)
#include "test_kelvora_portfolio_broker.moc"
