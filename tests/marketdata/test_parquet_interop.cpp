// Our Parquet files read by independent readers (DuckDB, hyparquet), and files written by
// DuckDB read by ours. The readers run under node from the npm packages the
// parquet_npm_install test puts into the build tree.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "marketdata/parquet/parquet_table.h"

using namespace kelvora;
using namespace kelvora::parquet;

// Lets the data rows below carry WriteOptions through addColumn and QFETCH.
Q_DECLARE_METATYPE(kelvora::parquet::WriteOptions)

namespace {
// Stands for a missing cell in both the tables built here and those rebuilt from JSON.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Gives the eight bytes of a double as 16 hex digits, so 1.0 becomes 000000000000f03f. Comparing
// these is stricter than ==, which takes 0.0 and -0.0 as equal.
QString hex_of(double v)
{
    unsigned char b[8];
    std::memcpy(b, &v, 8);  // little-endian hosts only, as the Parquet bytes
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(b), 8).toHex());
}

// Runs the interop script; the JSON it prints, or the reason it failed.
QJsonObject node(const QStringList &args, QString &error)
{
    // On each early return the destructor kills a process that is still running, so a hung script
    // does not outlive the call.
    QProcess p;
    p.start(QStringLiteral(KELVORA_NODE), QStringList{QStringLiteral(KELVORA_INTEROP_SCRIPT)} + args);
    if (!p.waitForStarted(30000)) {
        error = QStringLiteral("cannot start node (%1): %2").arg(KELVORA_NODE, p.errorString());
        return {};
    }
    // The order matters: exit status and code mean something only once the process has finished,
    // and the code only after a normal exit. The limit is four minutes. The error text is set on
    // failure but not cleared on success, so callers pass in an empty string.
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("node %1 failed: %2").arg(args.join(' '), QString::fromUtf8(p.readAllStandardError()));
        return {};
    }
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &pe);
    if (!doc.isObject())
        error = QStringLiteral("node printed no JSON: %1").arg(pe.errorString());
    return doc.object();
}

// Rebuilds a table from the script's JSON: ISO dates, column names, and one array of cells for
// each column. A cell is either null or the hex of a double's bytes, which avoids any rounding
// through decimal text.
PriceTable table_of(const QJsonObject &dump)
{
    QVector<QDate> dates;
    for (const auto &d : dump["dates"].toArray())
        dates.push_back(QDate::fromString(d.toString(), Qt::ISODate));
    QStringList names;
    for (const auto &n : dump["columns"].toArray())
        names.push_back(n.toString());
    QVector<QVector<double>> columns;
    for (const auto &col : dump["values"].toArray()) {
        QVector<double> values;
        for (const auto &v : col.toArray()) {
            if (v.isNull()) {
                values.push_back(NaN);
                continue;
            }
            const QByteArray bytes = QByteArray::fromHex(v.toString().toLatin1());
            double d;
            // Takes the bytes in the host's order, the inverse of hex_of, so the cell needs its
            // full 16 digits.
            std::memcpy(&d, bytes.constData(), 8);
            values.push_back(d);
        }
        columns.push_back(values);
    }
    return PriceTable(dates, names, columns);
}

// Compares value by value, so a difference names its cell.
void compare_cells(const PriceTable &got, const PriceTable &want)
{
    // Names and dates are checked first because the loops use the counts of want to index both
    // tables. A failed check returns from this helper only: the test is marked failed, but its
    // caller carries on.
    QCOMPARE(got.column_names(), want.column_names());
    QCOMPARE(got.dates(), want.dates());
    for (int c = 0; c < want.column_count(); ++c) {
        for (int r = 0; r < want.row_count(); ++r) {
            const double a = got.value(r, c), b = want.value(r, c);
            const QString where = QStringLiteral("%1 on %2").arg(want.column_names()[c], want.dates()[r].toString(Qt::ISODate));
            // Two missing cells match whatever bits their NaNs hold; the byte comparison below is
            // for real values only.
            QVERIFY2(std::isnan(a) == std::isnan(b), qPrintable(where));
            if (!std::isnan(b))
                QVERIFY2(hex_of(a) == hex_of(b), qPrintable(where));
        }
    }
}

// `wide` more tickers make the footer's lists long enough (15 or more entries) for their
// long header form.
PriceTable sample(int rows, int wide = 0)
{
    QVector<QDate> dates;
    QStringList names{"GC=F", "SI=F", "BRK/B", "^GSPC", "Ünï €", "say \"hi\"", "EMPTY", "LATE"};
    for (int w = 0; w < wide; ++w)
        names.push_back(QStringLiteral("W%1.L").arg(w));
    // Sized up front because the loop appends to each column by its index.
    QVector<QVector<double>> columns(names.size());
    for (int r = 0; r < rows; ++r) {
        // The extra tickers follow the eight fixed ones, so their columns start at 8; with wide at
        // 32 the table has 40.
        for (int w = 0; w < wide; ++w)
            columns[8 + w].push_back((r + w) % 7 == 0 ? NaN : 100.0 * w + r / 8.0);
        // Skips a day after every third row: rows 2 and 3 fall 2 and 4 days after the start.
        dates.push_back(QDate(1971, 2, 1).addDays(r + r / 3));
        columns[0].push_back(1000 + r * 0.37 + std::sin(r));
        columns[1].push_back(r % 3 == 0 ? NaN : 15 + r / 1000.0);
        columns[2].push_back((r / 40) % 2 ? NaN : -0.0 + r * 1e-3);
        columns[3].push_back(r % 2 ? NaN : 1e300 / (r + 1));
        // The first value is the smallest positive double, a subnormal that a reader flushing such
        // numbers to zero would lose.
        columns[4].push_back(r == 0 ? 4.9e-324 : r * 1.1);
        columns[5].push_back(r % 9 < 2 ? NaN : 1.0 / (r + 3));
        columns[6].push_back(NaN);
        // Filled in the last five rows only: with 1500 rows, values start at row 1495 after a long
        // run of nulls.
        columns[7].push_back(r < rows - 5 ? NaN : r);
    }
    return PriceTable(dates, names, columns);
}
} // namespace

