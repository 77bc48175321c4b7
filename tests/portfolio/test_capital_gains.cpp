#include <QMap>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

#include "portfolio/model/capital_gains.h"

using namespace kelvora;

namespace {

// One line of a case: a purchase ('B', amount = cost with its fees) or a sale ('S',
// amount = gross proceeds, fees = costs of selling).
struct Trade
{
    const char *ticker;
    const char *date;
    char kind;
    double units;
    double amount;
    double fees;
};

// One expected matched part, figures to the pound.
struct Part
{
    const char *date;
    const char *ticker;
    CgtRule rule;
    double units;
    double proceeds;
    double cost;
    double gain;
};

QDate day(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

QVector<CgtTickerHistory> histories_of(const QVector<Trade> &trades)
{
    QMap<QString, CgtTickerHistory> by_ticker;
    for (const Trade &t : trades) {
        CgtTickerHistory &h = by_ticker[QString::fromLatin1(t.ticker)];
        h.ticker = QString::fromLatin1(t.ticker);
        if (t.kind == 'B')
            h.acquisitions.append(CgtAcquisition{day(t.date), t.units, t.amount});
        else
            h.disposals.append(CgtDisposal{day(t.date), t.units, t.amount, t.fees});
    }
    return by_ticker.values().toVector();
}

// HMRC's examples round each figure to the pound, and so may differ from the
// unrounded figure by up to a pound.
bool to_the_pound(double value, double published)
{
    return std::fabs(value - published) < 1.0;
}

} // namespace

Q_DECLARE_METATYPE(QVector<Trade>)
Q_DECLARE_METATYPE(QVector<Part>)

class TestCapitalGains : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matching_data();
    void matching();
    void tax_year_names_data();
    void tax_year_names();
    void exempt_amounts_data();
    void exempt_amounts();
    void year_summary_across_the_year_end();
    void year_2024_25_is_split_at_the_rate_change();
    void selling_fees_are_shared_by_units();
    void a_sale_beyond_the_holding_is_told();
    void account_types_data();
    void account_types();
    void random_case_agrees_with_a_unit_by_unit_computation();
};

