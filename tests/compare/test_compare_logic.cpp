#include <QTest>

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
};

QTEST_APPLESS_MAIN(TestCompareLogic)
#include "test_compare_logic.moc"