// Passes tables through files on disk in both directions. The script's JSON is turned back into a
// PriceTable by table_of, so one cell comparison serves for reading and writing.
class TestParquetInterop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void independent_readers_read_our_files_data()
    {
        QTest::addColumn<WriteOptions>("options");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("wide");
        for (const QString reader : {"read-duckdb", "read-hyparquet"}) {
            QTest::addRow("snappy, timestamp index, %s", qPrintable(reader))
                << WriteOptions{SNAPPY, DateStorage::timestamp_millis} << reader << 0;
            QTest::addRow("uncompressed, date index, %s", qPrintable(reader))
                << WriteOptions{UNCOMPRESSED, DateStorage::date32} << reader << 0;
            QTest::addRow("snappy, 40 tickers, %s", qPrintable(reader))
                << WriteOptions{SNAPPY, DateStorage::timestamp_millis} << reader << 32;
        }
    }
    void independent_readers_read_our_files()
    {
        QFETCH(WriteOptions, options);
        QFETCH(QString, reader);
        QFETCH(int, wide);
        QTemporaryDir dir;
        const QString path = dir.filePath("ours.parquet");
        const PriceTable table = sample(1500, wide);
        const auto bytes = write_price_table(table, options);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
        // Closing flushes the buffered bytes; without it node, a separate process, could find a
        // short file.
        f.close();

        QString error;
        const QJsonObject dump = node({reader, path}, error);
        // Checked before the dump is used, because a failed run returns an empty object.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(dump["index"].toString(), QStringLiteral("Date"));
        compare_cells(table_of(dump), table);

        // Only the DuckDB dump is checked for schema and key-value metadata; the other reader is
        // compared on index name and cells.
        if (reader == QLatin1String("read-duckdb")) {
            // the index carries both its converted and its logical type, and pandas
            // metadata names it the index
            const QJsonObject index = dump["schema"].toArray().at(1).toObject();
            // Entry 0 of a Parquet schema is the root, so entry 1 is the first column, here the
            // index. REQUIRED means that it can hold no nulls.
            QCOMPARE(index["repetition_type"].toString(), QStringLiteral("REQUIRED"));
            QCOMPARE(index["converted_type"].toString(),
                     options.dates == DateStorage::date32 ? QStringLiteral("DATE") : QStringLiteral("TIMESTAMP_MILLIS"));
            QVERIFY(!index["logical_type"].toString().isEmpty());
            bool found = false;
            for (const auto &kv : dump["key_value"].toArray()) {
                if (kv.toObject()["key"].toString() != QLatin1String("pandas"))
                    continue;
                // The metadata value is itself JSON text inside the dump, so it needs a second
                // parse.
                const auto pandas = QJsonDocument::fromJson(kv.toObject()["value"].toString().toUtf8()).object();
                QCOMPARE(pandas["index_columns"].toArray(), QJsonArray{"Date"});
                found = true;
            }
            // Without this, a file with no pandas entry would pass, as the loop would check
            // nothing.
            QVERIFY(found);
        }
    }

    void we_read_what_duckdb_wrote_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("dates");
        QTest::newRow("snappy, DATE") << "snappy" << "date";
        QTest::newRow("uncompressed, TIMESTAMP_MS") << "uncompressed" << "timestamp";
    }
    void we_read_what_duckdb_wrote()
    {
        QFETCH(QString, codec);
        QFETCH(QString, dates);
        QTemporaryDir dir;
        const QString path = dir.filePath("duckdb.parquet");
        QString error;
        // The script writes the file and prints the content it wrote in the same JSON shape, which
        // then serves as the expected table.
        const QJsonObject written = node({"write-duckdb", path, codec, dates}, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        PriceTable got;
        try {
            // This entry point throws with a reason where read_price_table only returns an empty
            // optional, so a failure can say what was wrong.
            got = decode_price_table(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
        } catch (const FormatError &e) {
            QFAIL(e.what());
        }
        compare_cells(got, table_of(written));
        // A fixed count, because two tables that were both empty or short would still agree cell
        // by cell.
        QCOMPARE(got.row_count(), 3000);
    }

    void refuses_files_outside_its_subset()
    {
        // hyparquet-writer writes v2 data pages, which the cache never writes
        QTemporaryDir dir;
        const QString path = dir.filePath("v2.parquet");
        QString error;
        node({"write-hyparquet", path}, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The leading magic shows that a Parquet file was really written, so the refusal below is
        // not just due to an empty or foreign file.
        QVERIFY(bytes.startsWith("PAR1"));
        QVERIFY(!read_price_table(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
    }
};

QTEST_GUILESS_MAIN(TestParquetInterop)
#include "test_parquet_interop.moc"
