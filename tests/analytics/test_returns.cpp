#include <QTest>

#include <cmath>

#include "analytics/returns.h"
#include "analytics_fixture.h"

using namespace kelvora;

Q_DECLARE_METATYPE(QVector<kelvora::CashFlow>)
using kelvora::test::day;
using kelvora::test::Holdings;
using kelvora::test::series;

namespace {

// Day 0, one year on and two years on (2024 is a leap year: 365 days each).
const char *const Y0 = "2023-01-02";
const char *const Y1 = "2024-01-02";
const char *const Y2 = "2025-01-01";

bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance * std::max(1.0, std::abs(b));
}

} // namespace

class TestReturns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void one_purchase();
    void two_purchases_with_a_price_move_between();
    void mid_window_purchase_with_flat_prices_is_no_gain();
    void fees_count_as_money_put_in();
    void a_holding_priced_late_is_not_a_gain();
    void no_rate_when_none_exists_data();
    void no_rate_when_none_exists();
    void rates_far_from_zero_are_found_data();
    void rates_far_from_zero_are_found();
    void of_two_rates_the_one_nearest_zero();
    void benchmark_change_from_its_close_on_the_first_date();
};

void TestReturns::of_two_rates_the_one_nearest_zero()
{
    // -100 + 230 / u - 132 / u^2 = 0 for u = 1.1 and u = 1.2.
    const auto rate = annual_rate_netting_to_zero({{0, -100.0}, {365, 230.0}, {730, -132.0}});
    QVERIFY(rate);
    QVERIFY2(near(*rate, 0.10), qPrintable(QString::number(*rate, 'g', 17)));
}

void TestReturns::one_purchase()
{
    Holdings h;
    auto &a = h.add("A");
    Holdings::buy(a, Y0, 1000, 0, 100);
    const ValueSeries s = compute_value_series(
        h.all(), {{"A", series({{Y0, 10.0}, {"2023-07-03", 12.0}, {Y1, 11.0}})}});

    const QVector<double> twr = time_weighted_return_pct(s);
    QCOMPARE(twr.size(), 3);
    QVERIFY(near(twr.at(1), 20.0));
    QVERIFY(near(twr.at(2), 10.0));
    const auto mwr = money_weighted_annual_rate(s);
    QVERIFY(mwr);
    QVERIFY(near(*mwr, 0.10));
}

void TestReturns::two_purchases_with_a_price_move_between()
{
    // 10 units at 100, then 10 more at 120 a year later, then the price falls to 108:
    // the time-weighted return is 1.2 × 0.9 − 1 = +8 %, while the money-weighted rate
    // u = 1 + r solves 1000 u² + 1200 u = 2160.
    Holdings h;
    auto &a = h.add("A");
    Holdings::buy(a, Y0, 1000, 0, 10);
    Holdings::buy(a, Y1, 1200, 0, 10);
    const ValueSeries s = compute_value_series(
        h.all(), {{"A", series({{Y0, 100.0}, {Y1, 120.0}, {Y2, 108.0}})}});
    QCOMPARE(s.value, (QVector<double>{1000.0, 2400.0, 2160.0}));

    const QVector<double> twr = time_weighted_return_pct(s);
    QVERIFY(near(twr.at(1), 20.0));
    QVERIFY(near(twr.at(2), 8.0));
    const double u = (-1.2 + std::sqrt(1.44 + 4 * 2.16)) / 2.0;
    const auto mwr = money_weighted_annual_rate(s);
    QVERIFY(mwr);
    QVERIFY2(near(*mwr, u - 1.0), qPrintable(QString::number(*mwr, 'g', 17)));
}

void TestReturns::mid_window_purchase_with_flat_prices_is_no_gain()
{
    // A purchase as large as the holding, half-way, prices unchanged: the value doubles,
    // the return stays 0.
    Holdings h;
    auto &a = h.add("A");
    Holdings::buy(a, "2024-01-08", 1000, 0, 100);
    Holdings::buy(a, "2024-01-10", 1000, 0, 100);
    const ValueSeries s = compute_value_series(
        h.all(), {{"A", series({{"2024-01-08", 10.0}, {"2024-01-09", 10.0}, {"2024-01-10", 10.0},
                                {"2024-01-11", 10.0}})}});
    QCOMPARE(s.value.last(), 2000.0);
    for (double pct : time_weighted_return_pct(s))
        QCOMPARE(pct, 0.0);
    const auto mwr = money_weighted_annual_rate(s);
    QVERIFY(mwr);
    QVERIFY(std::abs(*mwr) < 1e-9);
}