void TestCapitalGains::matching_data()
{
    QTest::addColumn<QVector<Trade>>("trades");
    QTest::addColumn<QVector<Part>>("parts");

    // HMRC Capital Gains Manual CG51590 ("Share identification rules for capital
    // gains tax from 6.4.2008: examples"), Example 1 (Ms Davy): the March 2010 sale
    // is matched with the April 2010 purchase (a gain of £60); the December 2010
    // sale is a part disposal of the section 104 holding of 2,500 shares costing
    // £3,700. Proceeds there are net of the costs of disposal.
    QTest::newRow("CG51590 example 1")
        << QVector<Trade>{{"DAVY", "2006-04-15", 'B', 1000, 1300, 0},
                          {"DAVY", "2006-08-04", 'B', 1000, 1450, 0},
                          {"DAVY", "2007-01-19", 'B', 500, 950, 0},
                          {"DAVY", "2010-03-16", 'S', 2000, 6850, 0},
                          {"DAVY", "2010-04-07", 'B', 2000, 6790, 0},
                          {"DAVY", "2010-12-10", 'S', 2200, 7700, 0}}
        << QVector<Part>{{"2010-03-16", "DAVY", CgtRule::ThirtyDays, 2000, 6850, 6790, 60},
                         {"2010-12-10", "DAVY", CgtRule::Pool, 2200, 7700, 3256, 4444}};

    // HMRC Cryptoassets Manual CRYPTO22252 (pooling examples, example 2: the same
    // day rule; the same section 104 rules as for shares): two sales on one day are
    // one disposal of 1,500 for £1,400, matched with that day's purchase of 1,600
    // for £1,000: allowable cost £938, gain £462.
    QTest::newRow("CRYPTO22252 same day")
        << QVector<Trade>{{"B", "2021-01-04", 'B', 5000, 500, 0},
                          {"B", "2021-06-23", 'S', 1000, 800, 0},
                          {"B", "2021-06-23", 'B', 1600, 1000, 0},
                          {"B", "2021-06-23", 'S', 500, 600, 0}}
        << QVector<Part>{{"2021-06-23", "B", CgtRule::SameDay, 1500, 1400, 938, 462}};

    // CRYPTO22255 (example 5: the 30 day rule with the section 104 pool): a pool of
    // 14,000 costing £200,000; 4,000 sold on 30 August for £160,000; 500 bought on
    // 11 September for £17,500. Costs £17,500 (30 days) and £50,000 (pool), a gain
    // of £92,500 in all.
    QTest::newRow("CRYPTO22255 30 days and pool")
        << QVector<Trade>{{"E", "2020-05-01", 'B', 14000, 200000, 0},
                          {"E", "2021-08-30", 'S', 4000, 160000, 0},
                          {"E", "2021-09-11", 'B', 500, 17500, 0}}
        << QVector<Part>{{"2021-08-30", "E", CgtRule::ThirtyDays, 500, 20000, 17500, 2500},
                         {"2021-08-30", "E", CgtRule::Pool, 3500, 140000, 50000, 90000}};

    // CRYPTO22256 (example 6: same day, 30 days and the pool): a pool of 100,000
    // costing £300,000; 31 July buy 10,000 for £45,000 and sell 30,000 for £150,000
    // (same day £45,000 and 30 days £90,000 from 6 August: a gain of £15,000); 5
    // August sell 20,000 for £100,000 (30 days £90,000); 6 August buy 50,000 for
    // £225,000 (10,000 of them join the pool); 7 August sell 100,000 for £150,000
    // from the pool of 110,000 costing £345,000.
    QTest::newRow("CRYPTO22256 all three rules")
        << QVector<Trade>{{"F", "2020-05-01", 'B', 100000, 300000, 0},
                          {"F", "2021-07-31", 'B', 10000, 45000, 0},
                          {"F", "2021-07-31", 'S', 30000, 150000, 0},
                          {"F", "2021-08-05", 'S', 20000, 100000, 0},
                          {"F", "2021-08-06", 'B', 50000, 225000, 0},
                          {"F", "2021-08-07", 'S', 100000, 150000, 0}}
        << QVector<Part>{{"2021-07-31", "F", CgtRule::SameDay, 10000, 50000, 45000, 5000},
                         {"2021-07-31", "F", CgtRule::ThirtyDays, 20000, 100000, 90000, 10000},
                         {"2021-08-05", "F", CgtRule::ThirtyDays, 20000, 100000, 90000, 10000},
                         {"2021-08-07", "F", CgtRule::Pool, 100000, 150000, 313636, -163636}};

    // HMRC helpsheet HS284 "Shares and Capital Gains Tax", Example 3 ("gain for
    // shares in a Section 104 holding", Ms Pierson's Lobster plc shares), 2019
    // edition; later editions keep the figures and move the dates: 1,000
    // shares bought at £4 with £150 of costs and 500 at £4.10 with £80 make a holding
    // of 1,500 costing £6,280. 700 sold at £4.80 with £100 of costs: proceeds £3,260,
    // allowable cost £2,931 (£6,280 x 700 / 1,500), a gain of £329, leaving 800
    // shares costing £3,349. 400 then sold at £5.20 with £105 of costs: proceeds
    // £1,975, allowable cost £1,675, a gain of £300. The dates here keep the
    // example's order and are more than 30 days apart, all the identification needs.
    QTest::newRow("HS284 example 3")
        << QVector<Trade>{{"LOB", "2014-04-01", 'B', 1000, 4150, 0},
                          {"LOB", "2017-09-01", 'B', 500, 2130, 0},
                          {"LOB", "2022-05-01", 'S', 700, 3360, 100},
                          {"LOB", "2023-02-01", 'S', 400, 2080, 105}}
        << QVector<Part>{{"2022-05-01", "LOB", CgtRule::Pool, 700, 3260, 2931, 329},
                         {"2023-02-01", "LOB", CgtRule::Pool, 400, 1975, 1675, 300}};

    // HMRC Capital Gains Manual CG51560 ("the 'same day' and 'bed and breakfast'
    // identification rules"), examples 1 to 3: they give shares and days, no money,
    // so the amounts below are round figures of ours and only the identification
    // (rule, units, day) is HMRC's.
    // Example 1: a holding of 1,000 sold on 1 July and 1,000 bought on 31 July, the
    // 30th day after: the sale is identified with that purchase, not the holding.
    QTest::newRow("CG51560 example 1")
        << QVector<Trade>{{"R", "2019-01-10", 'B', 1000, 1000, 0},
                          {"R", "2020-07-01", 'S', 1000, 3000, 0},
                          {"R", "2020-07-31", 'B', 1000, 2000, 0}}
        << QVector<Part>{{"2020-07-01", "R", CgtRule::ThirtyDays, 1000, 3000, 2000, 1000}};
    // Example 2: a holding of 2,500; 1,700 sold on 27 March and 500 bought on 30
    // March: 500 of the sale are identified with that purchase, 1,200 with the holding.
    QTest::newRow("CG51560 example 2")
        << QVector<Trade>{{"S", "2019-01-10", 'B', 2500, 5000, 0},
                          {"S", "2021-03-27", 'S', 1700, 6800, 0},
                          {"S", "2021-03-30", 'B', 500, 1500, 0}}
        << QVector<Part>{{"2021-03-27", "S", CgtRule::ThirtyDays, 500, 2000, 1500, 500},
                         {"2021-03-27", "S", CgtRule::Pool, 1200, 4800, 2400, 2400}};
    // Example 3: 2,000 sold from a holding of 10,000 on 28 February and 3,000 bought
    // on 31 March of a year that is no leap year, the 31st day after: the sale comes
    // from the holding, and the purchase joins it.
    QTest::newRow("CG51560 example 3")
        << QVector<Trade>{{"T", "2019-01-10", 'B', 10000, 10000, 0},
                          {"T", "2023-02-28", 'S', 2000, 6000, 0},
                          {"T", "2023-03-31", 'B', 3000, 6000, 0},
                          {"T", "2023-06-01", 'S', 11000, 22000, 0}}
        << QVector<Part>{{"2023-02-28", "T", CgtRule::Pool, 2000, 6000, 2000, 4000},
                         {"2023-06-01", "T", CgtRule::Pool, 11000, 22000, 14000, 8000}};

    // A purchase on the day of a sale is matched before the pool, even though the
    // pool is older and cheaper.
    QTest::newRow("same-day purchase")
        << QVector<Trade>{{"VOD.L", "2022-01-10", 'B', 100, 100, 0},
                          {"VOD.L", "2023-05-02", 'S', 100, 500, 0},
                          {"VOD.L", "2023-05-02", 'B', 60, 270, 0}}
        << QVector<Part>{{"2023-05-02", "VOD.L", CgtRule::SameDay, 60, 300, 270, 30},
                         {"2023-05-02", "VOD.L", CgtRule::Pool, 40, 200, 40, 160}};

    // Bought back on the 30th day after the sale: the 30-day rule applies...
    QTest::newRow("re-purchase on day 30")
        << QVector<Trade>{{"ABC", "2022-01-10", 'B', 100, 1000, 0},
                          {"ABC", "2023-06-01", 'S', 100, 800, 0},
                          {"ABC", "2023-07-01", 'B', 100, 820, 0}}
        << QVector<Part>{{"2023-06-01", "ABC", CgtRule::ThirtyDays, 100, 800, 820, -20}};
    // ...on the 31st it does not: the sale comes from the pool.
    QTest::newRow("re-purchase on day 31")
        << QVector<Trade>{{"ABC", "2022-01-10", 'B', 100, 1000, 0},
                          {"ABC", "2023-06-01", 'S', 100, 800, 0},
                          {"ABC", "2023-07-02", 'B', 100, 820, 0}}
        << QVector<Part>{{"2023-06-01", "ABC", CgtRule::Pool, 100, 800, 1000, -200}};

    // A purchase within 30 days of two sales goes to the earlier sale first, and the
    // earliest of two purchases is used first.
    QTest::newRow("30 days: earlier sale, earliest purchase first")
        << QVector<Trade>{{"X", "2022-01-10", 'B', 100, 100, 0},
                          {"X", "2023-03-01", 'S', 30, 300, 0},
                          {"X", "2023-03-05", 'S', 30, 330, 0},
                          {"X", "2023-03-10", 'B', 40, 360, 0},
                          {"X", "2023-03-20", 'B', 40, 400, 0}}
        << QVector<Part>{{"2023-03-01", "X", CgtRule::ThirtyDays, 30, 300, 270, 30},
                         {"2023-03-05", "X", CgtRule::ThirtyDays, 10, 110, 90, 20},
                         {"2023-03-05", "X", CgtRule::ThirtyDays, 20, 220, 200, 20}};

    // Tickers are pooled apart.
    QTest::newRow("two tickers")
        << QVector<Trade>{{"AAA", "2022-01-10", 'B', 10, 100, 0},
                          {"BBB", "2022-01-10", 'B', 10, 500, 0},
                          {"AAA", "2023-01-10", 'S', 5, 100, 0},
                          {"BBB", "2023-01-10", 'S', 5, 200, 0}}
        << QVector<Part>{{"2023-01-10", "AAA", CgtRule::Pool, 5, 100, 50, 50},
                         {"2023-01-10", "BBB", CgtRule::Pool, 5, 200, 250, -50}};
}

