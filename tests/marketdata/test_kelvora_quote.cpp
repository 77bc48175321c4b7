// kelvora-quote run as a process against the loopback fake, and its CSV forms.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

#include "fake_market_server.h"
#include "market_generator.h"
#include "marketdata/price_cache.h"
#include "quote_csv.h"
#include "support/tool_run.h"

using namespace kelvora;

namespace {

using Run = test::ToolRun;

// The tool's answer for EARLY and LATE over 4 to 8 March 2024, from the generator.
QByteArray early_late_csv()
{
    QByteArray expected = "Date,EARLY,LATE\n";
    const auto early = MarketGenerator::bars("EARLY", QDate(2024, 3, 4), QDate(2024, 3, 8));
    const auto late = MarketGenerator::bars("LATE", QDate(2024, 3, 4), QDate(2024, 3, 8), QDate(2024, 3, 6));
    // The fourth argument is LATE's first date, so it has bars for 6, 7 and 8 March only, against
    // five for EARLY. The size check below protects the index i - 2; its text cannot match the
    // tool's output, so a change in the generator shows up as a failed comparison.
    if (early.size() != 5 || late.size() != 3)
        return "unexpected generated history";
    for (int i = 0; i < early.size(); ++i) {
        expected += early[i].date.toString(Qt::ISODate).toLatin1() + ',' + shortest_text(early[i].close) + ',';
        // Row 2 is 6 March and takes late[0]. Rows 0 and 1 end right after the comma, as an empty
        // field.
        if (i >= 2)
            expected += shortest_text(late[i - 2].close);  // empty before LATE's first date
        expected += '\n';
    }
    return expected;
}

// Also appended to --cache-dir arguments below, so the plain and the cached runs ask for the same
// window and can share one expected text.
const QStringList EARLY_LATE_WINDOW{"--start", "2024-03-04", "--end", "2024-03-08", "EARLY", "LATE"};

} // namespace

// The fake server and the scratch folder serve all tests of the class. What a test changes in the
// fake lasts until cleared: faults go after each test, while recorded requests are cleared by the
// tests that count them.
class TestKelvoraQuote : public QObject
{
    Q_OBJECT

    FakeMarketServer _fake;
    // True only if the variable is set and at least one recorded answer was loaded. Only the fund
    // data test depends on it.
    bool _fixtures = false;
    QTemporaryDir _scratch;  // a cache folder for requests that write nothing

    // Every call is a new process, so nothing but the cache folder and the fake carries over from
    // one run to the next.
    Run run(const QStringList &arguments)
    {
        return test::run_tool(QStringLiteral(KELVORA_QUOTE_EXE), arguments, _fake.base_url());
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString fixtures = qEnvironmentVariable("KELVORA_YAHOO_FIXTURES");
        _fixtures = !fixtures.isEmpty() && _fake.set_fixture_dir(fixtures) > 0;
        // Must agree with the first date used in early_late_csv(), or the expected empty fields
        // would not match.
        _fake.set_first_date("LATE", QDate(2024, 3, 6));
        QVERIFY(_scratch.isValid());
        QVERIFY(_fake.start());
    }
    void cleanupTestCase() { _fake.stop(); }
    void cleanup() { _fake.clear_faults(); }

