// The store's batch journal: each change of a batch on disk at once, recovered by
// the next load when the batch never ended, never applied to other contents.
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>
#include <sys/stat.h>

#include "portfolio/model/kept_prices.h"
#include "portfolio/model/portfolio_file.h"
#include "portfolio/model/portfolio_journal.h"
#include "portfolio/model/portfolio_manager.h"
#include "stdout_capture.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int mode_of(const QString &file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestPortfolioJournal : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    QString path;
    QString journal;

    // A store in a batch after one change of every kind, never ended (as if the
    // program had stopped there).
    std::unique_ptr<PortfolioManager> interrupted_batch()
    {
        auto store = std::make_unique<PortfolioManager>(path);
        PortfolioHolding &kept = *store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 100, 1);
        const QString gone = store->add_holding("GONE", "Gone", "B", "ISA", "2024-01-02", 1, 0)->id;
        const QString kept_id = kept.id;
        store->currency = "EUR";
        if (!store->begin_batch())
            qFatal("no journal");
        store->add_holding("BBB", "Beta", "B", "GIA", "2024-02-02", 200, 2);
        const PortfolioTransaction *t = store->add_transaction(kept_id, "2024-03-03", 50, 0);
        store->update_transaction(kept_id, t->id, "2024-03-04", 60, 1, 2.5, 23.6);
        store->add_dividend(kept_id, "2024-04-01", 3);
        // a sale recorded, corrected, and a second one recorded and removed
        const QString sold = store->add_sale(kept_id, "2024-05-01", 1.5, 40, 0.5, "part")->id;
        if (!store->update_sale(kept_id, sold, "2024-05-02", 2, 45, 0.5, "part"))
            qFatal("sale refused");
        store->delete_sale(kept_id, store->add_sale(kept_id, "2024-05-03", 0.25, 5, 0)->id);
        store->delete_holding(gone);
        // a purchase changed in place, as the import's look-ups change them
        PortfolioTransaction &first = store->holdings.find(kept_id)->transactions[0];
        first.units = 7.5;
        first.price_at_purchase = 13.2;
        store->save_purchases({{kept_id, first.id}});
        return store;
    }

