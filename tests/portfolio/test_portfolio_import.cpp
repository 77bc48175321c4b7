// The CSV import, export and backup as plain functions: no window.
#include <QFile>
#include <QTest>

#include <memory>

#include "core/csv_io.h"
#include "core/json_value.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/model/portfolio_file.h"
#include "portfolio/transfer/portfolio_import.h"
#include "portfolio/model/portfolio_manager.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

#include <cerrno>
#include <cstring>

using namespace kelvora;

namespace {

ImportTable table_of(const QByteArray &csv)
{
    ImportTable t;
    QString error;
    if (!read_import_text(csv, &t, &error))
        qFatal("unreadable test CSV: %s", qPrintable(error));
    return t;
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPortfolioImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<PortfolioManager> store;

    ImportOutcome import(const QByteArray &csv, const InstrumentList &instruments = {})
    {
        return apply_import(*store, table_of(csv), import_defaults(*store, instruments));
    }

private slots:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        store = std::make_unique<PortfolioManager>(home->paths().portfolio_file);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("iso") << "2024-01-31" << QDate(2024, 1, 31);
        QTest::newRow("day first with slashes") << "31/01/2024" << QDate(2024, 1, 31);
        QTest::newRow("05/01 is the fifth of January") << "05/01/2024" << QDate(2024, 1, 5);
        QTest::newRow("day first with dashes") << "31-01-2024" << QDate(2024, 1, 31);
        QTest::newRow("year first with slashes, one digit") << "2024/1/5" << QDate(2024, 1, 5);
        QTest::newRow("iso with one digit") << "2024-1-5" << QDate(2024, 1, 5);
        QTest::newRow("no 30 February") << "2024-02-30" << QDate();
        QTest::newRow("no thirteenth month") << "2024-13-01" << QDate();
        QTest::newRow("no month-first form") << "01/31/2024" << QDate();
        QTest::newRow("two-digit year") << "24-01-05" << QDate();
        QTest::newRow("three-digit day") << "2024-01-005" << QDate();
        QTest::newRow("text around it") << "on 2024-01-05" << QDate();
        QTest::newRow("leap day") << "29/02/2024" << QDate(2024, 2, 29);
        QTest::newRow("empty") << "" << QDate();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(parse_import_date(text), date);
    }