void TestCapitalGains::matching()
{
    QFETCH(QVector<Trade>, trades);
    QFETCH(QVector<Part>, parts);
    const CapitalGainsReport report = compute_capital_gains(histories_of(trades));
    QVERIFY2(report.warnings.isEmpty(), qPrintable(report.warnings.join(QLatin1Char('\n'))));
    QCOMPARE(report.matches.size(), parts.size());
    for (int i = 0; i < parts.size(); ++i) {
        const CgtMatch &m = report.matches.at(i);
        const Part &p = parts.at(i);
        const QByteArray where = QByteArray("part ") + QByteArray::number(i);
        QVERIFY2(m.date == day(p.date), where);
        QCOMPARE(m.ticker, QString::fromLatin1(p.ticker));
        QVERIFY2(m.rule == p.rule, where + " rule " + cgt_rule_label(m.rule).toLatin1());
        QVERIFY2(std::fabs(m.units - p.units) < 1e-9, where);
        QVERIFY2(to_the_pound(m.proceeds, p.proceeds), where + " proceeds " + QByteArray::number(m.proceeds));
        QVERIFY2(to_the_pound(m.cost, p.cost), where + " cost " + QByteArray::number(m.cost));
        QVERIFY2(to_the_pound(m.gain, p.gain), where + " gain " + QByteArray::number(m.gain));
    }
}

