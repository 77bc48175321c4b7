/*
 * Runs FetchThread and CommonStartThread on real threads against a fake market client, a fixed
 * clock, a temporary cache folder and a memory cache, then checks what they emit, what they ask
 * the client for and what stays in either cache. Each test builds its own Fixture, adjusts the
 * fake where needed, runs a worker to its end and reads the Recorded that collected its signals.
 * Recording uses direct connections, so most tests need no event loop; the abandoned worker and
 * the queued signals do. The fake's call list tells a download from a cached answer, and restart()
 * tells the memory cache from the disk cache.
 */
#include <QDir>
#include <QPointer>
#include <QTest>

#include <cmath>
#include <limits>
#include <mutex>

#include "core/clock.h"
#include "fake_market_client.h"
#include "marketdata/fetch_workers.h"
#include "marketdata/price_cache.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {
// Stands for a day without a price. NaN is not equal even to itself, so the tests look for it with
// std::isnan.
const double NaN = std::numeric_limits<double>::quiet_NaN();
// The fixture's clock is pinned to this day, so which windows count as past or recent does not
// shift with the day the tests run.
const QDate TODAY(2025, 6, 10);  // on the UTC calendar

// Consecutive calendar days, weekends included: days(2 January, 4) gives the 2nd to the 5th. The
// number of days must match the number of prices handed to set_history beside it.
QVector<QDate> days(const QDate &first, int n)
{
    QVector<QDate> out;
    for (int i = 0; i < n; ++i)
        out.push_back(first.addDays(i));
    return out;
}

// Everything one worker emitted, recorded on the worker's thread.
struct Recorded
{
    // Held while a slot appends on the worker's thread. The tests read the lists without it, which
    // is sound only after wait() has returned: the end of the thread puts its writes before those
    // reads.
    std::mutex mutex;
    // Grows together with tickers and modes, one entry in each per finished signal, so the same
    // index in the three lists belongs to the same result.
    QList<PriceTable> tables;
    QList<QStringList> tickers;
    QStringList modes;
    QStringList failures;
    QStringList progress;
    QList<QDate> found;

    // Has to be called before start(); a signal sent earlier than the connection would be missed
    // and the counts would be wrong.
    void watch(FetchThread &w)
    {
        // The worker object belongs to the test's thread although it emits from its own. An
        // automatic connection would therefore queue the call to a thread that is blocked in
        // wait(), and nothing would be recorded; the direct one runs the lambda where the signal
        // is emitted.
        QObject::connect(&w, &FetchThread::finished, &w,
                         [this](const PriceTable &t, const QStringList &k, const QString &m) {
                             std::lock_guard<std::mutex> l(mutex);
                             tables.push_back(t);
                             tickers.push_back(k);
                             modes.push_back(m);
                         }, Qt::DirectConnection);
        QObject::connect(&w, &FetchThread::failed, &w, [this](const QString &m) {
            std::lock_guard<std::mutex> l(mutex);
            failures.push_back(m);
        }, Qt::DirectConnection);
        QObject::connect(&w, &FetchThread::progress, &w, [this](const QString &m) {
            std::lock_guard<std::mutex> l(mutex);
            progress.push_back(m);
        }, Qt::DirectConnection);
    }
    void watch(CommonStartThread &w)
    {
        QObject::connect(&w, &CommonStartThread::found, &w, [this](const QDate &d) {
            std::lock_guard<std::mutex> l(mutex);
            found.push_back(d);
        }, Qt::DirectConnection);
        QObject::connect(&w, &CommonStartThread::failed, &w, [this](const QString &m) {
            std::lock_guard<std::mutex> l(mutex);
            failures.push_back(m);
        }, Qt::DirectConnection);
    }
    // Counts outcomes only. Progress is left out because it may rightly be sent before a
    // cancellation, after which this must stay 0.
    int results() const { return tables.size() + failures.size() + found.size(); }
};

