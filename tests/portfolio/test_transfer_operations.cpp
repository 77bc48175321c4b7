// The file operations of the Portfolio tab without a window: what each reports
// (counts, failed rows, the messages and their order, the questions it asks) for a
// good file, a bad one and a write that fails. The context carries no prompts: an
// operation that reached for one would crash here.
#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>

#include "core/clock.h"
#include "core/csv_io.h"
#include "marketdata/fake_market_client.h"
#include "portfolio/model/portfolio_file.h"
#include "portfolio/model/portfolio_journal.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/transfer/portfolio_transfer_actions.h"
#include "portfolio/transfer/purchase_lookups.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;
using Kind = TransferMessage::Kind;

namespace {

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList titles(const TransferReport &report)
{
    QStringList out;
    for (const TransferMessage &m : report.messages)
        out << m.title;
    return out;
}

} // namespace

class TestTransferOperations : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakeMarketClient> market;
    AppContext ctx;
    std::unique_ptr<PortfolioManager> store;
    QVector<TransferQuestion> asked;

    // Records every question and answers it with `answer`.
    TransferAsk answering(PromptButton answer)
    {
        return [this, answer](const TransferQuestion &q) {
            asked.append(q);
            return answer;
        };
    }
    ImportSeams seams(PromptButton answer = prompt_button::Yes)
    {
        ImportSeams s;
        s.preview = [](const ImportTable &) { return true; };
        s.progress = [](int) { return std::make_unique<ImmediateProgress>(); };
        s.ask = answering(answer);
        return s;
    }
    TransferReport import_csv(const QByteArray &csv, PromptButton answer = prompt_button::Yes)
    {
        return import_from(home->write("in.csv", csv), ctx, *store, {}, seams(answer));
    }

