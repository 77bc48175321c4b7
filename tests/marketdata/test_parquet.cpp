/*
 * Writes price tables to Parquet bytes in memory, reads them back and checks that names, dates,
 * values and nulls survive. pattern_table supplies the larger inputs, with NaN standing for a
 * null, and round_trip joins the writer to the reader. Other tests cut, flip or overwrite bytes,
 * or search them for metadata text. The reader reports a refused file as an empty optional, and
 * the tests share no state.
 */
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "marketdata/parquet/parquet_table.h"

using namespace kelvora;
using namespace kelvora::parquet;

// QVariant must know this type before a test data column can hold it, and the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(kelvora::parquet::WriteOptions)

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Columns whose nulls exercise the level encoder: long runs, short alternations,
// leading and trailing nulls, lengths that are not a multiple of eight.
PriceTable pattern_table(int rows)
{
    // One day per row plus two more after every fifth: rows 4 and 5 fall 4 and 7 days after the
    // start, so the dates rise strictly but with gaps.
    QVector<QDate> dates;
    for (int r = 0; r < rows; ++r)
        dates.push_back(QDate(1999, 12, 30).addDays(r * 1 + (r / 5) * 2));
    QVector<double> dense, alternating, runs, sparse, empty, noisy;
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    for (int r = 0; r < rows; ++r) {
        dense.push_back(1000.0 + r * 0.25);
        alternating.push_back(r % 2 ? NaN : -r / 3.0);
        // Thirteen values, then thirteen nulls: the first run ends at row 13, off the multiples of
        // eight.
        runs.push_back((r / 13) % 2 ? NaN : 1e-300 * (r + 1));
        sparse.push_back(r == rows - 1 || r == 3 ? 7.5 : NaN);
        empty.push_back(NaN);
        noisy.push_back(rng.bounded(4) == 0 ? NaN : rng.generateDouble() * 1e6);
    }
    return PriceTable(dates, {"GC=F", "^GSPC", "BRK/B", "Ünïcödé €", "EMPTY", "noise"},
                      {dense, alternating, runs, sparse, empty, noisy});
}

std::optional<PriceTable> round_trip(const PriceTable &t, const WriteOptions &o)
{
    const auto bytes = write_price_table(t, o);
    return read_price_table(bytes.data(), bytes.size());
}
} // namespace

class TestParquet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void round_trips_every_value_and_null_data()
    {
        QTest::addColumn<WriteOptions>("options");
        QTest::addColumn<int>("rows");
        for (int rows : {1, 7, 8, 9, 17, 1000, 7801}) {
            QTest::addRow("snappy, timestamp, %d rows", rows)
                << WriteOptions{SNAPPY, DateStorage::timestamp_millis} << rows;
            QTest::addRow("plain, date, %d rows", rows)
                << WriteOptions{UNCOMPRESSED, DateStorage::date32} << rows;
        }
    }
    void round_trips_every_value_and_null()
    {
        QFETCH(WriteOptions, options);
        QFETCH(int, rows);
        const PriceTable t = pattern_table(rows);
        const auto back = round_trip(t, options);
        QVERIFY(back.has_value());
        // This can pass only if PriceTable's equality counts two NaNs as equal, since plain == on
        // NaN is false.
        QCOMPARE(*back, t);
    }

    void keeps_duplicate_names_and_a_ticker_named_like_the_index()
    {
        const PriceTable t({QDate(2020, 1, 2), QDate(2020, 1, 3)}, {"Date", "A", "A"},
                           {{1, 2}, {NaN, 3}, {4, NaN}});
        // A ticker already uses "Date", so the index has to take another name or the two columns
        // would clash.
        QCOMPARE(index_column_name(t), QStringLiteral("__index_level_0__"));
        const auto back = round_trip(t, {});
        QVERIFY(back.has_value());
        QCOMPARE(*back, t);
    }

    void keeps_a_table_without_tickers_or_rows()
    {
        const PriceTable no_columns({QDate(2020, 1, 2)}, {}, {});
        QCOMPARE(*round_trip(no_columns, {}), no_columns);
        const PriceTable no_rows({}, {"A"}, {{}});
        QCOMPARE(*round_trip(no_rows, {}), no_rows);
    }

    void rejects_every_cut_short_file()
    {
        const auto bytes = write_price_table(pattern_table(50));
        // n stops one short of the full size, so the intact file is not among the prefixes.
        for (std::size_t n = 0; n < bytes.size(); ++n)
            QVERIFY2(!read_price_table(bytes.data(), n).has_value(), qPrintable(QString::number(n)));
    }

    void rejects_or_survives_damaged_bytes()
    {
        // Every single-byte change either still reads or is refused; none may crash
        // (the sanitizer build checks the rest).
        const auto good = write_price_table(pattern_table(20), {UNCOMPRESSED, DateStorage::date32});
        for (std::size_t i = 0; i < good.size(); ++i) {
            auto bytes = good;
            // XOR with a nonzero mask changes the byte whatever it held, and the fresh copy keeps
            // the damage to one byte.
            bytes[i] ^= 0x5A;
            (void)read_price_table(bytes.data(), bytes.size());
        }
    }

    void refuses_dates_out_of_order()
    {
        const PriceTable t({QDate(2020, 1, 2), QDate(2020, 1, 3)}, {"A"}, {{1, 2}});
        auto bytes = write_price_table(t, {UNCOMPRESSED, DateStorage::date32});
        // the index page values are the first INT32s after the page header: swap them
        const qint32 a = 18263, b = 18264;  // 2020-01-02 and 2020-01-03 as days since 1970
        const auto *pa = reinterpret_cast<const std::uint8_t *>(&a);
        const auto at = std::search(bytes.begin(), bytes.end(), pa, pa + 4);
        QVERIFY(at != bytes.end());
        // Only the first date is overwritten, so the index reads 18264, 18264: equal neighbours
        // must be refused too, not just falling ones.
        std::memcpy(&*at, &b, 4);
        QVERIFY(!read_price_table(bytes.data(), bytes.size()).has_value());
    }

    void writes_pandas_metadata_naming_the_index()
    {
        const auto bytes = write_price_table(pattern_table(3));
        const std::string text(bytes.begin(), bytes.end());
        QVERIFY(text.find("pandas") != std::string::npos);
        QVERIFY(text.find("\"index_columns\":[\"Date\"]") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestParquet)
#include "test_parquet.moc"