class Fixture
{
public:
    Fixture()
    {
        client = std::make_shared<test::FakeMarketClient>();
        clock = std::make_shared<FixedClock>(QDateTime(TODAY, QTime(23, 30)), TODAY);
        restart();
        // GC=F from 2 January 2024, SI=F from 4 January, ZERO starts at 0, GAP has no price on the 3rd
        client->set_history("GC=F", days(QDate(2024, 1, 2), 4), {2000, 2010, 1990, 2020});
        // Rows of a table joined with GC=F are 2 to 5 January, so SI=F has prices in rows 2 and 3
        // only and NaN in rows 0 and 1.
        client->set_history("SI=F", days(QDate(2024, 1, 4), 2), {23, 23.5});
        // A first price of 0 cannot serve as the divisor when prices are rebased to 100.
        client->set_history("ZERO", days(QDate(2024, 1, 2), 4), {0, 1, 2, 3});
        // Ends on the 4th, a day before the others, so in a joined table it lacks the last row as
        // well as the 3rd.
        client->set_history("GAP", days(QDate(2024, 1, 2), 3), {10, NaN, 12});
        // Covers 5 to 10 June, TODAY included.
        client->set_history("RECENT", days(TODAY.addDays(-5), 6), {1, 2, 3, 4, 5, 6});
    }

    // A new process: an empty memory cache, the same cache folder.
    void restart() { memory = std::make_shared<PriceMemoryCache>(); }

    // Client, clock and memory are shared pointers, so the test can inspect the same objects the
    // worker used. Call it after restart() to get the new, empty memory cache; a source made
    // earlier still holds the old one.
    PriceSource source() const { return PriceSource{client, home.paths().cache_dir, clock, memory}; }

    // Runs one worker to its end on its own thread.
    template <typename Worker>
    static void run(Worker &w, Recorded &rec)
    {
        rec.watch(w);
        w.start();
        // Once this returns the thread has ended and no slot can run any more, so rec may be read.
        // The limit keeps a stuck worker from hanging the whole run.
        QVERIFY(w.wait(30000));
    }

    void fetch(Recorded &rec, const QStringList &tickers, const QDate &start, const QDate &end,
               const QString &mode = "absolute")
    {
        // The worker can live on the stack because run() waits for its thread before the object
        // goes out of scope.
        FetchThread w(source(), tickers, start, end, mode);
        run(w, rec);
    }

    test::TempHome home;
    std::shared_ptr<test::FakeMarketClient> client;
    std::shared_ptr<FixedClock> clock;
    std::shared_ptr<PriceMemoryCache> memory;
};

// More than a year before TODAY, so this window is a past one that may go to disk, and wider than
// the January histories, so none of their prices is cut off.
const QDate JAN1(2024, 1, 1), JAN31(2024, 1, 31);
} // namespace

