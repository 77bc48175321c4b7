#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <csignal>

#include "portfolio/model/portfolio_file.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio_versions.h"
#include "support/temp_home.h"

using namespace kelvora;

// A process saving the portfolio in a loop is killed at random moments; after every
// kill the file must read and be exactly one of the versions written.
class TestPortfolioKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killed_while_saving_leaves_a_whole_version()
    {
        const test::TempHome home;
        const QString path = home.paths().portfolio_file;
        {
            PortfolioManager first(path);
            test::fill_version(first.holdings, first.currency, 0);
            QVERIFY(first.save());
        }
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator random(seed);

        constexpr int ROUNDS = 250;
        int last = 0;
        int advanced = 0;
        for (int round = 1; round <= ROUNDS; ++round) {
            const int start = round * 1000000;
            QProcess child;
            child.start(QStringLiteral(KELVORA_SAVE_LOOP), {path, QString::number(start)});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(20000));
            QThread::usleep(random.bounded(25000));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(20000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            // its own load of the previous version worked
            QCOMPARE(child.readAllStandardOutput(), QByteArray("ready\n"));

            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            PortfolioDocument doc;
            try {
                doc = read_portfolio(bytes);
            } catch (const std::exception &e) {
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(e.what())));
            }
            QVERIFY(!doc.holdings.isEmpty());
            const int k = doc.holdings.at(0).notes.toInt();
            QVERIFY2(k == last || (k >= start && k < start + 1000000),
                     qPrintable(QStringLiteral("round %1: version %2").arg(round).arg(k)));
            HoldingMap expected;
            QString currency;
            test::fill_version(expected, currency, k);
            QCOMPARE(bytes, write_portfolio(expected, currency));
            if (k != last)
                ++advanced;
            last = k;
        }
        qInfo("%d of %d kills came after at least one completed save", advanced, ROUNDS);
        QVERIFY(advanced > 0);
    }
};

QTEST_GUILESS_MAIN(TestPortfolioKill)
#include "test_portfolio_kill.moc"