void TestCapitalGains::tax_year_names_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");  // 0: not a tax year
    QTest::newRow("2023-24") << "2023-24" << 2023;
    QTest::newRow("2008-09") << "2008-09" << 2008;
    QTest::newRow("2099-00 across a century") << "2099-00" << 2099;
    QTest::newRow("before the rules") << "2007-08" << 0;
    QTest::newRow("wrong second year") << "2023-25" << 0;
    QTest::newRow("slash") << "2023/24" << 0;
    QTest::newRow("four digits") << "2023-2024" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("words") << "last year" << 0;
}

void TestCapitalGains::tax_year_names()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    const std::optional<TaxYear> year = TaxYear::parse(text);
    QCOMPARE(year.has_value(), start != 0);
    if (year) {
        QCOMPARE(year->start_year, start);
        QCOMPARE(year->name(), text);
    }
}

void TestCapitalGains::exempt_amounts_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<double>("amount");
    // As HMRC published them for individuals.
    QTest::newRow("2008-09") << "2008-09" << 9600.0;
    QTest::newRow("2017-18") << "2017-18" << 11300.0;
    QTest::newRow("2018-19") << "2018-19" << 11700.0;
    QTest::newRow("2019-20") << "2019-20" << 12000.0;
    QTest::newRow("2020-21") << "2020-21" << 12300.0;
    QTest::newRow("2022-23") << "2022-23" << 12300.0;
    QTest::newRow("2023-24") << "2023-24" << 6000.0;
    QTest::newRow("2024-25") << "2024-25" << 3000.0;
    QTest::newRow("2030-31") << "2030-31" << 3000.0;
}