// Qt Test calls each private slot in turn; one ending in _data supplies the rows for the slot of
// the same name without that ending.
class TestFetchWorkers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An empty selection has to be turned down before the client is asked, hence the check that it
    // recorded no call.
    void fails_without_tickers()
    {
        Fixture f;
        Recorded rec;
        f.fetch(rec, {}, JAN1, JAN31);
        QCOMPARE(rec.failures, QStringList{"Please select at least one item."});
        QVERIFY(f.client->calls().isEmpty());
    }

    void downloads_once_then_answers_from_memory()
    {
        Fixture f;
        Recorded first, second;
        f.fetch(first, {"GC=F", "SI=F"}, JAN1, JAN31);
        // Progress announces a download, so an empty progress list in later runs is a second sign,
        // beside the call count, that a cache answered.
        QCOMPARE(first.progress, QStringList{"Fetching 2 ticker(s)..."});
        // Both tickers travel in one request.
        QCOMPARE(f.client->calls().size(), 1);
        const auto call = f.client->calls().front();
        QCOMPARE(call.symbols, (QStringList{"GC=F", "SI=F"}));
        QCOMPARE(call.window.start, JAN1);
        QCOMPARE(call.window.end, JAN31);

        f.fetch(second, {"GC=F", "SI=F"}, JAN1, JAN31);
        QVERIFY(second.progress.isEmpty());
        QCOMPARE(f.client->calls().size(), 1);
        QCOMPARE(second.tables.size(), 1);
        QCOMPARE(second.tickers.front(), (QStringList{"GC=F", "SI=F"}));
        QCOMPARE(second.modes.front(), QStringLiteral("absolute"));
        const PriceTable &t = second.tables.front();
        QCOMPARE(t.column_names(), (QStringList{"GC=F", "SI=F"}));
        QCOMPARE(t.column(0), (QVector<double>{2000, 2010, 1990, 2020}));
        // Row 0 is 2 January, before the first SI=F price; the gap has to survive the trip through
        // the memory cache.
        QVERIFY(std::isnan(t.value(0, 1)));
        // absolute mode hands out the cached table itself, not a copy of its prices
        const SharedPriceTable cached = f.memory->lookup({{"GC=F", "SI=F"}, "2024-01-01", "2024-01-31"});
        QVERIFY(cached);
        // Equal addresses prove shared storage. QVector shares its buffer between copies until one
        // of them is written to, so any change to the prices on the absolute path would detach
        // them and fail here.
        QCOMPARE(t.column(0).constData(), cached->column(0).constData());

        // another order is another request
        Recorded reversed;
        f.fetch(reversed, {"SI=F", "GC=F"}, JAN1, JAN31);
        QCOMPARE(f.client->calls().size(), 2);
    }

    void past_windows_come_from_disk_after_a_restart()
    {
        Fixture f;
        Recorded first, again;
        f.fetch(first, {"GC=F"}, JAN1, JAN31);
        QCOMPARE(QDir(f.home.paths().cache_dir).entryList(QDir::Files),
                 QStringList{"close__GC=F__2024-01-01__2024-01-31.parquet"});
        f.restart();
        // The file was written by an absolute request and now answers a relative one: the mode is
        // not part of the key, and files hold the prices before rebasing.
        f.fetch(again, {"GC=F"}, JAN1, JAN31, "relative");
        QCOMPARE(f.client->calls().size(), 1);
        QVERIFY(again.progress.isEmpty());
        // 2000 / 2000 * 100, the first GC=F price rebased on itself.
        QCOMPARE(again.tables.front().column(0).front(), 100.0);
        // a table found on disk is not put into memory
        QVERIFY(!f.memory->lookup({{"GC=F"}, "2024-01-01", "2024-01-31"}));
    }

    void recent_windows_are_downloaded_again_after_a_restart()
    {
        Fixture f;
        // With the end below the window is 5 to 8 June. It closes two days before TODAY and still
        // counts as recent, so no file may appear for it.
        const QDate start = TODAY.addDays(-5);
        Recorded first, same_run, after_restart;
        f.fetch(first, {"RECENT"}, start, TODAY.addDays(-2));
        QCOMPARE(first.tables.size(), 1);
        QVERIFY(QDir(f.home.paths().cache_dir).entryList(QDir::Files).isEmpty());
        f.fetch(same_run, {"RECENT"}, start, TODAY.addDays(-2));  // memory serves recent windows too
        QCOMPARE(f.client->calls().size(), 1);
        f.restart();
        f.fetch(after_restart, {"RECENT"}, start, TODAY.addDays(-2));
        // With memory emptied and no file written, only a download can answer.
        QCOMPARE(f.client->calls().size(), 2);
        QCOMPARE(after_restart.progress.size(), 1);
    }

    void offline_a_past_window_plots_from_disk_and_one_ending_today_says_offline()
    {
        Fixture f;
        Recorded first;
        f.fetch(first, {"GC=F"}, JAN1, JAN31);
        f.restart();
        // Set after the first fetch has written its file. From here on a request that reaches the
        // client fails, so the past window can succeed only from disk.
        f.client->fail_offline("GC=F: network error: Could not resolve host");
        Recorded past, today, generic;
        f.fetch(past, {"GC=F"}, JAN1, JAN31);
        QCOMPARE(past.tables.size(), 1);
        // This window was never fetched and memory is empty, so the worker has to go to the
        // client.
        f.fetch(today, {"RECENT"}, TODAY.addDays(-5), TODAY);
        QCOMPARE(today.failures.size(), 1);
        QVERIFY2(today.failures.front().startsWith("Offline: "), qPrintable(today.failures.front()));
        QVERIFY(!today.failures.front().contains('\n'));
        // A failure that is not about reaching the service keeps its own text.
        f.client->fail_with("RECENT: the service answered HTTP 500");
        // The same window again: the failed run left nothing behind in a cache, so the client is
        // asked once more and its new error comes through.
        f.fetch(generic, {"RECENT"}, TODAY.addDays(-5), TODAY);
        QCOMPARE(generic.failures, QStringList{"Failed to fetch/prepare data: RECENT: the service answered HTTP 500"});
    }

    void rebases_each_ticker_at_its_own_first_price()
    {
        Fixture f;
        Recorded rec;
        f.fetch(rec, {"GC=F", "SI=F", "ZERO", "GAP"}, JAN1, JAN31, "relative");
        QCOMPARE(rec.failures, QStringList{});
        const PriceTable &t = rec.tables.front();
        // The columns keep the order of the request, with ZERO taken out.
        QCOMPARE(t.column_names(), (QStringList{"GC=F", "SI=F", "GAP"}));  // ZERO starts at 0
        // The rows are the union of the tickers' dates: SI=F lacks the first two and GAP lacks the
        // last, yet all four stay.
        QCOMPARE(t.dates(), days(QDate(2024, 1, 2), 4));
        QCOMPARE(t.column(0).at(1), 2010.0 / 2000.0 * 100.0);
        QVERIFY(std::isnan(t.value(0, 1)) && std::isnan(t.value(1, 1)));  // nothing filled in
        QCOMPARE(t.value(2, 1), 100.0);  // SI=F starts on the 4th
        // About 102.17, measured from the 23 of 4 January and not from the first row of the table.
        QCOMPARE(t.value(3, 1), 23.5 / 23.0 * 100.0);
        QCOMPARE(t.value(0, 2), 100.0);
        QVERIFY(std::isnan(t.value(1, 2)));
        // The signal carries the tickers as requested, ZERO included, so a receiver can tell which
        // one was left out of the columns.
        QCOMPARE(rec.tickers.front(), (QStringList{"GC=F", "SI=F", "ZERO", "GAP"}));
        QCOMPARE(rec.modes.front(), QStringLiteral("relative"));
    }

    // Each row stops at a different step: rebasing drops the only column, the client returns
    // nothing, or columns arrive without a single price. keep_empty decides between the last two,
    // since histories of NaN alone are used in both.
    void fails_with_the_texts_of_each_end_data()
    {
        QTest::addColumn<QStringList>("tickers");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("keep_empty");
        QTest::addColumn<QString>("failure");
        QTest::newRow("only a zero start, relative") << QStringList{"ZERO"} << "relative" << false
                                                     << "Selected items have no data in the chosen date range.";
        QTest::newRow("nothing from the service") << QStringList{"NONE"} << "absolute" << false
                                                  << "No data returned. Try a different date range or symbols.";
        QTest::newRow("columns without prices") << QStringList{"NONE", "ALSO"} << "absolute" << true
                                                << "No closing prices available for the chosen period.";
    }
    void fails_with_the_texts_of_each_end()
    {
        QFETCH(QStringList, tickers);
        QFETCH(QString, mode);
        QFETCH(bool, keep_empty);
        QFETCH(QString, failure);
        Fixture f;
        f.client->set_history("NONE", days(QDate(2024, 1, 2), 2), {NaN, NaN});
        f.client->set_history("ALSO", days(QDate(2024, 1, 3), 2), {NaN, NaN});
        f.client->keep_empty_columns(keep_empty);
        Recorded rec;
        f.fetch(rec, tickers, JAN1, JAN31, mode);
        QCOMPARE(rec.failures, QStringList{failure});
        QVERIFY(rec.tables.isEmpty());
    }

    void leaves_out_a_ticker_without_prices_in_absolute_mode()
    {
        Fixture f;
        f.client->set_history("NONE", days(QDate(2024, 1, 2), 2), {NaN, NaN});
        f.client->keep_empty_columns(true);
        Recorded rec;
        f.fetch(rec, {"NONE", "GC=F"}, JAN1, JAN31);
        QCOMPARE(rec.tables.front().column_names(), QStringList{"GC=F"});
        // As in relative mode, the ticker without a column is still named in the request's list.
        QCOMPARE(rec.tickers.front(), (QStringList{"NONE", "GC=F"}));
    }

    void reports_client_and_cache_failures_in_the_guard()
    {
        Fixture f;
        f.client->fail_with("GC=F: connection refused");
        Recorded rec;
        f.fetch(rec, {"GC=F"}, JAN1, JAN31);
        QCOMPARE(rec.failures, QStringList{"Failed to fetch/prepare data: GC=F: connection refused"});

        // a cache folder that cannot be written fails the request, which then succeeds from memory
        f.client->fail_with({});
        // Shares the client and memory of the fixture but points to a folder whose parent does not
        // exist, so the write fails while all else works.
        const PriceSource broken{f.client, f.home.path() + "/missing/cache", f.clock, f.memory};
        Recorded write_failed, from_memory;
        {
            FetchThread w(broken, {"GC=F"}, JAN1, JAN31, "absolute");
            Fixture::run(w, write_failed);
        }
        QCOMPARE(write_failed.failures.size(), 1);
        QVERIFY(write_failed.failures.front().startsWith("Failed to fetch/prepare data: cannot write the cache file"));
        {
            FetchThread w(broken, {"GC=F"}, JAN1, JAN31, "absolute");
            Fixture::run(w, from_memory);
        }
        QCOMPARE(from_memory.tables.size(), 1);
        // One call for the refused connection and one for the download whose write failed. The
        // third run adds none, which shows that the table goes into memory before the file is
        // written.
        QCOMPARE(f.client->calls().size(), 2);
    }

    // Both rows matter: a cancelled worker must keep quiet about a late table and about a late
    // error alike.
    void cancelled_during_the_download_emits_and_caches_nothing_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("download succeeds") << QString();
        QTest::newRow("download fails") << "GC=F: connection reset";
    }
    void cancelled_during_the_download_emits_and_caches_nothing()
    {
        QFETCH(QString, error);
        Fixture f;
        // The gate holds the client inside the download. The order is needed: closed before
        // start(), waited for before cancel(), released after it. A cancel sent before the block
        // could stop the worker ahead of its download and leave progress empty.
        f.client->close_gate();
        f.client->fail_with(error);
        Recorded rec;
        FetchThread w(f.source(), {"GC=F"}, JAN1, JAN31, "absolute");
        rec.watch(w);
        w.start();
        QVERIFY(f.client->wait_until_blocked());
        w.cancel();
        f.client->release();
        QVERIFY(w.wait(30000));
        QCOMPARE(rec.results(), 0);
        QCOMPARE(rec.progress.size(), 1);  // sent before the cancellation
        QVERIFY(!f.memory->lookup({{"GC=F"}, "2024-01-01", "2024-01-31"}));
        // Hidden entries are listed too, so a dot-file left by a write that was broken off would
        // also show.
        QVERIFY(QDir(f.home.paths().cache_dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void an_abandoned_worker_ends_and_deletes_itself()
    {
        // As the main window leaves a worker on close: cancelled, disconnected, no parent,
        // deleted on the thread's end-of-run notification.
        Fixture f;
        f.client->close_gate();
        // On the heap and without a parent, since nothing but the deleteLater below frees it.
        auto *w = new FetchThread(f.source(), {"GC=F"}, JAN1, JAN31, "absolute");
        QObject receiver;
        int results = 0;
        QObject::connect(w, &FetchThread::finished, &receiver, [&results] { ++results; });
        QObject::connect(w, &FetchThread::failed, &receiver, [&results] { ++results; });
        // The plain end-of-thread signal of QThread, not the result signal of the same name in
        // FetchThread, which a cancelled worker does not send.
        QObject::connect(w, &QThread::finished, w, &QObject::deleteLater);
        QPointer<FetchThread> alive(w);
        w->start();
        QVERIFY(f.client->wait_until_blocked());
        w->cancel();
        // Cuts only the connections to receiver. Disconnecting everything would also remove the
        // deleteLater connection, and the worker would never go away.
        QObject::disconnect(w, nullptr, &receiver, nullptr);
        f.client->release();
        // The deletion is an event for the test's thread, so the wait has to run the event loop; a
        // plain wait() would leave alive set.
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 30000);
        QCOMPARE(results, 0);
    }

    // GC=F starts on 2 January and SI=F on the 4th, so the 4th is the first day both have. Tickers
    // with an empty or unknown history have no first date and are passed over instead of failing
    // the request.
    void common_start_is_the_latest_first_date()
    {
        Fixture f;
        f.client->set_history("EMPTY", {}, {});
        Recorded rec;
        CommonStartThread w(f.client, {"GC=F", "SI=F", "EMPTY", "UNKNOWN"});
        Fixture::run(w, rec);
        QCOMPARE(rec.found, QList<QDate>{QDate(2024, 1, 4)});
        QCOMPARE(f.client->calls().front().window.period, QStringLiteral("max"));
        QCOMPARE(f.client->calls().front().symbols, (QStringList{"GC=F", "SI=F", "EMPTY", "UNKNOWN"}));
    }

    // UNKNOWN yields no history at all, while NONE yields days without a price, and the texts
    // differ. A client error is passed on bare, without the prefix that FetchThread puts before
    // it.
    void common_start_failures_data()
    {
        QTest::addColumn<QStringList>("tickers");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no tickers") << QStringList{} << "" << "No tickers selected.";
        QTest::newRow("no history") << QStringList{"UNKNOWN"} << "" << "No history returned.";
        QTest::newRow("no valid prices") << QStringList{"NONE"} << "" << "No valid start dates for the selection.";
        QTest::newRow("client failure alone") << QStringList{"GC=F"} << "GC=F: HTTP 500" << "GC=F: HTTP 500";
    }
    void common_start_failures()
    {
        QFETCH(QStringList, tickers);
        QFETCH(QString, error);
        QFETCH(QString, failure);
        Fixture f;
        f.client->set_history("NONE", days(QDate(2024, 1, 2), 2), {NaN, NaN});
        f.client->keep_empty_columns(true);
        f.client->fail_with(error);
        Recorded rec;
        CommonStartThread w(f.client, tickers);
        Fixture::run(w, rec);
        QCOMPARE(rec.failures, QStringList{failure});
        QVERIFY(rec.found.isEmpty());
    }

    void results_cross_threads_by_queued_signals()
    {
        Fixture f;
        FetchThread w(f.source(), {"GC=F"}, JAN1, JAN31, "relative");
        QObject receiver;
        PriceTable got;
        // No connection type is given: receiver belongs to the test's thread, so the signal is
        // queued and its arguments are copied across, which needs them known to Qt's type system.
        QObject::connect(&w, &FetchThread::finished, &receiver,
                         [&got](const PriceTable &t, const QStringList &, const QString &) { got = t; });
        bool ended = false;
        QObject::connect(&w, &QThread::finished, &receiver, [&ended] { ended = true; });
        w.start();
        // Both signals leave the worker's thread for the same receiver and are delivered in the
        // order they were posted, so once ended is true the table has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QCOMPARE(got.row_count(), 4);
    }
};

// Runs without a display, but still with an application object for the tests that need an event
// loop.
QTEST_GUILESS_MAIN(TestFetchWorkers)
#include "test_fetch_workers.moc"