    void missing_columns_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("lower case names every column")
            << QByteArray("ticker,date,amount\n") << QStringList{"Ticker", "Date", "Amount"};
        QTest::newRow("blanks matter") << QByteArray("Ticker, Date,Amount\n") << QStringList{"Date"};
        QTest::newRow("any order, other columns ignored")
            << QByteArray("Amount,Extra,Date,Ticker\n") << QStringList{};
        QTest::newRow("an exported file lacks Date and Amount")
            << write_csv(export_rows({}, {})) << QStringList{"Date", "Amount"};
    }
    void missing_columns()
    {
        QFETCH(QByteArray, header);
        QFETCH(QStringList, missing);
        QCOMPARE(missing_import_columns(table_of(header).columns), missing);
    }

    void invalid_csv_text_lists_the_missing_and_the_format()
    {
        QCOMPARE(invalid_csv_text({"Date", "Amount"}),
                 QStringLiteral("Missing required columns: Date, Amount\n\n"
                                "Required: Ticker, Date, Amount\n"
                                "Optional: Name, Broker, Account Type, Fees, Units, Price, Notes"));
    }

    void rows_that_fail_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty ticker") << QByteArray(" ,2024-01-05,100,") << "Row 1: Ticker is empty";
        QTest::newRow("ticker NA") << QByteArray("NA,2024-01-05,100,") << "Row 1: Ticker is empty";
        QTest::newRow("empty amount") << QByteArray("AAPL,2024-01-05,,") << "Row 1: Amount is empty";
        QTest::newRow("amount N/A") << QByteArray("AAPL,2024-01-05,n/a,") << "Row 1: Amount is empty";
        QTest::newRow("amount dash") << QByteArray("AAPL,2024-01-05,-,") << "Row 1: Amount is empty";
        QTest::newRow("amount NULL") << QByteArray("AAPL,2024-01-05,NULL,") << "Row 1: Amount is empty";
        QTest::newRow("currency sign") << QByteArray("AAPL,2024-01-05,\u00a3100,")
                                       << "Row 1: Amount '\u00a3100' is not a number";
        QTest::newRow("grouping") << QByteArray("AAPL,2024-01-05,\"1,000\",")
                                  << "Row 1: Amount '1,000' is not a number";
        QTest::newRow("beyond a double") << QByteArray("AAPL,2024-01-05,1e999,")
                                         << "Row 1: Amount '1e999' is not a number";
        QTest::newRow("nan") << QByteArray("AAPL,2024-01-05,nan,") << "Row 1: Amount 'nan' is not a number";
        QTest::newRow("bad fees") << QByteArray("AAPL,2024-01-05,100,abc")
                                  << "Row 1: Fees 'abc' is not a number";
        QTest::newRow("bad date") << QByteArray("AAPL,2024-02-30,100,")
                                  << "Row 1: Invalid date format '2024-02-30'";
        QTest::newRow("empty date") << QByteArray("AAPL,,100,") << "Row 1: Invalid date format ''";
        // figures the purchase dialogs would not take
        QTest::newRow("huge amount, negative fees")
            << QByteArray("VWRL.L,2024-01-16,1e308,-1e308")
            << "Row 1: Amount 1e+308 is outside 0.01 to 10,000,000";
        QTest::newRow("amount above the limit") << QByteArray("AAPL,2024-01-05,10000000.01,")
                                                << "Row 1: Amount 10000000.01 is outside 0.01 to 10,000,000";
        QTest::newRow("amount zero") << QByteArray("AAPL,2024-01-05,0,")
                                     << "Row 1: Amount 0 is outside 0.01 to 10,000,000";
        QTest::newRow("amount negative") << QByteArray("AAPL,2024-01-05,-5,")
                                         << "Row 1: Amount -5 is outside 0.01 to 10,000,000";
        QTest::newRow("fees negative") << QByteArray("AAPL,2024-01-05,100,-1")
                                       << "Row 1: Fees -1 are below 0";
        QTest::newRow("fees equal to the amount") << QByteArray("AAPL,2024-01-05,100,100")
                                                  << "Row 1: Fees 100 are not below the amount 100";
        // a value as long as a field may be is cut in the message
        QTest::newRow("long amount") << QByteArray("AAPL,2024-01-05,") + QByteArray(4000, '7') + "x,"
                                     << "Row 1: Amount '" + QString(59, '7') + QChar(0x2026)
                                            + "' is not a number";
        QTest::newRow("long date") << QByteArray("AAPL,") + QByteArray(300, '2') + ",100,"
                                   << "Row 1: Invalid date format '" + QString(59, '2')
                                          + QChar(0x2026) + "'";
    }
    void rows_that_fail()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, error);
        const ImportOutcome out = import("Ticker,Date,Amount,Fees\n" + row + "\n");
        QCOMPARE(out.imported, 0);
        QCOMPARE(out.errors, QStringList{error});
        QVERIFY(store->holdings.isEmpty());
        QVERIFY(!QFile::exists(store->file_path));
    }

    void units_and_price_outside_the_limits_data()
    {
        QTest::addColumn<QByteArray>("figures");
        QTest::addColumn<QString>("error");
        QTest::newRow("negative units") << QByteArray("-4,5") << "Row 1: Units -4 are negative";
        QTest::newRow("negative price") << QByteArray("4,-5") << "Row 1: Price -5 is negative";
        QTest::newRow("infinite units") << QByteArray("1e999,5") << "Row 1: Units '1e999' is not a number";
    }

    // A row outside what the dialogs take is an error row and never reaches the
    // store, so the file stays as it was and every later save goes on.
    void units_and_price_outside_the_limits()
    {
        QFETCH(QByteArray, figures);
        QFETCH(QString, error);
        const ImportOutcome out = import("Ticker,Date,Amount,Fees,Units,Price\n"
                                         "AAPL,2024-01-05,20,0," + figures + "\n"
                                         "MSFT,2024-01-05,20,0,4,5\n");
        QCOMPARE(out.imported, 1);
        QCOMPARE(out.errors, QStringList{error});
        QCOMPARE(store->holding_count(), 1);
        QCOMPARE(store->holdings.at(0).ticker, QStringLiteral("MSFT"));
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, store->holdings);
    }

    void an_import_whose_save_fails_keeps_nothing_data()
    {
        QTest::addColumn<bool>("size_limit");
        QTest::newRow("file-size limit (a full disk)") << true;
        QTest::newRow("folder that does not exist") << false;
    }

    // All the rows or none: a failed write of the file leaves the store and the disk
    // as they were (no row of it kept in memory, a journal or the file), and says why.
    void an_import_whose_save_fails_keeps_nothing()
    {
        QFETCH(bool, size_limit);
        QVERIFY(store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-02", 100, 1));
        if (!size_limit)
            store->file_path = home->path() + QStringLiteral("/no/such/folder/portfolio.json");
        const QByteArray before = read_file(store->file_path);
        const HoldingMap held = store->holdings;
        QByteArray csv = "Ticker,Date,Amount,Fees,Units,Price\n";
        for (int i = 0; i < 300; ++i)
            csv += "AAA,2024-01-05," + QByteArray::number(100 + i) + ",1,4,5\n";
        ImportOutcome out;
        {
            test::FileSizeLimit full(size_limit ? static_cast<rlim_t>(before.size() + 2000)
                                                : RLIM_INFINITY);
            out = import(csv);
        }
        QVERIFY(!out.saved);
        QCOMPARE(out.imported, 0);
        QVERIFY(out.queue.isEmpty());
        QVERIFY2(out.save_error.startsWith(store->file_path + ": "), qPrintable(out.save_error));
        if (size_limit)
            QVERIFY2(out.save_error.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))),
                     qPrintable(out.save_error));
        QCOMPARE(store->holdings, held);
        QCOMPARE(read_file(store->file_path), before);
        QVERIFY(!QFile::exists(store->file_path + ".journal"));
        PortfolioManager reread(store->file_path);
        QCOMPARE(reread.holdings, size_limit ? held : HoldingMap());
    }

    void missing_values_count_as_empty_and_numbers_read_plainly()
    {
        const ImportOutcome out = import("Ticker,Date,Amount,Fees,Units,Price,Broker\n"
                                         " vwrl.l ,2024-01-05,1.5e3,N/A,-,null,  NA \n");
        QCOMPARE(out.errors, QStringList{});
        const PortfolioHolding &h = store->holdings.at(0);
        QCOMPARE(h.ticker, QStringLiteral("VWRL.L"));
        QCOMPARE(h.broker, QStringLiteral("Unknown"));
        QCOMPARE(h.transactions.at(0).amount, 1500.0);
        QCOMPARE(h.transactions.at(0).fees, 0.0);
        QCOMPARE(out.queue.size(), 1);
    }

    void rows_group_into_holdings()
    {
        // held: AJ Bell ISA first, then a second holding of the same ticker
        PortfolioHolding &held = *store->add_holding("SGLN.L", "Gold", "AJ Bell", "ISA", "2023-01-01", 100, 0);
        store->add_holding("SGLN.L", "Gold 2", "Vanguard", "SIPP", "2023-01-01", 100, 0);
        const QString held_id = held.id;

        const ImportOutcome out = import("Ticker,Date,Amount,Broker,Account Type,Name\n"
                                         "NEWT,2024-01-05,100,,,\n"          // new: Unknown/GIA
                                         "newt,06/01/2024,200,,,\n"          // joins it
                                         "SGLN.L,2024-01-07,300,,,\n"        // joins the first held
                                         "SGLN.L,2024-01-08,400,aj bell,ISA,\n"  // exact: new holding
                                         "CAT,2024-01-09,500,,,\n",          // catalogue name
                                         {{"Some Cat", "CAT"}, {"Catalogue Cat", "CAT"}});
        QCOMPARE(out.errors, QStringList{});
        QCOMPARE(out.imported, 5);
        QCOMPARE(store->holding_count(), 5);
        const PortfolioHolding &newt = store->holdings.at(2);
        QCOMPARE(newt.ticker, QStringLiteral("NEWT"));
        QCOMPARE(newt.name, QStringLiteral("NEWT"));
        QCOMPARE(newt.broker, QStringLiteral("Unknown"));
        QCOMPARE(newt.account_type, QStringLiteral("GIA"));
        QCOMPARE(newt.transactions.size(), 2);
        QCOMPARE(newt.transactions.at(1).date, QStringLiteral("2024-01-06"));
        QCOMPARE(store->holdings.find(held_id)->transactions.size(), 2);
        QCOMPARE(store->holdings.at(1).transactions.size(), 1);
        QCOMPARE(store->holdings.at(3).broker, QStringLiteral("aj bell"));
        QCOMPARE(store->holdings.at(3).name, QStringLiteral("Gold"));  // the held ticker's name
        QCOMPARE(store->holdings.at(4).name, QStringLiteral("Catalogue Cat"));  // later pair wins
        // every row is in the file as it completed
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, store->holdings);
    }

    void units_and_price_decide_the_queue_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<double>("stored_units");
        QTest::addColumn<double>("stored_price");
        QTest::newRow("new with units") << false << "12.5" << "" << false << 12.5 << 0.0;
        QTest::newRow("new with price only") << false << "" << "99" << false << 0.0 << 99.0;
        QTest::newRow("new without either") << false << "0" << "0" << true << 0.0 << 0.0;
        QTest::newRow("existing without either") << true << "0" << "0" << true << 0.0 << 0.0;
        QTest::newRow("existing with units only") << true << "3" << "" << false << 3.0 << 0.0;
        QTest::newRow("existing with price only") << true << "" << "5" << false << 0.0 << 5.0;
    }
    void units_and_price_decide_the_queue()
    {
        QFETCH(bool, existing);
        QFETCH(QString, units);
        QFETCH(QString, price);
        QFETCH(bool, queued);
        QFETCH(double, stored_units);
        QFETCH(double, stored_price);
        if (existing)
            store->add_holding("ABC", "Abc", "Unknown", "GIA", "2023-01-01", 10, 0);
        const ImportOutcome out = import(
            QStringLiteral("Ticker,Date,Amount,Fees,Units,Price\nABC,2024-01-05,1000,10,%1,%2\n")
                .arg(units, price)
                .toUtf8());
        QCOMPARE(out.imported, 1);
        QCOMPARE(out.queue.size(), queued ? 1 : 0);
        const PortfolioHolding &h = store->holdings.at(0);
        const PortfolioTransaction &t = h.transactions.last();
        QCOMPARE(t.units, stored_units);
        QCOMPARE(t.price_at_purchase, stored_price);
        if (queued) {
            const QueuedLookup &q = out.queue.at(0);
            QCOMPARE(q.holding_id, h.id);
            QCOMPARE(q.transaction_id, t.id);
            QCOMPARE(q.date, QStringLiteral("2024-01-05"));
            QCOMPARE(q.amount, 1000.0);
            QCOMPARE(q.fees, 10.0);
        }
        QCOMPARE(read_portfolio(read_file(store->file_path)).holdings, store->holdings);
    }

    void twelve_failing_rows_report_ten_and_the_rest_counted()
    {
        QByteArray csv = "Ticker,Date,Amount\nGOOD,2024-01-02,10\n";
        for (int i = 0; i < 12; ++i)
            csv += "BAD,not a date,10\n";
        const ImportOutcome out = import(csv);
        QCOMPARE(out.errors.size(), 12);
        const QString report = import_report(out.imported, out.queue.size(), out.errors);
        QStringList expected{"Successfully imported 1 transaction(s).",
                             "Auto-fetched prices for 1 transaction(s).", "", "12 error(s):"};
        for (int row = 2; row <= 11; ++row)
            expected << QStringLiteral("Row %1: Invalid date format 'not a date'").arg(row);
        expected << "... and 2 more";
        QCOMPARE(report.split('\n'), expected);
        QCOMPARE(import_report(3, 0, {}), QStringLiteral("Successfully imported 3 transaction(s)."));
    }

    void export_rows_carry_costs_and_zeros_without_price()
    {
        PortfolioHolding &a = *store->add_holding("AAA", "Alpha, \"quoted\"", "B", "ISA", "2024-03-01", 1000, 10, "n");
        store->add_transaction(a.id, "2023-12-31", 500, 0, 20, 25);
        store->add_holding("BBB", "Beta", "B", "GIA", "2024-01-01", 100.1, 0);
        const QVector<QStringList> rows = export_rows(store->holdings, {{"AAA", 50.0}});
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).size(), 15);
        QCOMPARE(rows.at(1), (QStringList{"Alpha, \"quoted\"", "AAA", "B", "ISA", "2023-12-31",
                                          "2024-03-01", "1500.0", "10.0", "1490.0", "20.0",
                                          "50.0", "1000.0", "-490.0", "-32.88590604026846", "n"}));
        QCOMPARE(rows.at(2), (QStringList{"Beta", "BBB", "B", "GIA", "2024-01-01", "", "100.1",
                                          "0.0", "100.1", "0.0", "0.0", "0.0", "0.0", "0.0", ""}));
        // what the CSV writer makes of it reads back the same
        const CsvReadResult back = read_csv(write_csv(rows), CsvHeader::FirstLine);
        QVERIFY(back.ok);
        QCOMPARE(back.rows, rows.mid(1));
    }

    // A holding with a sale: the units held, and a gain that counts the proceeds less
    // their fees (15 held at 50 = 750, plus 245 received, less 990 net invested).
    void export_rows_count_sales()
    {
        PortfolioHolding &a = *store->add_holding("AAA", "Alpha", "B", "ISA", "2024-03-01", 1000, 10);
        QVERIFY(store->update_transaction(a.id, a.transactions.at(0).id, "2024-03-01", 1000, 10, 20, 49.5));
        QVERIFY(store->add_sale(a.id, "2024-04-01", 5, 250, 5));
        const QVector<QStringList> rows = export_rows(store->holdings, {{"AAA", 50.0}});
        QCOMPARE(rows.at(1), (QStringList{"Alpha", "AAA", "B", "ISA", "2024-03-01", "", "1000.0", "10.0",
                                          "990.0", "15.0", "50.0", "750.0", "5.0",
                                          "0.5050505050505051", ""}));
    }

    void backup_names_and_dates()
    {
        const QDateTime at(QDate(2025, 3, 1), QTime(14, 5, 9, 123));
        QCOMPARE(backup_file_name(at), QStringLiteral("portfolio_backup_20250301_140509.json"));
        QCOMPARE(backup_date_text(at), QStringLiteral("2025-03-01T14:05:09.123000"));
        QCOMPARE(backup_date_text(QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9))),
                 QStringLiteral("2025-03-01T14:05:09"));
    }

    // The backup keeps the currency, so a restore labels the amounts as they were.
    void backup_has_version_date_currency_and_holdings()
    {
        store->add_holding("AAA", "Caf\u00e9", "B", "ISA", "2024-03-01", 1000, 10);
        store->currency = "USD";
        const QByteArray bytes = write_backup(store->holdings, QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)),
                                              store->currency);
        const JsonValue top = parse_json(bytes);
        QStringList keys;
        for (const JsonMember &m : top.members())
            keys << m.key;
        QCOMPARE(keys, (QStringList{"version", "backup_date", "currency", "holdings"}));
        QCOMPARE(top.find("currency")->to_string(), QStringLiteral("USD"));
        QCOMPARE(top.find("backup_date")->to_string(), QStringLiteral("2025-03-01T14:05:09"));
        QVERIFY(bytes.contains("Caf\\u00e9"));
        QVERIFY(bytes.startsWith("{\n  \"version\": \"1.0\",\n"));

        RestoreSource source;
        QString error;
        QVERIFY(read_restore_source(bytes, &source, &error));
        QCOMPARE(source.holdings, store->holdings);
        QCOMPARE(source.backup_date, QStringLiteral("2025-03-01T14:05:09"));
        QCOMPARE(source.currency, QStringLiteral("USD"));
    }

    void restore_sources_that_fail_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("no holdings key") << QByteArray("{\"version\": \"1.0\"}")
                                         << "Invalid backup file: missing 'holdings' key";
        QTest::newRow("not an object") << QByteArray("[1, 2]")
                                       << "Invalid backup file: missing 'holdings' key";
        QTest::newRow("holdings not a list") << QByteArray("{\"holdings\": {}}")
                                             << "Invalid backup file: 'holdings' is not a list";
        QTest::newRow("second element unreadable")
            << QByteArray("{\"holdings\": [{\"id\": \"a\", \"ticker\": \"T\", \"name\": \"N\"},"
                          " {\"id\": \"b\", \"ticker\": \"T\"}]}")
            << "Invalid backup file: holdings[1]: missing key \"name\"";
        const auto with_purchases = [](const QByteArray &purchases) {
            return "{\"holdings\": [{\"id\": \"a\", \"ticker\": \"T\", \"name\": \"One\"},"
                   " {\"id\": \"b\", \"ticker\": \"T\", \"name\": \"Two\"},"
                   " {\"id\": \"c\", \"ticker\": \"U\", \"name\": \"Three\", \"transactions\": ["
                   + purchases + "]}]}";
        };
        QTest::newRow("month 13")
            << with_purchases("{\"id\": \"p\", \"date\": \"2024-13-45\", \"amount\": 10, \"fees\": 0}")
            << "Invalid backup file: holdings[2].transactions[0].date is not a date of the form "
               "yyyy-MM-dd ('2024-13-45')";
        QTest::newRow("not a date")
            << with_purchases("{\"id\": \"p\", \"date\": \"2024-01-02\", \"amount\": 10, \"fees\": 0},"
                              "{\"id\": \"q\", \"date\": \"x\", \"amount\": 10, \"fees\": 0}")
            << "Invalid backup file: holdings[2].transactions[1].date is not a date of the form "
               "yyyy-MM-dd ('x')";
        QTest::newRow("negative units")
            << with_purchases("{\"id\": \"p\", \"date\": \"2024-01-02\", \"amount\": 10, \"fees\": 0, "
                              "\"units\": -3}")
            << "Invalid backup file: holdings[2].transactions[0].units is negative (-3)";
        QTest::newRow("unknown currency")
            << QByteArray("{\"currency\": \"XYZ\", \"holdings\": []}")
            << "Invalid backup file: currency is not one of GBP, USD, EUR, JPY, CHF, CAD, AUD";
    }
    void restore_sources_that_fail()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        RestoreSource source;
        QString why;
        QVERIFY(!read_restore_source(file, &source, &why));
        QCOMPARE(why, error);
    }

    // Two purchases of one holding under one id would be deleted together: the later
    // one gets a fresh id, with a console line naming both.
    void restore_source_renumbers_repeated_purchase_ids()
    {
        RestoreSource source;
        QString error;
        QVERIFY(read_restore_source(
            "{\"holdings\": [{\"id\": \"a\", \"ticker\": \"T\", \"name\": \"One\", \"transactions\": ["
            "{\"id\": \"p1\", \"date\": \"2024-01-02\", \"amount\": 10, \"fees\": 0},"
            "{\"id\": \"p1\", \"date\": \"2024-02-02\", \"amount\": 20, \"fees\": 0}]},"
            "{\"id\": \"b\", \"ticker\": \"U\", \"name\": \"Two\", \"transactions\": ["
            "{\"id\": \"p1\", \"date\": \"2024-01-02\", \"amount\": 10, \"fees\": 0}]}]}",
            &source, &error));
        const auto &first = source.holdings.at(0).transactions;
        QCOMPARE(first.at(0).id, QStringLiteral("p1"));
        QVERIFY(first.at(1).id != QStringLiteral("p1") && first.at(1).id.size() == 8);
        QCOMPARE(first.at(1).amount, 20.0);
        QCOMPARE(source.holdings.at(1).transactions.at(0).id, QStringLiteral("p1"));  // another holding's
        QCOMPARE(source.renamed,
                 QStringList{"Holding a (T) repeats the purchase id p1; the later purchase of "
                             "2024-02-02 is kept under the new id " + first.at(1).id});
        QVERIFY(source.currency.isEmpty());
    }

    void restore_source_keeps_repeated_ids()
    {
        RestoreSource source;
        QString error;
        QVERIFY(read_restore_source("{\"holdings\": [{\"id\": \"a\", \"ticker\": \"T\", \"name\": \"One\"},"
                                    " {\"id\": \"a\", \"ticker\": \"U\", \"name\": \"Two\"}]}",
                                    &source, &error));
        QCOMPARE(source.element_count, 2);
        QCOMPARE(source.holdings.size(), 2);
        QCOMPARE(source.holdings.at(0).id, QStringLiteral("a"));
        QCOMPARE(source.holdings.at(1).name, QStringLiteral("Two"));
        QVERIFY(source.holdings.at(1).id != QStringLiteral("a"));
        QCOMPARE(source.renamed.size(), 1);
        QCOMPARE(source.backup_date, QStringLiteral("Unknown"));
        QCOMPARE(restore_question(source, 5),
                 QStringLiteral("This will replace your current portfolio with the backup.\n\n"
                                "Backup date: Unknown\nHoldings in backup: 2\nCurrent holdings: 5\n\n"
                                "Are you sure you want to continue?"));
    }
};

QTEST_GUILESS_MAIN(TestPortfolioImport)
#include "test_portfolio_import.moc"
