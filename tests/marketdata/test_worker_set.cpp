// The workers a window keeps: remembered while they run and forgotten once they have
// gone, and let go of without waiting: a price worker is told to stop, every worker is
// cut off from the window, and whatever it reports afterwards reaches nobody.

#include <QtTest>

#include "core/clock.h"
#include "marketdata/fetch_workers.h"
#include "marketdata/worker_set.h"
#include "support/blocking_client.h"

using namespace kelvora;

class TestWorkerSet : public QObject
{
    Q_OBJECT

    static FetchThread *price_worker(const std::shared_ptr<test::BlockingClient> &client,
                                     const QString &cache_dir)
    {
        PriceSource source{client, cache_dir, std::make_shared<FixedClock>(
                                                  QDateTime(QDate(2024, 6, 3), QTime(10, 0)))};
        auto *worker = new FetchThread(source, {"AAA"}, QDate(2023, 6, 1), QDate(2024, 6, 1),
                                       QStringLiteral("relative"));
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        return worker;
    }

private Q_SLOTS:
    void abandoned_workers_run_to_their_end_and_report_to_nobody()
    {
        QTemporaryDir cache;
        auto client = std::make_shared<test::BlockingClient>();
        QObject window;
        WorkerSet workers;
        QVERIFY(!workers.any_running());
        workers.track(nullptr);  // ignored
        QVERIFY(!workers.any_running());

        QPointer<FetchThread> fetch = price_worker(client, cache.path());
        QPointer<CommonStartThread> search = new CommonStartThread(client, {"AAA", "BBB"});
        connect(search.data(), &QThread::finished, search.data(), &QObject::deleteLater);
        int reports = 0;
        connect(fetch.data(), &FetchThread::failed, &window, [&reports] { ++reports; });
        connect(search.data(), &CommonStartThread::failed, &window, [&reports] { ++reports; });
        workers.track(fetch);
        workers.track(search);
        workers.track(search);  // once only
        fetch->start();
        search->start();
        QTRY_COMPARE(client->calls(), 2);
        QVERIFY(workers.any_running());

        workers.abandon_all(&window);
        QVERIFY(fetch->is_cancelled());
        QVERIFY(fetch->isRunning() && search->isRunning());  // not waited for
        QVERIFY(workers.any_running());

        client->release();
        QTRY_VERIFY(!fetch && !search);  // each deleted itself at its end
        QCOMPARE(reports, 0);            // the search's "No history returned." reached nobody
        QVERIFY(!workers.any_running());
    }

    // A worker left alone reports to the window as usual, and once it has gone the set
    // no longer counts it.
    void a_worker_not_abandoned_still_reports()
    {
        auto client = std::make_shared<test::BlockingClient>();
        QObject window;
        WorkerSet workers;
        QPointer<CommonStartThread> search = new CommonStartThread(client, {"AAA"});
        connect(search.data(), &QThread::finished, search.data(), &QObject::deleteLater);
        QStringList reports;
        connect(search.data(), &CommonStartThread::failed, &window,
                [&reports](const QString &message) { reports << message; });
        workers.track(search);
        search->start();
        QTRY_COMPARE(client->calls(), 1);
        QVERIFY(workers.any_running());
        client->release();
        QTRY_VERIFY(!search);
        QCOMPARE(reports, QStringList{"No history returned."});
        QVERIFY(!workers.any_running());
        workers.track(nullptr);  // forgets the gone worker
        QVERIFY(!workers.any_running());
    }
};

QTEST_GUILESS_MAIN(TestWorkerSet)
#include "test_worker_set.moc"
