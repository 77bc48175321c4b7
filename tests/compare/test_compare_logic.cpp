#include <QTest>

#include <cmath>

#include "compare/compare_logic.h"

using namespace kelvora;

class TestCompareLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void presets_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QDate>("start");
        QTest::newRow("1M from 31 March ends on the last day of February")
            << QDate(2024, 3, 31) << "1M" << QDate(2024, 2, 29);
        QTest::newRow("1M from 31 March in a common year")
            << QDate(2023, 3, 31) << "1M" << QDate(2023, 2, 28);
        QTest::newRow("6M from 31 August") << QDate(2024, 8, 31) << "6M" << QDate(2024, 2, 29);
        QTest::newRow("1Y from 29 February") << QDate(2024, 2, 29) << "1Y" << QDate(2023, 2, 28);
        QTest::newRow("4 x 1Y lands on a leap day again")
            << QDate(2024, 2, 29) << "20Y" << QDate(2004, 2, 29);
        QTest::newRow("30Y plain") << QDate(2026, 12, 20) << "30Y" << QDate(1996, 12, 20);
    }

    void presets()
    {
        QFETCH(QDate, today);
        QFETCH(QString, item);
        QFETCH(QDate, start);
        const RangeChoice c = parse_range_item(item, "auto");
        const QDate got = c.kind == RangeChoice::Years ? years_before(today, c.count)
                                                       : months_before(today, c.count);
        QCOMPARE(got, start);
    }

    void range_items()
    {
        QCOMPARE(parse_range_item("auto", "auto").kind, RangeChoice::Auto);
        QCOMPARE(parse_range_item("Custom", "auto").kind, RangeChoice::Custom);
        QCOMPARE(parse_range_item("10Y", "auto").count, 10);
        QCOMPARE(parse_range_item("3M", "auto").kind, RangeChoice::Months);
        QCOMPARE(parse_range_item("Y", "auto").kind, RangeChoice::Unknown);
    }

    void benchmark_items_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("name");
        QTest::newRow("index") << "S&P 500 (^GSPC)" << "^GSPC" << "S&P 500";
        QTest::newRow("future") << "Gold (GC=F)" << "GC=F" << "Gold";
        QTest::newRow("none") << "(None)" << "" << "(None)";
        QTest::newRow("first pair wins") << "A (X) (Y)" << "X" << "A";
        QTest::newRow("empty pair") << "A ()" << "" << "A";
        QTest::newRow("no pair") << "Plain" << "" << "Plain";
    }

    void benchmark_items()
    {
        QFETCH(QString, item);
        QFETCH(QString, ticker);
        QFETCH(QString, name);
        QCOMPARE(benchmark_ticker(item), ticker);
        QCOMPARE(benchmark_name(item), name);
    }

    void request_appends_the_benchmark_once()
    {
        QCOMPARE(plot_request({"GC=F", "SI=F"}, "^GSPC"), (QStringList{"GC=F", "SI=F", "^GSPC"}));
        QCOMPARE(plot_request({"GC=F", "SI=F"}, "GC=F"), (QStringList{"GC=F", "SI=F"}));
        QCOMPARE(plot_request({"GC=F"}, ""), QStringList{"GC=F"});
    }

    void dates_are_placed_at_midnight_utc()
    {
        QCOMPARE(date_to_x(QDate(1970, 1, 2)), 86400.0);
        QCOMPARE(date_to_x(QDate(2024, 3, 15)), 1710460800.0);
    }

    // Columns as the price worker delivers them: B has a gap, A a single price, X was not
    // requested as an instrument, BM is the benchmark.
    static PriceTable worker_table()
    {
        const double nan = std::nan("");
        return PriceTable({QDate(2024, 1, 1), QDate(2024, 1, 2), QDate(2024, 1, 3),
                           QDate(2024, 1, 4)},
                          {"B", "A", "X", "BM"},
                          {{1, 2, nan, 4}, {nan, 5, nan, nan}, {1, 2, 3, 4}, {50, nan, 55, 60}});
    }

    static QString name_of(const QString &ticker) { return "name of " + ticker; }

    void series_from_the_worker_table_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QVector<double>>("benchmark_y");
        QTest::addColumn<double>("benchmark_first");
        QTest::newRow("relative: benchmark rebased to 100")
            << "relative" << QVector<double>{100, 110, 120} << 100.0;
        QTest::newRow("absolute: benchmark as delivered")
            << "absolute" << QVector<double>{50, 55, 60} << 50.0;
    }

    void series_from_the_worker_table()
    {
        QFETCH(QString, mode);
        QFETCH(QVector<double>, benchmark_y);
        QFETCH(double, benchmark_first);

        const auto out =
            build_compare_series(worker_table(), {"A", "B"}, "BM", "Bench", mode, name_of);
        QCOMPARE(out.size(), 2);  // A has one price only, X was not asked for

        const SeriesInput &b = out.at(0);
        QCOMPARE(b.name, QStringLiteral("name of B"));
        QCOMPARE(*b.ticker, QStringLiteral("B"));
        QCOMPARE(b.x, (QVector<double>{date_to_x(QDate(2024, 1, 1)), date_to_x(QDate(2024, 1, 2)),
                                       date_to_x(QDate(2024, 1, 4))}));
        QCOMPARE(b.y, (QVector<double>{1, 2, 4}));
        QCOMPARE(*b.first_value, 1.0);
        QCOMPARE(*b.pct_change, 300.0);
        QVERIFY(!b.is_benchmark);
        QVERIFY(!b.is_portfolio);

        const SeriesInput &bm = out.at(1);
        QCOMPARE(bm.name, QStringLiteral("Bench"));
        QCOMPARE(*bm.ticker, QStringLiteral("BM"));
        QVERIFY(bm.is_benchmark);
        QCOMPARE(bm.x.size(), 3);
        QCOMPARE(bm.y.size(), benchmark_y.size());
        for (int i = 0; i < bm.y.size(); ++i)
            QCOMPARE(bm.y.at(i), benchmark_y.at(i));
        QCOMPARE(*bm.first_value, benchmark_first);
        QCOMPARE(*bm.pct_change, 20.0);
    }

    void a_ticked_benchmark_is_one_benchmark_record()
    {
        const auto out = build_compare_series(worker_table(), {"BM", "B"}, "BM", "Bench",
                                              "relative", name_of);
        QCOMPARE(out.size(), 2);
        QCOMPARE(out.at(0).name, QStringLiteral("name of B"));
        QCOMPARE(out.at(1).name, QStringLiteral("Bench"));
        QVERIFY(out.at(1).is_benchmark);
    }

    void a_benchmark_without_two_prices_is_left_out_data()
    {
        QTest::addColumn<QString>("benchmark");
        QTest::newRow("one price") << "A";
        QTest::newRow("no column") << "^GSPC";
    }

    void a_benchmark_without_two_prices_is_left_out()
    {
        QFETCH(QString, benchmark);
        const auto out = build_compare_series(worker_table(), {"B"}, benchmark, "Bench",
                                              "relative", name_of);
        QCOMPARE(out.size(), 1);
        QCOMPARE(*out.at(0).ticker, QStringLiteral("B"));
    }

    void a_first_price_of_zero_has_no_change()
    {
        const PriceTable table({QDate(2024, 1, 1), QDate(2024, 1, 2)}, {"Z", "BM"},
                               {{0, 5}, {0, 7}});
        const auto out = build_compare_series(table, {"Z"}, "BM", "Bench", "relative", name_of);
        QCOMPARE(out.size(), 2);
        QVERIFY(std::isnan(*out.at(0).pct_change));
        QCOMPARE(*out.at(0).first_value, 0.0);
        // the benchmark cannot be rebased: drawn as delivered, its start still 100
        QVERIFY(std::isnan(*out.at(1).pct_change));
        QCOMPARE(out.at(1).y, (QVector<double>{0, 7}));
        QCOMPARE(*out.at(1).first_value, 100.0);
    }
};

QTEST_APPLESS_MAIN(TestCompareLogic)
#include "test_compare_logic.moc"