void TestReturns::fees_count_as_money_put_in()
{
    // 1,010 paid with 10 in fees for 1,000 of units, flat for a year: the money put in
    // comes back 1 % short, and the rate says so; the price alone did not move.
    Holdings h;
    auto &a = h.add("A");
    Holdings::buy(a, Y0, 500, 0, 50);
    Holdings::buy(a, "2023-07-03", 1010, 10, 100);
    const ValueSeries s = compute_value_series(
        h.all(), {{"A", series({{Y0, 10.0}, {"2023-07-03", 10.0}, {Y1, 10.0}})}});
    QCOMPARE(time_weighted_return_pct(s).last(), 0.0);
    const auto mwr = money_weighted_annual_rate(s);
    QVERIFY(mwr);
    QVERIFY(*mwr < -0.005 && *mwr > -0.02);
    // The rate nets the flows to zero.
    const double t = QDate(2023, 1, 2).daysTo(QDate(2023, 7, 3)) / 365.0;
    QVERIFY(std::abs(-500.0 - 1010.0 / std::pow(1 + *mwr, t) + 1500.0 / (1 + *mwr)) < 1e-6);
}

void TestReturns::a_holding_priced_late_is_not_a_gain()
{
    // B was bought before the window but its first close comes a day later: its value
    // entering is not performance.
    Holdings h;
    auto &a = h.add("A");
    auto &b = h.add("B");
    Holdings::buy(a, "2024-01-08", 100, 0, 10);
    Holdings::buy(b, "2024-01-01", 100, 0, 10);
    const ValueSeries s = compute_value_series(
        h.all(), {{"A", series({{"2024-01-08", 10.0}, {"2024-01-09", 10.0}})},
                  {"B", series({{"2024-01-09", 10.0}})}});
    QCOMPARE(time_weighted_return_pct(s).last(), 0.0);
    const auto mwr = money_weighted_annual_rate(s);
    QVERIFY(mwr);
    QVERIFY(std::abs(*mwr) < 1e-9);
}

void TestReturns::no_rate_when_none_exists_data()
{
    QTest::addColumn<QVector<CashFlow>>("flows");
    QTest::newRow("nothing") << QVector<CashFlow>{};
    QTest::newRow("one date") << QVector<CashFlow>{{0, -100}, {0, 100}};
    QTest::newRow("all lost") << QVector<CashFlow>{{0, -100}, {365, 0}};
    QTest::newRow("only money put in") << QVector<CashFlow>{{0, -100}, {100, -50}, {365, -10}};
    QTest::newRow("only zeros") << QVector<CashFlow>{{0, 0}, {365, 0}};
}

void TestReturns::no_rate_when_none_exists()
{
    QFETCH(QVector<CashFlow>, flows);
    QVERIFY(!annual_rate_netting_to_zero(flows));
}

void TestReturns::rates_far_from_zero_are_found_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<double>("growth");
    QTest::newRow("tripled in a year") << 365.0 << 3.0;
    QTest::newRow("99 % lost in a year") << 365.0 << 0.01;
    QTest::newRow("+5 % in three days") << 3.0 << 1.05;
    QTest::newRow("-50 % in a week") << 7.0 << 0.5;
    QTest::newRow("+1 % over thirty years") << 10957.0 << 1.01;
}

void TestReturns::rates_far_from_zero_are_found()
{
    QFETCH(double, days);
    QFETCH(double, growth);
    const auto rate = annual_rate_netting_to_zero({{0, -1000.0}, {days, 1000.0 * growth}});
    QVERIFY(rate);
    QVERIFY2(near(*rate, std::pow(growth, 365.0 / days) - 1.0, 1e-9),
             qPrintable(QString::number(*rate, 'g', 17)));
}

void TestReturns::benchmark_change_from_its_close_on_the_first_date()
{
    const QVector<QDate> dates{day("2024-01-08"), day("2024-01-09"), day("2024-01-10")};
    // Base: the close of the 5th, the last on or before the first date.
    const auto change = benchmark_change_pct(
        dates, series({{"2024-01-05", 100.0}, {"2024-01-09", 110.0}, {"2024-01-11", 130.0}}));
    QCOMPARE(change.size(), 3);
    QCOMPARE(change.at(0), 0.0);
    QCOMPARE(change.at(1), 10.0);  // fuzzy for a single double
    QCOMPARE(change.at(2), 10.0);
    // No close on or before the first date, or none at all: flat at 0.
    QCOMPARE(benchmark_change_pct(dates, series({{"2024-01-09", 110.0}})),
             (QVector<double>{0.0, 0.0, 0.0}));
    QCOMPARE(benchmark_change_pct(dates, DatedSeries{}), (QVector<double>{0.0, 0.0, 0.0}));
}

QTEST_GUILESS_MAIN(TestReturns)
#include "test_returns.moc"
