// The kept latest prices: read back as written, nothing from a damaged file, and a
// whole version after a kill in the middle of a save.

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <csignal>
#include <limits>

#include "portfolio/model/kept_prices.h"
#include "support/temp_home.h"

using namespace kelvora;

class TestKeptPrices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kept_prices_read_back_as_written()
    {
        const test::TempHome home;
        const QString path = KeptPrices::file_in(home.paths().cache_dir);
        KeptPrices kept;
        kept.prices.insert("AAPL", {QDate(2026, 12, 18), 160.25, "GBP"});
        kept.prices.insert("VOD.L", {QDate(2026, 12, 17), 0.7123, "GBP"});
        kept.prices.insert("SAP.DE", {QDate(2026, 12, 18), 190.0, "EUR"});
        QVERIFY(kept.save(path));
        const KeptPrices back = KeptPrices::load(path);
        QCOMPARE(back.prices, kept.prices);
        QCOMPARE(back.prices_in("GBP").keys(), (QStringList{"AAPL", "VOD.L"}));
        QCOMPARE(back.newest_date("GBP"), QDate(2026, 12, 18));
        QVERIFY(!back.newest_date("USD").isValid());
    }

    void a_damaged_file_keeps_nothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("kept");
        QTest::newRow("not JSON") << QByteArray("{\"prices\": {") << 0;
        QTest::newRow("wrong shape") << QByteArray("[1, 2]") << 0;
        QTest::newRow("one bad entry among good")
            << QByteArray(R"({"prices": {"A": {"date": "2026-12-18", "price": 5, "currency": "GBP"},
                                         "B": {"date": "yesterday", "price": 5, "currency": "GBP"},
                                         "C": {"date": "2026-12-18", "price": -1, "currency": "GBP"},
                                         "D": {"date": "2026-12-18", "price": "5", "currency": "GBP"}}})")
            << 1;
    }
    void a_damaged_file_keeps_nothing()
    {
        QFETCH(QByteArray, contents);
        const test::TempHome home;
        const QString path = KeptPrices::file_in(home.paths().cache_dir);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
        f.close();
        QTEST(int(KeptPrices::load(path).prices.size()), "kept");
        QVERIFY(KeptPrices::load(path + ".missing").prices.isEmpty());
    }

    void killed_while_saving_leaves_a_whole_version()
    {
        const test::TempHome home;
        const QString path = KeptPrices::file_in(home.paths().cache_dir);
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);
        QRandomGenerator random(seed);
        int whole = 0;
        for (int round = 1; round <= 60; ++round) {
            QProcess child;
            child.start(QStringLiteral(KELVORA_KEPT_PRICES_LOOP), {path, QString::number(round * 1000000)});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(20000));
            QThread::usleep(random.bounded(20000));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(20000));
            if (!QFile::exists(path))
                continue;  // killed before the first save ended
            const KeptPrices kept = KeptPrices::load(path);
            QCOMPARE(kept.prices.size(), 200);
            const double version = kept.prices.first().price;
            for (const KeptPrice &p : kept.prices)
                QCOMPARE(p.price, version);
            ++whole;
        }
        QVERIFY(whole > 0);
    }
};

QTEST_GUILESS_MAIN(TestKeptPrices)
#include "test_kept_prices.moc"