void TestCapitalGains::exempt_amounts()
{
    QFETCH(QString, year);
    QFETCH(double, amount);
    QCOMPARE(annual_exempt_amount(*TaxYear::parse(year)).value_or(-1.0), amount);
}

void TestCapitalGains::year_summary_across_the_year_end()
{
    // 5 April belongs to the year that ends that day, 6 April to the next.
    const CapitalGainsReport report = compute_capital_gains(histories_of({
        {"AAA", "2023-01-03", 'B', 100, 1000, 0},
        {"AAA", "2024-04-05", 'S', 50, 9000, 0},   // gain 8,500 in 2023-24
        {"AAA", "2024-04-06", 'S', 25, 300, 0},    // loss 200 in 2024-25
        {"AAA", "2024-04-06", 'S', 25, 2800, 0},   // one disposal with the above
    }));
    QVERIFY(report.warnings.isEmpty());
    QCOMPARE(TaxYear::of(day("2024-04-05")).name(), QStringLiteral("2023-24"));
    QCOMPARE(TaxYear::of(day("2024-04-06")).name(), QStringLiteral("2024-25"));

    const CgtYearSummary y23 = summarise_tax_year(report, TaxYear{2023});
    QCOMPARE(y23.disposals, 1);
    QCOMPARE(y23.proceeds, 9000.0);
    QCOMPARE(y23.gains, 8500.0);
    QCOMPARE(y23.losses, 0.0);
    QCOMPARE(y23.net_gain, 8500.0);
    QCOMPARE(*y23.exempt_amount, 6000.0);
    QCOMPARE(y23.taxable_gain, 2500.0);
    QVERIFY(!y23.net_gain_before_rate_change);

    // The two sales of 6 April are one disposal of 50 units for £3,100 against £500
    // of the pool: a gain of £2,600, less than the £3,000 exempt.
    const CgtYearSummary y24 = summarise_tax_year(report, TaxYear{2024});
    QCOMPARE(y24.disposals, 1);
    QCOMPARE(y24.proceeds, 3100.0);
    QCOMPARE(y24.net_gain, 2600.0);
    QCOMPARE(y24.taxable_gain, 0.0);
    QCOMPARE(tax_years_with_disposals(report), (QVector<TaxYear>{TaxYear{2023}, TaxYear{2024}}));
    QCOMPARE(matches_in_tax_year(report, TaxYear{2022}).size(), 0);
}

void TestCapitalGains::year_2024_25_is_split_at_the_rate_change()
{
    const CapitalGainsReport report = compute_capital_gains(histories_of({
        {"AAA", "2023-01-03", 'B', 300, 3000, 0},
        {"AAA", "2024-10-29", 'S', 100, 1500, 0},  // gain 500, before
        {"AAA", "2024-10-30", 'S', 100, 1800, 0},  // gain 800, from the day of the change
        {"AAA", "2025-01-06", 'S', 100, 700, 0},   // loss 300
    }));
    const CgtYearSummary s = summarise_tax_year(report, TaxYear{2024});
    QCOMPARE(s.disposals, 3);
    QCOMPARE(s.gains, 1300.0);
    QCOMPARE(s.losses, 300.0);
    QCOMPARE(s.net_gain, 1000.0);
    QCOMPARE(s.net_gain_before_rate_change.value_or(-1), 500.0);
    QCOMPARE(s.net_gain_from_rate_change.value_or(-1), 500.0);
}

