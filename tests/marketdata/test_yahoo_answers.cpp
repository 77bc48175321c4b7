// Reading the service's chart and quoteSummary answers: recorded answers and small
// hand-made ones that show one rule each.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

#include "marketdata/yahoo_answers.h"

using namespace kelvora;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

QString fixture_path(const QString &name)
{
    const QString dir = qEnvironmentVariable("KELVORA_YAHOO_FIXTURES");
    if (dir.isEmpty() || !QFile::exists(QDir(dir).filePath(name)))
        return {};
    return QDir(dir).filePath(name);
}

#define READ_FIXTURE(var, name)                                                                  \
    const QString var##_path = fixture_path(name);                                               \
    if (var##_path.isEmpty())                                                                    \
        QFAIL("recorded answers missing (KELVORA_YAHOO_FIXTURES)");                              \
    QFile var##_file(var##_path);                                                                \
    QVERIFY(var##_file.open(QIODevice::ReadOnly));                                               \
    const QByteArray var = var##_file.readAll();

// A chart answer with the given zone and bars; a close of NaN is written as null.
QByteArray chart(const QByteArray &zone, const QVector<qint64> &stamps, const QVector<double> &closes,
                 int gmtoffset = 0)
{
    QByteArray ts;
    QByteArray cl;
    for (int i = 0; i < stamps.size(); ++i) {
        ts += (i ? "," : "") + QByteArray::number(stamps[i]);
        cl += (i ? "," : "") + (std::isnan(closes[i]) ? QByteArray("null") : QByteArray::number(closes[i], 'g', 17));
    }
    return "{\"chart\":{\"result\":[{\"meta\":{\"exchangeTimezoneName\":\"" + zone
           + "\",\"gmtoffset\":" + QByteArray::number(gmtoffset) + "},\"timestamp\":[" + ts
           + "],\"indicators\":{\"quote\":[{\"close\":[" + cl + "]}]}}],\"error\":null}}";
}

qint64 utc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

class TestYahooAnswers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recorded_chart_answers_give_exchange_dates_and_closes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QDate>("first_date");
        QTest::addColumn<double>("first_close");
        QTest::addColumn<QDate>("last_date");
        QTest::addColumn<double>("last_close");
        QTest::addColumn<QString>("currency");
        // Split-adjusted closes as reported (not adjclose, not multiplied back by 4); the
        // last bar lies after the end of daylight saving time in New York.
        QTest::newRow("US share, split and dividend")
            << "chart-AAPL-2020-08-31-to-2020-11-07.json" << 49 << QDate(2020, 8, 31) << 129.0399932861328
            << QDate(2020, 11, 6) << 118.69000244140625 << "USD";
        // Stamped 00:00 New York, 05:00 UTC.
        QTest::newRow("future") << "chart-GC=F-2020-01-01-to-2020-01-03.json" << 1 << QDate(2020, 1, 2)
                                << 1524.5 << QDate(2020, 1, 2) << 1524.5 << "USD";
        // In pence, as quoted.
        QTest::newRow("London share") << "chart-OCDO.L-2020-01-01-to-2020-01-03.json" << 1 << QDate(2020, 1, 2)
                                      << 1259.5 << QDate(2020, 1, 2) << 1259.5 << "GBp";
    }
    void recorded_chart_answers_give_exchange_dates_and_closes()
    {
        QFETCH(QString, file);
        QFETCH(int, bars);
        READ_FIXTURE(body, file);
        const std::optional<DailyCloses> closes = parse_chart_answer(body);
        QVERIFY(closes);
        QCOMPARE(closes->dates.size(), bars);
        QCOMPARE(closes->closes.size(), bars);
        QTEST(closes->dates.first(), "first_date");
        QTEST(closes->closes.first(), "first_close");
        QTEST(closes->dates.last(), "last_date");
        QTEST(closes->closes.last(), "last_close");
        QTEST(closes->currency, "currency");
        QVERIFY(std::is_sorted(closes->dates.cbegin(), closes->dates.cend()));
        for (const QDate &d : closes->dates)
            QVERIFY2(d.dayOfWeek() <= 5, qPrintable(d.toString(Qt::ISODate)));
    }

    void recorded_not_found_answer_has_no_bars()
    {
        READ_FIXTURE(body, "chart-MDLY-not-found.json");
        QVERIFY(!parse_chart_answer(body));
    }

    void bars_are_dated_in_the_exchange_zone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("gmtoffset");
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<QDate>("date");
        // 10:00 in Sydney (UTC+11 in January) is 23:00 UTC the day before.
        QTest::newRow("Sydney") << QByteArray("Australia/Sydney") << 39600 << utc(2024, 1, 14, 23)
                                << QDate(2024, 1, 15);
        // 09:00 in Tokyo is 00:00 UTC the same day.
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << 32400 << utc(2024, 1, 15, 0) << QDate(2024, 1, 15);
        // 16:00 in New York before and after the change to daylight saving time.
        QTest::newRow("New York, winter") << QByteArray("America/New_York") << -18000 << utc(2024, 3, 8, 21)
                                          << QDate(2024, 3, 8);
        QTest::newRow("New York, summer") << QByteArray("America/New_York") << -18000 << utc(2024, 3, 11, 20)
                                          << QDate(2024, 3, 11);
        // 20:00 in New York is 00:00 UTC the next day in summer.
        QTest::newRow("New York, evening") << QByteArray("America/New_York") << -14400 << utc(2024, 7, 2, 0)
                                           << QDate(2024, 7, 1);
        // An unknown zone: the answer's gmtoffset.
        QTest::newRow("unknown zone") << QByteArray("Nowhere/Atlantis") << 36000 << utc(2024, 1, 14, 23)
                                      << QDate(2024, 1, 15);
    }
    void bars_are_dated_in_the_exchange_zone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, gmtoffset);
        QFETCH(qint64, stamp);
        const auto closes = parse_chart_answer(chart(zone, {stamp}, {42.5}, gmtoffset));
        QVERIFY(closes);
        QCOMPARE(closes->dates.size(), 1);
        QTEST(closes->dates.first(), "date");
    }

    void a_long_history_keeps_dates_across_zone_changes()
    {
        // Every weekday 09:30 New York for ten years: each bar on its own local date.
        QVector<qint64> stamps;
        QVector<double> closes;
        QVector<QDate> expected;
        const QTimeZone zone("America/New_York");
        for (QDate d(2010, 1, 4); d < QDate(2020, 1, 1); d = d.addDays(1)) {
            if (d.dayOfWeek() > 5)
                continue;
            stamps.push_back(QDateTime(d, QTime(9, 30), zone).toSecsSinceEpoch());
            closes.push_back(stamps.size());
            expected.push_back(d);
        }
        const auto read = parse_chart_answer(chart("America/New_York", stamps, closes));
        QVERIFY(read);
        QCOMPARE(read->dates, expected);
    }

    void null_closes_are_dropped_and_the_later_bar_of_a_date_wins_data()
    {
        QTest::addColumn<QVector<qint64>>("stamps");
        QTest::addColumn<QVector<double>>("closes");
        QTest::addColumn<QVector<QDate>>("dates");
        QTest::addColumn<QVector<double>>("expected");
        const qint64 d1 = utc(2024, 5, 1, 13, 30);
        const qint64 d2 = utc(2024, 5, 2, 13, 30);
        const qint64 d2_live = utc(2024, 5, 2, 19, 45);
        QTest::newRow("null dropped") << QVector<qint64>{d1, d2} << QVector<double>{NaN, 11.0}
                                      << QVector<QDate>{QDate(2024, 5, 2)} << QVector<double>{11.0};
        QTest::newRow("live bar replaces the day's bar")
            << QVector<qint64>{d1, d2, d2_live} << QVector<double>{10.0, 11.0, 11.5}
            << QVector<QDate>{QDate(2024, 5, 1), QDate(2024, 5, 2)} << QVector<double>{10.0, 11.5};
        QTest::newRow("null live bar leaves the day's bar")
            << QVector<qint64>{d1, d2, d2_live} << QVector<double>{10.0, 11.0, NaN}
            << QVector<QDate>{QDate(2024, 5, 1), QDate(2024, 5, 2)} << QVector<double>{10.0, 11.0};
        QTest::newRow("all null") << QVector<qint64>{d1} << QVector<double>{NaN} << QVector<QDate>{}
                                  << QVector<double>{};
    }
    void null_closes_are_dropped_and_the_later_bar_of_a_date_wins()
    {
        QFETCH(QVector<qint64>, stamps);
        QFETCH(QVector<double>, closes);
        QFETCH(QVector<QDate>, dates);
        QFETCH(QVector<double>, expected);
        const auto read = parse_chart_answer(chart("America/New_York", stamps, closes));
        if (dates.isEmpty()) {
            QVERIFY(!read);
            return;
        }
        QVERIFY(read);
        QCOMPARE(read->dates, dates);
        QCOMPARE(read->closes, expected);
    }

    void answers_without_bars_and_unreadable_answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("chart error") << QByteArray(R"({"chart":{"result":null,"error":{"code":"Not Found"}}})")
                                     << false;
        QTest::newRow("empty window")
            << QByteArray(R"({"chart":{"result":[{"meta":{},"indicators":{"quote":[{}]}}],"error":null}})") << false;
        QTest::newRow("empty result list") << QByteArray(R"({"chart":{"result":[],"error":null}})") << false;
        QTest::newRow("html page") << QByteArray("<html><body>Will be right back</body></html>") << true;
        QTest::newRow("truncated") << QByteArray(R"({"chart":{"result":[{"meta":{},"timestamp":[1704)") << true;
        QTest::newRow("other JSON") << QByteArray(R"({"finance":{"error":null}})") << true;
        QTest::newRow("empty body") << QByteArray() << true;
        QTest::newRow("huge timestamp")
            << QByteArray(R"({"chart":{"result":[{"timestamp":[1e300],"indicators":{"quote":[{"close":[1]}]}}]}})")
            << true;
        QTest::newRow("largest integer timestamp")
            << QByteArray(R"({"chart":{"result":[{"timestamp":[9223372036854775807],)"
                          R"("indicators":{"quote":[{"close":[1]}]}}]}})")
            << true;
        QTest::newRow("text close")
            << QByteArray(R"({"chart":{"result":[{"timestamp":[1],"indicators":{"quote":[{"close":["x"]}]}}]}})")
            << true;
    }
    void answers_without_bars_and_unreadable_answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, unreadable);
        if (unreadable) {
            QVERIFY_EXCEPTION_THROWN(parse_chart_answer(body), AnswerFormatError);
            return;
        }
        QVERIFY(!parse_chart_answer(body));
    }

    void window_keeps_both_end_dates_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QVector<double>>("expected");
        QTest::newRow("both ends included") << QDate(2024, 1, 2) << QDate(2024, 1, 4) << QVector<double>{2, 3, 4};
        QTest::newRow("open start") << QDate() << QDate(2024, 1, 2) << QVector<double>{1, 2};
        QTest::newRow("open end") << QDate(2024, 1, 5) << QDate() << QVector<double>{5};
        QTest::newRow("between bars") << QDate(2024, 1, 6) << QDate(2024, 1, 7) << QVector<double>{};
        QTest::newRow("reversed") << QDate(2024, 1, 4) << QDate(2024, 1, 2) << QVector<double>{};
    }
    void window_keeps_both_end_dates()
    {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        DailyCloses closes;
        for (int day = 1; day <= 5; ++day) {
            closes.dates.push_back(QDate(2024, 1, day));
            closes.closes.push_back(day);
        }
        const DailyCloses kept = restrict_to_window(closes, first, last);
        QTEST(kept.closes, "expected");
        QCOMPARE(kept.dates.size(), kept.closes.size());
    }

    void columns_merge_over_the_union_of_dates()
    {
        DailyCloses a{{QDate(2024, 1, 2), QDate(2024, 1, 4)}, {1.0, 3.0}, "USD"};
        DailyCloses b{{QDate(2024, 1, 3), QDate(2024, 1, 4)}, {20.0, 30.0}, "GBp"};
        const PriceTable table = merge_close_columns({"A", "EMPTY", "B"}, {a, DailyCloses{}, b});
        const PriceTable expected({QDate(2024, 1, 2), QDate(2024, 1, 3), QDate(2024, 1, 4)}, {"A", "B"},
                                  {{1.0, NaN, 3.0}, {NaN, 20.0, 30.0}});
        QCOMPARE(table, expected);
        QCOMPARE(table.currencies(), QStringList({"USD", "GBp"}));
        QVERIFY(merge_close_columns({"A"}, {DailyCloses{}}).is_empty());
    }

    void recorded_fund_answers_give_weights_in_both_number_forms_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("technology");
        QTest::addColumn<QString>("first_holding");
        QTest::addColumn<QString>("first_name");
        QTest::addColumn<double>("first_weight");
        QTest::addColumn<double>("cash");
        QTest::addColumn<double>("stock");
        QTest::newRow("plain numbers") << "quoteSummary-QQQ-plain.json" << 0.5083 << "AAPL" << "Apple Inc"
                                       << 0.090070695 << 0.0007 << 0.9993;
        QTest::newRow("raw and fmt") << "quoteSummary-VFINX-formatted.json" << 0.35689998 << "NVDA"
                                     << "NVIDIA Corp" << 0.079510495 << 0.0058 << 0.9943;
    }
    void recorded_fund_answers_give_weights_in_both_number_forms()
    {
        QFETCH(QString, file);
        READ_FIXTURE(body, file);
        const std::optional<FundData> fund = parse_quote_summary_answer(body);
        QVERIFY(fund);
        // Sectors in the service's order.
        QCOMPARE(fund->sector_weights.size(), 11);
        QCOMPARE(fund->sector_weights.first().first, QString("realestate"));
        QCOMPARE(fund->sector_weights.at(4).first, QString("technology"));
        QTEST(fund->sector_weights.at(4).second, "technology");
        QCOMPARE(fund->top_holdings.size(), 10);
        QTEST(fund->top_holdings.first().symbol, "first_holding");
        QTEST(fund->top_holdings.first().name, "first_name");
        QTEST(fund->top_holdings.first().weight, "first_weight");
        const QStringList asset_keys = {"cashPosition",      "stockPosition",     "bondPosition",
                                        "otherPosition",     "preferredPosition", "convertiblePosition"};
        QCOMPARE(fund->asset_classes.size(), asset_keys.size());
        for (int i = 0; i < asset_keys.size(); ++i)
            QCOMPARE(fund->asset_classes.at(i).first, asset_keys[i]);
        QTEST(fund->asset_classes.at(0).second, "cash");
        QTEST(fund->asset_classes.at(1).second, "stock");
    }

    void fund_answers_without_fund_data()
    {
        READ_FIXTURE(body, "quoteSummary-GC=F-not-found.json");
        QVERIFY(!parse_quote_summary_answer(body));
        // A result without the topHoldings module.
        QVERIFY(!parse_quote_summary_answer(R"({"quoteSummary":{"result":[{"fundProfile":{}}],"error":null}})"));
        QVERIFY_EXCEPTION_THROWN(parse_quote_summary_answer("<html></html>"), AnswerFormatError);
    }

    void fund_weights_that_are_not_numbers_are_left_out_and_missing_texts_stay_empty()
    {
        const QByteArray body = R"({"quoteSummary":{"result":[{"topHoldings":{
            "cashPosition":{}, "stockPosition":{"raw":0.9,"fmt":"90%"}, "maxAge":1,
            "holdings":[{"symbol":"X","holdingName":"X Corp","holdingPercent":{}},
                        {"holdingName":"Treasury Note","holdingPercent":0.2}],
            "sectorWeightings":[{"technology":"n/a"},{"energy":0.1}]}}],"error":null}})";
        const std::optional<FundData> fund = parse_quote_summary_answer(body);
        QVERIFY(fund);
        QCOMPARE(fund->sector_weights, (QList<QPair<QString, double>>{{"energy", 0.1}}));
        QCOMPARE(fund->asset_classes, (QList<QPair<QString, double>>{{"stockPosition", 0.9}}));
        QCOMPARE(fund->top_holdings.size(), 2);
        QCOMPARE(fund->top_holdings.first().weight, 0.0);
        // A holding without a symbol (a bond, say) keeps its name and weight.
        QCOMPARE(fund->top_holdings.at(1).symbol, QString());
        QCOMPARE(fund->top_holdings.at(1).name, QString("Treasury Note"));
        QCOMPARE(fund->top_holdings.at(1).weight, 0.2);
    }
};

QTEST_GUILESS_MAIN(TestYahooAnswers)
#include "test_yahoo_answers.moc"
