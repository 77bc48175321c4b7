// kelvora-portfolio's file actions run as a process: import with look-ups from the
// loopback fake service, export, backup and restore.
#include <QDir>
#include <QFile>
#include <QTest>

#include "support/tool_run.h"
#include "fake_market_server.h"
#include "portfolio/portfolio_manager.h"
#include "support/temp_home.h"

using namespace kelvora;

class TestKelvoraPortfolioTransfer : public QObject
{
    Q_OBJECT

    FakeMarketServer _fake;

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
    void initTestCase() { QVERIFY(_fake.start()); }
    void cleanupTestCase() { _fake.stop(); }

    void import_export_backup_and_restore()
    {
        test::TempHome home;
        const QString file = home.path() + "/p.json";
        const QString csv = home.write("in.csv", "Ticker,Date,Amount,Fees,Broker\n"
                                                 "SGLN.L,2024-01-05,1010,10,AJ Bell\n"
                                                 "SGLN.L,08/01/2024,510,10,AJ Bell\n"
                                                 "BAD,2024-02-30,1,,\n");
        Run r = tool({file, "--import", csv});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Import Complete\nSuccessfully imported 2 transaction(s).\n"
                                "Auto-fetched prices for 2 transaction(s).\n\n1 error(s):\n"
                                "Row 3: Invalid date format '2024-02-30'"),
                 qPrintable(r.out));
        {
            PortfolioManager store(file);
            QCOMPARE(store.holding_count(), 1);
            for (const PortfolioTransaction &t : store.holdings.at(0).transactions)
                QVERIFY(t.units > 0 && t.price_at_purchase > 0);
        }

        const QString exported = home.path() + "/out.csv";
        r = tool({file, "--export", exported});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.startsWith("Exported\nPortfolio exported to:\n" + exported));
        QVERIFY(QFile::exists(exported));
        // an exported file is not an import file
        r = tool({file, "--import", exported});
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.startsWith("Invalid CSV\nMissing required columns: Date, Amount"));

        const QString backup = home.path() + "/b.json";
        r = tool({file, "--backup", backup});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains("Holdings: 1"));

        const QString other = home.path() + "/q.json";
        r = tool({other, "--restore", backup});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains("Confirm Restore\n"));
        QVERIFY(r.out.contains("Holdings restored: 1"));
        QCOMPARE(PortfolioManager(other).holdings, PortfolioManager(file).holdings);

        r = tool({other, "--restore", csv});
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.startsWith("Restore Failed\n"));
    }
};

QTEST_GUILESS_MAIN(TestKelvoraPortfolioTransfer)
#include "test_kelvora_portfolio_transfer.moc"