void TestCapitalGains::selling_fees_are_shared_by_units()
{
    // 100 sold for £1,000 gross with £20 of fees; 25 are bought back within 30 days
    // with £5 of buying fees in their £255. The 30-day part carries a quarter of the
    // fees (£245 net), the pool part three quarters (£735 net).
    const CapitalGainsReport report = compute_capital_gains(histories_of({
        {"AAA", "2023-01-03", 'B', 100, 600, 0},
        {"AAA", "2023-06-01", 'S', 100, 1000, 20},
        {"AAA", "2023-06-15", 'B', 25, 255, 5},
    }));
    QCOMPARE(report.matches.size(), 2);
    QCOMPARE(report.matches[0].rule, CgtRule::ThirtyDays);
    QCOMPARE(report.matches[0].proceeds, 245.0);
    QCOMPARE(report.matches[0].cost, 255.0);
    QCOMPARE(report.matches[0].acquired, day("2023-06-15"));
    QCOMPARE(report.matches[1].rule, CgtRule::Pool);
    QCOMPARE(report.matches[1].proceeds, 735.0);
    QCOMPARE(report.matches[1].cost, 450.0);
    QCOMPARE(report.matches[1].gain, 285.0);
}

void TestCapitalGains::a_sale_beyond_the_holding_is_told()
{
    const CapitalGainsReport report = compute_capital_gains(histories_of({
        {"AAA", "2023-01-03", 'B', 10, 100, 0},
        {"AAA", "2023-06-01", 'S', 15, 300, 0},
    }));
    QCOMPARE(report.matches.size(), 1);
    QCOMPARE(report.matches[0].units, 10.0);
    QCOMPARE(report.matches[0].proceeds, 200.0);
    QCOMPARE(report.warnings.size(), 1);
    QVERIFY2(report.warnings[0].contains(QLatin1String("AAA"))
                 && report.warnings[0].contains(QLatin1String("5 units are left out")),
             qPrintable(report.warnings[0]));
}

void TestCapitalGains::account_types_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("tax_free");
    QTest::newRow("ISA") << "ISA" << true;
    QTest::newRow("SIPP") << "SIPP" << true;
    QTest::newRow("LISA") << "LISA" << true;
    QTest::newRow("JISA") << "JISA" << true;
    QTest::newRow("Junior ISA") << "Junior ISA" << true;
    QTest::newRow("Lifetime ISA") << "Lifetime ISA" << true;
    QTest::newRow("Stocks & Shares ISA") << "Stocks & Shares ISA" << true;
    QTest::newRow("lower case") << "stocks and shares isa" << true;
    QTest::newRow("workplace pension") << "Workplace Pension" << true;
    QTest::newRow("SSAS") << "SSAS" << true;
    QTest::newRow("GIA") << "GIA" << false;
    QTest::newRow("Other") << "Other" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("Trading account") << "Trading account" << false;
    QTest::newRow("letters inside a word") << "VISA card" << false;
}

void TestCapitalGains::account_types()
{
    QFETCH(QString, type);
    QFETCH(bool, tax_free);
    QCOMPARE(is_tax_free_account_type(type), tax_free);
}