private slots:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        path = home->paths().portfolio_file;
        journal = PortfolioJournal::path_for(path);
    }

    void an_unfinished_batch_is_recovered_by_the_next_load()
    {
        const auto store = interrupted_batch();
        QVERIFY(store->in_batch());
        QVERIFY(QFile::exists(journal));
        // the file itself still holds the state the batch began from
        QCOMPARE(read_portfolio(read_file(path)).holdings.size(), 2);

        test::StdoutCapture out;
        PortfolioManager reread(path);
        QVERIFY(out.text().contains("Portfolio changes recovered from " + journal + ": 10"));
        QCOMPARE(reread.holdings, store->holdings);
        QCOMPARE(reread.holdings.find(store->holdings.at(0).id)->sales.size(), 1);
        QCOMPARE(reread.currency, QStringLiteral("EUR"));

        // its first save writes it all and spends the journal
        QVERIFY(reread.save());
        QVERIFY(!QFile::exists(journal));
        QCOMPARE(read_portfolio(read_file(path)).holdings, store->holdings);
    }

    // The portfolio, its journal and the kept prices are financial records: the
    // owner's alone under the usual umask 022, also when the old file was 0644.
    void the_records_are_owner_only()
    {
        const mode_t old_mask = ::umask(022);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"holdings": [], "currency": "GBP"})");
        }
        QCOMPARE(mode_of(path), 0644);
        PortfolioManager store(path);
        store.add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 100, 1);
        const int file_mode = mode_of(path);
        const bool batch = store.begin_batch();
        store.add_holding("BBB", "Beta", "B", "GIA", "2024-02-02", 200, 2);
        const int journal_mode = mode_of(journal);
        KeptPrices kept;
        kept.prices.insert("AAA", KeptPrice{QDate(2024, 3, 1), 1.5, "GBP"});
        const QString kept_path = KeptPrices::file_in(home->paths().cache_dir);
        const bool kept_saved = kept.save(kept_path);
        ::umask(old_mask);
        QCOMPARE(file_mode, 0600);
        QVERIFY(batch);
        QCOMPARE(journal_mode, 0600);
        QVERIFY(kept_saved);
        QCOMPARE(mode_of(kept_path), 0600);
        QVERIFY(store.end_batch());
        QCOMPARE(mode_of(path), 0600);
    }

    void ending_the_batch_writes_the_file_and_removes_the_journal()
    {
        const auto store = interrupted_batch();
        QVERIFY(store->end_batch());
        QVERIFY(!store->in_batch());
        QVERIFY(!QFile::exists(journal));
        QCOMPARE(read_portfolio(read_file(path)).holdings, store->holdings);
        // after the batch every change rewrites the file again
        store->add_holding("CCC", "Gamma", "B", "GIA", "2024-02-02", 1, 0);
        QCOMPARE(read_portfolio(read_file(path)).holdings, store->holdings);
    }

    void a_journal_of_other_contents_is_never_applied()
    {
        const auto store = interrupted_batch();
        const QByteArray spent = read_file(journal);
        store->end_batch();
        // a journal left behind (say the removal failed) against the old file
        QFile f(journal);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(spent);
        f.close();
        PortfolioManager reread(path);
        QCOMPARE(reread.holdings, store->holdings);
    }

    void a_torn_last_entry_ends_the_replay()
    {
        const auto store = interrupted_batch();
        QFile f(journal);
        QVERIFY(f.open(QIODevice::Append));
        f.write("400\n{\"op\": \"removed\", \"hold");  // the program stopped inside a write
        f.close();
        test::StdoutCapture out;
        PortfolioManager reread(path);
        QCOMPARE(reread.holdings, store->holdings);
        QVERIFY2(out.text().contains("Portfolio changes in " + journal
                                     + " that could not be read were dropped: 1\n"),
                 qPrintable(out.text()));
    }

    void entries_left_out_after_an_unreadable_one_are_counted_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("recovered");
        QTest::addColumn<int>("dropped");
        const QByteArray removed = "{\"op\": \"removed\", \"holding_id\": \"nothere\"}";
        const QByteArray good = QByteArray::number(removed.size()) + "\n" + removed + "\n";
        QTest::newRow("not JSON, then two whole")
            << "5\n{nope\n" + good + good << 10 << 3;
        QTest::newRow("an unknown kind, then one whole and a torn one")
            << "11\n{\"op\": \"x\"}\n" + good + "99\n{\"op" << 10 << 3;
        // interrupted_batch's own entries: 10
        QTest::newRow("a bad length line") << QByteArray("abc\n{}\n") + good << 10 << 1;
        QTest::newRow("two whole, nothing unreadable") << good + good << 12 << 0;
    }

    // A replay that stops at an entry it cannot read says how many were dropped.
    void entries_left_out_after_an_unreadable_one_are_counted()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, recovered);
        QFETCH(int, dropped);
        const auto store = interrupted_batch();
        QFile f(journal);
        QVERIFY(f.open(QIODevice::Append));
        f.write(tail);
        f.close();
        test::StdoutCapture out;
        PortfolioManager reread(path);
        QCOMPARE(reread.holdings, store->holdings);
        const QString console = out.text();
        QVERIFY2(console.contains(QStringLiteral("Portfolio changes recovered from %1: %2\n")
                                      .arg(journal).arg(recovered)),
                 qPrintable(console));
        QCOMPARE(console.contains("could not be read were dropped: " + QString::number(dropped) + "\n"),
                 dropped > 0);
        QCOMPARE(console.contains("could not be read"), dropped > 0);
    }

    void a_journal_that_cannot_be_written_leaves_whole_file_saves()
    {
        // a directory where the journal would go
        QVERIFY(QDir().mkpath(journal));
        PortfolioManager store(path);
        {
            test::StdoutCapture out;
            QVERIFY(!store.begin_batch());
        }
        QVERIFY(!store.in_batch());
        store.add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 100, 1);
        QCOMPARE(read_portfolio(read_file(path)).holdings, store.holdings);
    }
};

QTEST_GUILESS_MAIN(TestPortfolioJournal)
#include "test_portfolio_journal.moc"
