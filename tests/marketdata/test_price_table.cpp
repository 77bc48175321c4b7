#include <QTest>

#include <cmath>
#include <limits>

#include "marketdata/price_table.h"

using namespace kelvora;

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();

PriceTable sample()
{
    // A: gap on day 2; B: starts on day 2; C: never has a value
    return PriceTable({QDate(2024, 1, 2), QDate(2024, 1, 3), QDate(2024, 1, 4), QDate(2024, 1, 5)},
                      {"A", "B", "C"},
                      {{1.0, NaN, 3.0, NaN}, {NaN, NaN, 20.0, 21.0}, {NaN, NaN, NaN, NaN}});
}
} // namespace

class TestPriceTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drops_rows_and_columns_without_values()
    {
        const PriceTable t = sample().drop_empty_rows();
        QCOMPARE(t.dates(), (QVector<QDate>{QDate(2024, 1, 2), QDate(2024, 1, 4), QDate(2024, 1, 5)}));
        const PriceTable c = t.drop_empty_columns();
        QCOMPARE(c.column_names(), (QStringList{"A", "B"}));
        QCOMPARE(c.row_count(), 3);
    }

    void first_last_and_latest_valid_values()
    {
        const PriceTable t = sample();
        QCOMPARE(t.first_valid(1)->first, QDate(2024, 1, 4));
        QCOMPARE(t.last_valid(0)->second, 3.0);
        QVERIFY(!t.first_valid(2).has_value());
        // on or before a date between rows, and before the first row
        QCOMPARE(t.latest_on_or_before(0, QDate(2024, 1, 3))->second, 1.0);
        QCOMPARE(t.latest_on_or_before(1, QDate(2024, 2, 1))->second, 21.0);
        QVERIFY(!t.latest_on_or_before(0, QDate(2023, 12, 31)).has_value());
        QCOMPARE(t.valid_values(0).size(), 2);
    }

    void rejects_ragged_columns()
    {
        QVERIFY_EXCEPTION_THROWN(PriceTable({QDate(2024, 1, 2)}, {"A"}, {{1.0, 2.0}}),
                                 std::invalid_argument);
    }
};

QTEST_APPLESS_MAIN(TestPriceTable)
#include "test_price_table.moc"