    void prints_closes_as_csv()
    {
        const Run result = run(EARLY_LATE_WINDOW);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, early_late_csv());
    }

    // The rows fix the meaning of the exit status: 1 for a failure, 2 for arguments that cannot be
    // used, 3 for a request that worked but found no data.
    void outcomes_and_exit_statuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("no column") << QStringList{"--period", "1mo", "GONE"} << 3
                                   << QByteArray("kelvora-quote: no data for GONE\n");
        QTest::newRow("failure") << QStringList{"--period", "max", "BROKEN"} << 1
                                 << QByteArray("BROKEN: the service sent an answer that is not valid JSON\n");
        QTest::newRow("no fund data") << QStringList{"--fund", "GONE"} << 3
                                      << QByteArray("kelvora-quote: no fund data for GONE\n");
        QTest::newRow("bad date") << QStringList{"--start", "2024-13-01", "AAPL"} << 2
                                  << QByteArray("kelvora-quote: dates are written YYYY-MM-DD\n");
        QTest::newRow("no symbol") << QStringList{"--period", "max"} << 2
                                   << QByteArray("kelvora-quote: give at least one SYMBOL\n");
        // The rows are built after initTestCase(), so the scratch folder already exists and its
        // path can go into them.
        const QStringList cached{"--cache-dir", _scratch.path()};
        QTest::newRow("cache, no data")
            << cached + QStringList{"--start", "2024-03-04", "--end", "2024-03-08", "GONE"} << 3
            << QByteArray("kelvora-quote: No data returned. Try a different date range or symbols.\n");
        // Its message is given only up to the file name; the check compares the start of a line,
        // so the rest may vary.
        QTest::newRow("cache not writable")
            << QStringList{"--cache-dir", _scratch.filePath("missing")} + EARLY_LATE_WINDOW << 1
            << QByteArray("cannot write the cache file ");
        QTest::newRow("cache with a period")
            << cached + QStringList{"--period", "max", "AAPL"} << 2
            << QByteArray("kelvora-quote: --cache-dir needs a window of dates: use --start and --end, not --period\n");
        QTest::newRow("cache without start")
            << cached + QStringList{"--end", "2024-03-08", "AAPL"} << 2
            << QByteArray("kelvora-quote: --cache-dir needs --start\n");
        QTest::newRow("missing cache file")
            << QStringList{"--read-cache", _scratch.filePath("none.parquet")} << 1
            << QByteArray("kelvora-quote: " + _scratch.filePath("none.parquet").toUtf8() + ": no such file\n");
    }
    void outcomes_and_exit_statuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, err);
        // Added anew for each row, since cleanup() removes faults after every one. They are tied
        // to a symbol, so rows with other symbols are not affected.
        _fake.add_fault({FakeFault::NotFound, FakeEndpoint::Chart, "GONE", -1, 1});
        _fake.add_fault({FakeFault::NotJson, FakeEndpoint::Chart, "BROKEN", -1, 1});
        const Run result = run(arguments);
        QTEST(result.status, "status");
        // Console lines (a parser's diagnostic) may come before the message.
        QVERIFY2(result.err.startsWith(err) || result.err.contains("\n" + err), result.err.constData());
        // Whatever the status, nothing goes to standard output, so a script never takes an error
        // for data.
        QCOMPARE(result.out, QByteArray());
    }

    // A past window is downloaded once and then read from the Parquet file, which holds
    // the same closes and which --read-cache prints the same way; a cut-short copy of it
    // is refused.
    void cache_dir_answers_a_past_window_from_disk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList arguments = QStringList{"--cache-dir", dir.path()} + EARLY_LATE_WINDOW;
        // Starts the count at zero, as earlier tests asked the same fake for charts.
        _fake.clear_requests();
        const Run first = run(arguments);
        QCOMPARE(first.status, 0);
        QCOMPARE(first.err, QByteArray("kelvora-quote: answer from download\n"));
        QCOMPARE(first.out, early_late_csv());
        // Kept as a baseline instead of a fixed number: what matters is that the second run adds
        // nothing to it.
        const int downloads = _fake.request_count(FakeEndpoint::Chart);
        QVERIFY(downloads > 0);

        // Built with the cache's own functions, so the test finds the file without repeating the
        // naming rule.
        const QString file =
            _parquet_path(dir.path(), _cache_key({"EARLY", "LATE"}, "2024-03-04", "2024-03-08"));
        QFile parquet(file);
        QVERIFY2(parquet.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray bytes = parquet.readAll();
        // Every Parquet file begins with these four bytes.
        QVERIFY(bytes.startsWith("PAR1"));
        const auto cached = read_cache_file(file);
        QVERIFY(cached);
        // Compares closes by their text, which reads back to the same double, so a loss of
        // precision in the file would show.
        QCOMPARE(price_table_csv(*cached), first.out);

        const Run second = run(arguments);
        QCOMPARE(second.status, 0);
        QCOMPARE(second.err, QByteArray("kelvora-quote: answer from disk\n"));
        QCOMPARE(second.out, first.out);
        // The message alone could be wrong; the unchanged count proves that no chart was
        // requested.
        QCOMPARE(_fake.request_count(FakeEndpoint::Chart), downloads);

        const Run printed = run({"--read-cache", file});
        QCOMPARE(printed.status, 0);
        QCOMPARE(printed.out, first.out);

        // Half a file, and one that lacks only its last byte. Parquet keeps its index at the end
        // and closes with a marker, so even the second cut has to be noticed, and refused without
        // printing part of the table.
        for (const int length : {int(bytes.size() / 2), int(bytes.size() - 1)}) {
            const QString cut = dir.filePath(QStringLiteral("cut.parquet"));
            QFile out(cut);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(out.write(bytes.left(length)), qint64(length));
            // Closed before the tool runs, so that all bytes are written out when the other
            // process reads them.
            out.close();
            const Run refused = run({"--read-cache", cut});
            QCOMPARE(refused.status, 1);
            QCOMPARE(refused.out, QByteArray());
            QVERIFY2(refused.err.contains("is not a readable price cache file"), refused.err.constData());
        }
    }

    // Leaving out --end must behave like naming today: a window that is still open may gain or
    // change prices and must not be answered from an earlier file.
    void cache_dir_downloads_a_window_ending_today_again_data()
    {
        QTest::addColumn<QStringList>("end");
        const QDate today = QDate::currentDate();  // the tool's clock: the local calendar
        QTest::newRow("--end today") << QStringList{"--end", today.toString(Qt::ISODate)};
        QTest::newRow("no --end") << QStringList{};
    }
    void cache_dir_downloads_a_window_ending_today_again()
    {
        QFETCH(QStringList, end);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList arguments = QStringList{"--cache-dir", dir.path(), "--start",
                                                  QDate::currentDate().addDays(-14).toString(Qt::ISODate)}
                                      + end + QStringList{"EARLY"};
        _fake.clear_requests();
        QByteArray previous;
        // The second run repeats the first with the same folder. A stored answer would keep the
        // count at 1, where attempt 2 expects 2 requests.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const Run result = run(arguments);
            QCOMPARE(result.status, 0);
            QCOMPARE(result.err, QByteArray("kelvora-quote: answer from download\n"));
            // More than five line ends means the header and at least five days, which rules out an
            // empty table passing as a repeatable answer.
            QVERIFY(result.out.count('\n') > 5);
            QCOMPARE(_fake.request_count(FakeEndpoint::Chart), attempt);
            // The first pass has nothing to compare with yet.
            if (attempt == 2)
                QCOMPARE(result.out, previous);
            previous = result.out;
        }
        // Hidden entries are included, so not even a temporary file may be left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void prints_fund_data_as_csv()
    {
        // Fails instead of skipping, so a setup without the recordings cannot pass unnoticed.
        if (!_fixtures)
            QFAIL("recorded answers missing (KELVORA_YAHOO_FIXTURES)");
        const Run result = run({"--fund", "VFINX"});
        QCOMPARE(result.status, 0);
        const QList<QByteArray> lines = result.out.trimmed().split('\n');
        // 11 sectors, 10 holdings and 6 asset classes, in that order. That puts the first holding
        // at index 11 and the first asset line at 11 + 10 = 21, the lines checked below.
        QCOMPARE(lines.size(), 11 + 10 + 6);
        QCOMPARE(lines.first(), QByteArray("sector,realestate,0.0194"));
        QCOMPARE(lines.at(11), QByteArray("holding,NVDA,NVIDIA Corp,0.079510495"));
        QCOMPARE(lines.at(21), QByteArray("asset,cashPosition,0.0058"));
    }

    // A comma or a quote in a name would break the columns, so the field is wrapped in quotes and
    // each quote inside it is doubled. Plain fields stay bare, and the empty parts of the fund
    // data add no lines.
    void fund_csv_quotes_texts_with_commas()
    {
        FundData fund;
        fund.top_holdings.push_back({"BRK-B", "Berkshire Hathaway, \"B\"", 0.5});
        QCOMPARE(fund_data_csv(fund), QByteArray("holding,BRK-B,\"Berkshire Hathaway, \"\"B\"\"\",0.5\n"));
    }

    // The text is the shortest that still gives back the same double: 100.0 loses its fraction,
    // while 0.1 + 0.2 needs 17 digits because it is not the double nearest to 0.3. Very small and
    // very large values switch to an exponent.
    void shortest_text_reads_back_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("recorded close") << 129.0399932861328 << QByteArray("129.0399932861328");
        QTest::newRow("pence") << 1259.5 << QByteArray("1259.5");
        QTest::newRow("whole") << 100.0 << QByteArray("100");
        QTest::newRow("small weight") << 0.0007 << QByteArray("0.0007");
        QTest::newRow("tiny") << 0.00001 << QByteArray("1e-05");
        QTest::newRow("huge") << 1e16 << QByteArray("1e+16");
        QTest::newRow("inexact sum") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
        QTest::newRow("negative") << -2.5 << QByteArray("-2.5");
    }
    void shortest_text_reads_back()
    {
        QFETCH(double, value);
        QTEST(shortest_text(value), "text");
        // QCOMPARE allows doubles a small relative difference, so the exact text above is the
        // stricter of the two checks.
        QCOMPARE(shortest_text(value).toDouble(), value);
    }
};

QTEST_GUILESS_MAIN(TestKelvoraQuote)
#include "test_kelvora_quote.moc"
