// kelvora-portfolio's file actions run as a process: import with look-ups from the
// loopback fake service, export, backup and restore.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <csignal>

#include "support/tool_run.h"
#include "fake_market_server.h"
#include "portfolio/model/portfolio_manager.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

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
        QCOMPARE(r.status, 3);  // a row failed: the good rows are in, and the status says so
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

    // An import whose file cannot be written (a full disk: a file-size limit of one
    // block, SIGXFSZ ignored) says so and exits 3, never "Successfully imported", and
    // leaves the file as it was.
    void an_import_that_cannot_be_saved_exits_3()
    {
        test::TempHome home;
        const QString file = home.path() + "/p.json";
        {
            PortfolioManager seed(file);
            QVERIFY(seed.add_holding("BASE", "Base", "B", "ISA", "2024-01-02", 10, 0, QString(3000, 'n')));
        }
        const QByteArray before = read_bytes(file);
        const QString csv = home.write("in.csv", "Ticker,Date,Amount,Fees,Units,Price\n"
                                                 "SGLN.L,2024-01-05,20,0,4,5\n");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KELVORA_MARKET_DATA_URL", _fake.base_url());
        environment.insert("no_proxy", "127.0.0.1,localhost");
        child.setProcessEnvironment(environment);
        child.start("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                QStringLiteral(KELVORA_PORTFOLIO_TOOL), file, "--import", csv});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        QCOMPARE(child.exitCode(), 3);
        QVERIFY2(out.contains("Save Failed\nNothing was imported: the portfolio file could not be "
                              "written.\n\n" + file + ": File too large"),
                 qPrintable(out));
        QVERIFY2(!out.contains("Successfully imported"), qPrintable(out));
        QCOMPARE(read_bytes(file), before);
        QCOMPARE(PortfolioManager(file).holding_count(), 1);
    }

    // An import is one step: killed at any moment, the file holds all of its rows or
    // none of them, and never a row without the units the file gave.
    void an_import_killed_at_any_moment_keeps_all_its_rows_or_none()
    {
        test::TempHome home;
        const QString file = home.path() + "/p.json";
        constexpr int ROWS = 3000;
        QByteArray csv = "Ticker,Date,Amount,Fees,Units,Price\n";
        for (int i = 0; i < ROWS; ++i)
            csv += "T" + QByteArray::number(i % 40) + ".L,2024-01-05,20,0,4,5\n";
        const QString csv_path = home.write("in.csv", csv);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KELVORA_MARKET_DATA_URL", _fake.base_url());
        environment.insert("no_proxy", "127.0.0.1,localhost");
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator random(seed);
        int whole = 0;
        int none = 0;
        for (int round = 0; round < 30; ++round) {
            QFile::remove(file);
            {
                PortfolioManager base(file);
                QVERIFY(base.add_holding("BASE", "Base", "B", "ISA", "2024-01-02", 10, 0, {}, 2, 5));
            }
            QProcess child;
            child.setProcessEnvironment(environment);
            child.start(QStringLiteral(KELVORA_PORTFOLIO_TOOL), {file, "--import", csv_path});
            QVERIFY(child.waitForStarted());
            QThread::usleep(random.bounded(150000));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(20000));
            PortfolioManager after(file);
            QVERIFY(after.load_error().isEmpty());
            int purchases = 0;
            for (const PortfolioHolding &h : after.holdings) {
                for (const PortfolioTransaction &t : h.transactions) {
                    ++purchases;
                    if (h.ticker != QLatin1String("BASE")) {
                        QCOMPARE(t.units, 4.0);
                        QCOMPARE(t.price_at_purchase, 5.0);
                    }
                }
            }
            QVERIFY2(purchases == 1 || purchases == 1 + ROWS,
                     qPrintable(QStringLiteral("round %1: %2 purchases").arg(round).arg(purchases)));
            ++(purchases == 1 ? none : whole);
        }
        qInfo("%d kills before the import's write, %d after", none, whole);
    }
};

QTEST_GUILESS_MAIN(TestKelvoraPortfolioTransfer)
#include "test_kelvora_portfolio_transfer.moc"