// A second computation, written share by share: each share bought or sold is one
// item, the same day first, then each sold share (in date order) takes the earliest
// share bought in the next 30 days, then the rest in date order from a pool whose
// every share costs the pool's average. Compared per disposal day and rule.
void TestCapitalGains::random_case_agrees_with_a_unit_by_unit_computation()
{
    QRandomGenerator rng(20231124);
    const QDate base(2022, 1, 3);
    QVector<CgtTickerHistory> histories;
    struct Key
    {
        QString ticker;
        int day;
        int rule;
        bool operator<(const Key &o) const
        {
            return std::tie(ticker, day, rule) < std::tie(o.ticker, o.day, o.rule);
        }
    };
    struct Sums
    {
        double units = 0, proceeds = 0, cost = 0;
    };
    QMap<Key, Sums> expected;

    for (int t = 0; t < 4; ++t) {
        CgtTickerHistory h;
        h.ticker = QStringLiteral("T%1").arg(t);
        struct Share
        {
            int day;
            double value;  // cost of a bought share, net proceeds of a sold one
            bool used;
        };
        QVector<Share> bought, sold;
        int held = 0;
        // Trades in day order, so that no sale is of more than is held.
        int d = 0;
        for (int i = 0; i < 60; ++i) {
            d += rng.bounded(6);  // often several trades a day, often within 30 days
            const int n = 1 + rng.bounded(20);
            if (held >= n && rng.bounded(3) == 0) {
                const double gross = n * (1.0 + rng.bounded(1000) / 100.0);
                const double fees = rng.bounded(500) / 100.0;
                h.disposals.append(CgtDisposal{base.addDays(d), double(n), gross, fees});
                for (int k = 0; k < n; ++k)
                    sold.append(Share{d, (gross - fees) / n, false});
                held -= n;
            } else {
                const double cost = n * (1.0 + rng.bounded(1000) / 100.0) + rng.bounded(300) / 100.0;
                h.acquisitions.append(CgtAcquisition{base.addDays(d), double(n), cost});
                for (int k = 0; k < n; ++k)
                    bought.append(Share{d, cost / n, false});
                held += n;
            }
        }
        // A day's sales are one disposal: every sold share of a day gets the day's
        // average net proceeds, and every bought share the day's average cost.
        auto average_by_day = [](QVector<Share> &shares) {
            QMap<int, QPair<double, int>> sums;
            for (const Share &s : shares) {
                sums[s.day].first += s.value;
                sums[s.day].second += 1;
            }
            for (Share &s : shares)
                s.value = sums[s.day].first / sums[s.day].second;
        };
        average_by_day(bought);
        average_by_day(sold);
        std::stable_sort(bought.begin(), bought.end(), [](const Share &a, const Share &b) { return a.day < b.day; });
        std::stable_sort(sold.begin(), sold.end(), [](const Share &a, const Share &b) { return a.day < b.day; });
        auto add = [&](const Share &s, int rule, double cost) {
            Sums &sum = expected[Key{h.ticker, s.day, rule}];
            sum.units += 1;
            sum.proceeds += s.value;
            sum.cost += cost;
        };
        for (Share &s : sold) {
            for (Share &b : bought) {
                if (!b.used && b.day == s.day) {
                    b.used = s.used = true;
                    add(s, 0, b.value);
                    break;
                }
            }
        }
        for (Share &s : sold) {
            if (s.used)
                continue;
            for (Share &b : bought) {
                if (!b.used && b.day > s.day && b.day <= s.day + 30) {
                    b.used = s.used = true;
                    add(s, 1, b.value);
                    break;
                }
            }
        }
        double pool_units = 0, pool_cost = 0;
        for (int today = 0; today <= d; ++today) {
            for (Share &b : bought) {
                if (!b.used && b.day == today) {
                    b.used = true;
                    pool_units += 1;
                    pool_cost += b.value;
                }
            }
            for (Share &s : sold) {
                if (!s.used && s.day == today) {
                    QVERIFY(pool_units > 0);
                    const double cost = pool_cost / pool_units;
                    s.used = true;
                    pool_units -= 1;
                    pool_cost -= cost;
                    add(s, 2, cost);
                }
            }
        }
        histories.append(h);
    }

    const CapitalGainsReport report = compute_capital_gains(histories);
    QVERIFY2(report.warnings.isEmpty(), qPrintable(report.warnings.join(QLatin1Char('\n'))));
    QMap<Key, Sums> actual;
    for (const CgtMatch &m : report.matches) {
        Sums &sum = actual[Key{m.ticker, int(base.daysTo(m.date)), int(m.rule)}];
        sum.units += m.units;
        sum.proceeds += m.proceeds;
        sum.cost += m.cost;
    }
    QVERIFY(expected.size() > 20);
    QCOMPARE(actual.keys().size(), expected.keys().size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QByteArray where = it.key().ticker.toLatin1() + " day " + QByteArray::number(it.key().day)
                                 + " rule " + QByteArray::number(it.key().rule);
        QVERIFY2(actual.contains(it.key()), where);
        const Sums &a = actual[it.key()];
        QVERIFY2(std::fabs(a.units - it->units) < 1e-6, where);
        QVERIFY2(std::fabs(a.proceeds - it->proceeds) < 1e-6, where);
        QVERIFY2(std::fabs(a.cost - it->cost) < 1e-6, where + " " + QByteArray::number(a.cost) + " vs "
                                                              + QByteArray::number(it->cost));
    }
}

QTEST_GUILESS_MAIN(TestCapitalGains)
#include "test_capital_gains.moc"