private slots:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        market = std::make_shared<test::FakeMarketClient>();
        ctx = test::window_context(*home, nullptr, QDate(2025, 3, 1), market);
        store = std::make_unique<PortfolioManager>(ctx.paths.portfolio_file, ctx.clock);
        asked.clear();
    }

    // An import reports its counts, its failed rows and one "Import Complete"; the
    // rows and the looked-up prices are in the file.
    void an_import_reports_what_it_did()
    {
        market->set_weekday_history("AAA.L", QDate(2023, 12, 1), 120, 10.0);
        const TransferReport report =
            import_csv("Ticker,Date,Amount,Fees,Units,Type\n"
                       "AAA.L,2024-01-05,1010,10,,\n"        // looked up: 45 on that Friday
                       "AAA.L,2024-01-08,100,0,4,\n"
                       "AAA.L,2024-02-01,2.5,,,Dividend\n"
                       "BAD,2024-02-30,1,,,\n");
        QVERIFY(report.done && report.changed && !report.closing);
        QVERIFY(!report.failed());
        QCOMPARE(report.imported, 2);
        QCOMPARE(report.dividends, 1);
        QCOMPARE(report.looked_up, 1);
        QCOMPARE(report.errors, QStringList{"Row 4: Invalid date format '2024-02-30'"});
        QVERIFY(report.save_error.isEmpty());
        QCOMPARE(titles(report), QStringList{"Import Complete"});
        QCOMPARE(report.messages.at(0).kind, Kind::Information);
        QCOMPARE(report.messages.at(0).text,
                 QStringLiteral("Successfully imported 2 transaction(s).\n"
                                "Auto-fetched prices for 1 transaction(s).\n"
                                "Imported 1 dividend(s).\n\n1 error(s):\n"
                                "Row 4: Invalid date format '2024-02-30'"));
        QVERIFY(asked.isEmpty());
        QCOMPARE(store->holdings.at(0).transactions.at(0).price_at_purchase, 45.0);
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, store->holdings);
        QVERIFY(!QFile::exists(PortfolioJournal::path_for(store->file_path)));
    }

    // Rows saved whose looked-up prices cannot be put on disk (the disk full once
    // the look-ups start): the report says the rows are in and the prices are not,
    // after "Import Complete", and the purchases keep 0 units as the file does.
    void looked_up_prices_that_cannot_be_saved_are_reported()
    {
        market->set_weekday_history("AAA.L", QDate(2023, 12, 1), 120, 10.0);
        // A progress that fills the disk while the look-ups run.
        class FullDisk final : public ImmediateProgress
        {
            test::FileSizeLimit _limit{1};
        };
        ImportSeams s = seams();
        s.progress = [](int) { return std::make_unique<FullDisk>(); };
        const TransferReport report = import_from(
            home->write("in.csv", "Ticker,Date,Amount\nAAA.L,2024-01-05,100\n"), ctx, *store, {}, s);
        QVERIFY(report.done && report.changed && report.failed());
        QCOMPARE(report.imported, 1);
        QCOMPARE(report.looked_up, 1);
        QVERIFY(report.errors.isEmpty());
        QVERIFY2(report.save_error.contains("File too large"), qPrintable(report.save_error));
        QCOMPARE(titles(report), (QStringList{"Save Failed", "Import Complete", "Save Failed"}));
        QCOMPARE(report.messages.at(1).text,
                 QStringLiteral("Successfully imported 1 transaction(s).\n"
                                "Auto-fetched prices for 1 transaction(s)."));
        QVERIFY(report.messages.at(2).text.startsWith(
            "The imported rows are saved, but prices looked up for them could not be saved"));
        QCOMPARE(store->holdings.at(0).transactions.at(0).units, 0.0);
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, store->holdings);
    }

    // Rows already held are put to the caller's question: Yes skips them (and says
    // so), No imports them again.
    void rows_already_held_are_asked_about_data()
    {
        QTest::addColumn<PromptButton>("answer");
        QTest::addColumn<int>("imported");
        QTest::addColumn<int>("purchases");
        QTest::newRow("skipped") << prompt_button::Yes << 0 << 1;
        QTest::newRow("imported again") << prompt_button::No << 1 << 2;
    }
    void rows_already_held_are_asked_about()
    {
        QFETCH(PromptButton, answer);
        QFETCH(int, imported);
        QFETCH(int, purchases);
        const QByteArray csv = "Ticker,Date,Amount,Units,Price\nAAA,2024-01-05,100,1,100\n";
        QVERIFY(import_csv(csv).done);
        QVERIFY(asked.isEmpty());
        const TransferReport report = import_csv(csv, answer);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).title, QStringLiteral("Duplicate Rows"));
        QCOMPARE(asked.at(0).text,
                 QStringLiteral("1 row(s) of this file are already in the portfolio (the same ticker, "
                                "date, units and amount).\n\nSkip them?"));
        QCOMPARE(asked.at(0).buttons, prompt_button::Yes | prompt_button::No);
        QCOMPARE(asked.at(0).default_button, prompt_button::Yes);
        QVERIFY(report.done);
        QCOMPARE(report.imported, imported);
        QCOMPARE(report.messages.at(0).text.contains("Skipped 1 row(s) already in the portfolio."),
                 answer == prompt_button::Yes);
        QCOMPARE(store->holdings.at(0).transactions.size(), purchases);
    }

    // A file whose dates cannot decide their order asks once; the answer reads the
    // file, Cancel imports nothing.
    void the_dates_order_is_asked_data()
    {
        QTest::addColumn<PromptButton>("answer");
        QTest::addColumn<QString>("first_date");
        QTest::newRow("day first") << prompt_button::Yes << "2024-04-03";
        QTest::newRow("month first") << prompt_button::No << "2024-03-04";
        QTest::newRow("cancelled") << prompt_button::Cancel << "";
    }
    void the_dates_order_is_asked()
    {
        QFETCH(PromptButton, answer);
        QFETCH(QString, first_date);
        ImportOptions options;
        options.symbols = [](QVector<BrokerRow> &rows) {  // the file's tickers as they are
            for (BrokerRow &row : rows)
                row.symbol = row.ticker;
        };
        ImportSeams s = seams(answer);
        const TransferReport report =
            import_from(home->write("in.csv", "symbol,date,quantity,price\nVUSA.L,03/04/2024,2,70\n"
                                              "VUSA.L,05/06/2024,1,75\n"),
                        ctx, *store, {}, s, options);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).title, QStringLiteral("Date Order"));
        QCOMPARE(asked.at(0).buttons, prompt_button::Yes | prompt_button::No | prompt_button::Cancel);
        QCOMPARE(asked.at(0).default_button, prompt_button::Cancel);
        if (first_date.isEmpty()) {
            QVERIFY(!report.done && !report.changed && report.failed());
            QCOMPARE(titles(report), QStringList{"Invalid CSV"});
            QCOMPARE(report.messages.at(0).kind, Kind::Warning);
            QCOMPARE(report.messages.at(0).text,
                     QStringLiteral("The dates' order was not chosen; nothing was imported."));
            QVERIFY(!QFile::exists(store->file_path));
            return;
        }
        QVERIFY(report.done);
        QCOMPARE(report.imported, 2);
        QCOMPARE(store->holdings.at(0).transactions.at(0).date, first_date);
    }

    // A file that cannot be read or used: one message saying why, no question asked,
    // nothing done and the portfolio untouched.
    void a_bad_file_is_reported_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("contents");  // empty: no such file
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text_start");
        QTest::newRow("import, no file") << "import" << QByteArray() << int(Kind::Critical)
                                         << "Import Failed" << "Cannot read ";
        QTest::newRow("import, not CSV") << "import" << QByteArray("Ticker,Date,Amount\nA,2024-01-01,1,x\n")
                                         << int(Kind::Critical) << "Import Failed" << "";
        QTest::newRow("import, no date column") << "import" << QByteArray("Ticker,Units,Amount\nA,1,1\n")
                                                << int(Kind::Warning) << "Invalid CSV"
                                                << "Missing required columns: Date";
        QTest::newRow("restore, no file") << "restore" << QByteArray() << int(Kind::Critical)
                                          << "Restore Failed" << "Cannot read ";
        QTest::newRow("restore, no holdings") << "restore" << QByteArray("{\"version\": \"1.0\"}")
                                              << int(Kind::Critical) << "Restore Failed"
                                              << "Invalid backup file: missing 'holdings' key";
        QTest::newRow("restore, a bad element")
            << "restore"
            << QByteArray("{\"holdings\": [{\"id\": \"a\", \"ticker\": \"T\", \"name\": \"N\", "
                          "\"transactions\": [{\"id\": \"x\"}]}]}")
            << int(Kind::Critical) << "Restore Failed"
            << "Invalid backup file: holdings[0]: transactions[0]: missing key \"date\"";
    }
    void a_bad_file_is_reported()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, contents);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text_start);
        QVERIFY(store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 1000, 10));
        const QByteArray file = read_file(store->file_path);
        const HoldingMap before = store->holdings;
        const QString path = contents.isEmpty() ? home->path() + "/missing" : home->write("in", contents);
        const TransferReport report = operation == "import"
                                          ? import_from(path, ctx, *store, {}, seams())
                                          : restore_from(path, *store, answering(prompt_button::Yes));
        QCOMPARE(report.path, path);
        QVERIFY(!report.done && !report.changed && report.failed());
        QCOMPARE(titles(report), QStringList{title});
        QCOMPARE(int(report.messages.at(0).kind), kind);
        QVERIFY2(report.messages.at(0).text.startsWith(text_start), qPrintable(report.messages.at(0).text));
        QVERIFY(asked.isEmpty());
        QCOMPARE(store->holdings, before);
        QCOMPARE(read_file(store->file_path), file);
    }

    // The exports, the backup and the restore report what they wrote.
    void the_other_operations_report_what_they_did()
    {
        PortfolioHolding *h = store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 1000, 10, {}, 10, 99);
        QVERIFY(h && store->add_transaction(h->id, "2024-02-01", 100, 0, 1, 100));
        QVERIFY(store->add_dividend(h->id, "2024-03-01", 4.5));
        QVERIFY(store->add_holding("BBB", "Beta", "B", "ISA", "2024-01-02", 500, 0));

        const QString exported = home->path() + "/out.csv";
        TransferReport report = export_holdings_to(exported, *store, {{"AAA", 12.5}});
        QVERIFY(report.done && !report.changed && !report.failed());
        QCOMPARE(report.holdings, 2);
        QCOMPARE(titles(report), QStringList{"Exported"});
        QCOMPARE(report.messages.at(0).text, "Portfolio exported to:\n" + exported);
        QCOMPARE(read_csv(read_file(exported), CsvHeader::FirstLine).rows.size(), 2);

        const QString transactions = home->path() + "/tx.csv";
        report = export_transactions_to(transactions, *store);
        QVERIFY(report.done && !report.failed());
        QCOMPARE(report.transactions, 4);  // three purchases and a dividend
        QCOMPARE(report.messages.at(0).text, "Transactions exported to:\n" + transactions);
        QCOMPARE(read_csv(read_file(transactions), CsvHeader::FirstLine).rows.size(), 4);
        // Every purchase, sale and dividend: a record for the owner's eyes only, as the
        // holdings' export and the backup are.
        for (const QString &written : {exported, transactions})
            QCOMPARE(QFile::permissions(written) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                     QFileDevice::Permissions());

        const QString backup = home->path() + "/b.json";
        report = backup_to(backup, *store, ctx.clock->now());
        QVERIFY(report.done && !report.failed());
        QCOMPARE(report.holdings, 2);
        QCOMPARE(titles(report), QStringList{"Backup Complete"});
        QCOMPARE(report.messages.at(0).text, backup_done_text(backup, 2));
        QVERIFY(read_file(backup).contains("\"backup_date\": \"2025-03-01T10:00:00\""));

        // declined: nothing shown, nothing changed
        const HoldingMap before = store->holdings;
        QVERIFY(store->delete_holding(store->holdings.at(1).id));
        report = restore_from(backup, *store, answering(prompt_button::No));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).title, QStringLiteral("Confirm Restore"));
        QCOMPARE(asked.at(0).text,
                 QStringLiteral("This will replace your current portfolio with the backup.\n\n"
                                "Backup date: 2025-03-01T10:00:00\nHoldings in backup: 2\n"
                                "Current holdings: 1\n\nAre you sure you want to continue?"));
        QCOMPARE(asked.at(0).buttons, prompt_button::Yes | prompt_button::No);
        QVERIFY(!report.done && !report.changed && report.messages.isEmpty());
        QCOMPARE(store->holding_count(), 1);

        report = restore_from(backup, *store, answering(prompt_button::Yes));
        QVERIFY(report.done && report.changed && !report.failed());
        QCOMPARE(report.holdings, 2);
        QCOMPARE(titles(report), QStringList{"Restore Complete"});
        QCOMPARE(report.messages.at(0).text,
                 QStringLiteral("Portfolio restored successfully!\n\nHoldings restored: 2\nCurrency: GBP"));
        QCOMPARE(store->holdings, before);
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, before);
    }

    // A write that fails (a full disk: a file-size limit) is reported with the
    // system's reason, and the file it would have replaced stays as it was.
    void a_failed_write_is_reported_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text_start");
        QTest::newRow("export") << "export" << "Export Failed" << "Cannot write ";
        QTest::newRow("transactions") << "transactions" << "Export Failed" << "Cannot write ";
        QTest::newRow("backup") << "backup" << "Backup Failed" << "Cannot write ";
        QTest::newRow("import") << "import" << "Save Failed"
                                << "Nothing was imported: the portfolio file could not be written.";
        QTest::newRow("restore") << "restore" << "Restore Failed" << "The portfolio file ";
    }
    void a_failed_write_is_reported()
    {
        QFETCH(QString, operation);
        QFETCH(QString, title);
        QFETCH(QString, text_start);
        QVERIFY(store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 1000, 10));
        const QString out = home->path() + "/out";
        HoldingMap many;
        for (int i = 0; i < 50; ++i) {
            PortfolioHolding h = store->holdings.at(0);
            h.id = new_short_id();
            many.insert(h);
        }
        const QString backup = home->write("b.json", write_backup(many, ctx.clock->now(), "GBP"));
        const std::function<TransferReport()> run = [&]() -> TransferReport {
            if (operation == "export")
                return export_holdings_to(out, *store, {});
            if (operation == "transactions")
                return export_transactions_to(out, *store);
            if (operation == "backup")
                return backup_to(out, *store, ctx.clock->now());
            if (operation == "import") {
                QByteArray csv = "Ticker,Date,Amount,Units,Price\n";
                for (int i = 0; i < 50; ++i)
                    csv += "T" + QByteArray::number(i) + ",2024-01-05,100,1,100\n";
                return import_csv(csv);
            }
            return restore_from(backup, *store, answering(prompt_button::Yes));
        };
        // The file the operation would replace, and more for it to write than that
        // file holds: an export's or a backup's earlier file and 50 more holdings, or
        // the portfolio file and 50 rows or holdings more.
        const bool writes_store = operation == "import" || operation == "restore";
        if (!writes_store) {
            QVERIFY(run().done);
            for (int i = 0; i < 50; ++i)
                QVERIFY(store->add_holding("T", "Another holding", "B", "ISA", "2024-01-02", 1, 0));
        }
        const QString target = writes_store ? store->file_path : out;
        const QByteArray first = read_file(target);
        QVERIFY(!first.isEmpty());
        const HoldingMap before = store->holdings;
        TransferReport report;
        {
            test::FileSizeLimit limit(static_cast<rlim_t>(first.size()));
            report = run();
        }
        QVERIFY(!report.done && !report.changed && report.failed());
        QCOMPARE(titles(report), QStringList{title});
        QCOMPARE(report.messages.at(0).kind, Kind::Critical);
        QVERIFY2(report.messages.at(0).text.startsWith(text_start), qPrintable(report.messages.at(0).text));
        QVERIFY2(report.messages.at(0).text.contains("File too large"), qPrintable(report.messages.at(0).text));
        QCOMPARE(report.save_error.isEmpty(), !writes_store);
        QCOMPARE(read_file(target), first);
        QCOMPARE(store->holdings, before);
        QCOMPARE(QDir(home->path()).entryList({"out*"}, QDir::Files),
                 writes_store ? QStringList() : QStringList{"out"});
    }
};

QTEST_GUILESS_MAIN(TestTransferOperations)
#include "test_transfer_operations.moc"
