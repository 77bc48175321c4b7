#include <QtTest>

#include <thread>

#include "analytics/sector_logic.h"
#include "marketdata/fake_market_client.h"
#include "marketdata/yahoo_answers.h"
#include "portfolio_builder.h"

using namespace kelvora;
using kelvora::test::FakeMarketClient;
using kelvora::test::PortfolioBuilder;
using kelvora::test::sectors_only;

using Weights = QVector<QPair<QString, double>>;
Q_DECLARE_METATYPE(JsonValue)

namespace {

// A record with data and value 100 whose `view` map holds the weights in order.
FundBreakdown fund_record(const Weights &weights, SectorView view,
                          double value = 100.0)
{
    FundBreakdown r;
    r.name = r.ticker = QStringLiteral("F");
    r.value = value;
    r.has_data = true;
    WeightMap &map = view == SectorView::SectorWeights ? r.sectors
                     : view == SectorView::TopHoldings ? r.top_holdings
                                                       : r.asset_classes;
    for (const auto &w : weights)
        put_weight(map, w.first, JsonValue(w.second));
    return r;
}

QStringList column(const QVector<QStringList> &rows, int c)
{
    QStringList out;
    for (const QStringList &r : rows)
        out << r.at(c);
    return out;
}

JsonValue object_of(const QVector<QPair<QString, JsonValue>> &members)
{
    JsonValue o = JsonValue::object();
    for (const auto &m : members)
        o.insert(m.first, m.second);
    return o;
}

QByteArray recorded_answer(const QString &name)
{
    const QString dir = qEnvironmentVariable("KELVORA_YAHOO_FIXTURES");
    QFile file(QDir(dir).filePath(name));
    if (dir.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class TestSectorLogic : public QObject
{
    Q_OBJECT

private slots:
    void title_case_labels_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("underscores") << "consumer_cyclical" << "Consumer Cyclical";
        QTest::newRow("upper case name") << "NVIDIA CORP" << "Nvidia Corp";
        QTest::newRow("one word") << "realestate" << "Realestate";
        QTest::newRow("camel case key") << "stockPosition" << "Stockposition";
        QTest::newRow("after a digit") << "3m_company" << "3M Company";
        QTest::newRow("after an apostrophe") << "o'neil" << "O'Neil";
        QTest::newRow("empty") << "" << "";
    }
    void title_case_labels()
    {
        QFETCH(QString, key);
        QTEST(title_case_label(key), "label");
    }

    void weights_in_every_form_the_client_may_give_data()
    {
        QTest::addColumn<JsonValue>("weight");
        QTest::addColumn<double>("fraction");     // NaN: not readable
        QTest::addColumn<double>("top_sector");   // NaN: not readable
        const double no = qQNaN();
        JsonValue one_element = JsonValue::array();
        one_element.append(JsonValue(0.3));
        QTest::newRow("number") << JsonValue(0.25) << 0.25 << 0.25;
        QTest::newRow("map with value") << object_of({{"value", JsonValue(0.4)}, {"fmt", JsonValue(QString("40%"))}})
                                        << 0.4 << 0.4;
        QTest::newRow("map with value as text") << object_of({{"value", JsonValue(QString("0.4"))}}) << 0.4 << 0.4;
        QTest::newRow("map of one entry") << object_of({{"raw", JsonValue(0.1)}}) << 0.1 << no;
        QTest::newRow("map of two entries") << object_of({{"raw", JsonValue(0.1)}, {"fmt", JsonValue(QString("10%"))}})
                                            << no << no;
        QTest::newRow("numeric wrapper") << one_element << 0.3 << no;
        QTest::newRow("text") << JsonValue(QString(" 0.125 ")) << 0.125 << 0.125;
        QTest::newRow("text not a number") << JsonValue(QString("12%")) << no << no;
        QTest::newRow("text nan") << JsonValue(QString("nan")) << no << no;
        QTest::newRow("null") << JsonValue() << no << no;
    }
    void weights_in_every_form_the_client_may_give()
    {
        QFETCH(JsonValue, weight);
        QFETCH(double, fraction);
        QFETCH(double, top_sector);
        const std::optional<double> f = read_fraction(weight);
        QCOMPARE(f.has_value(), !qIsNaN(fraction));
        if (f)
            QCOMPARE(*f, fraction);
        const std::optional<double> t = read_sector_weight(weight);
        QCOMPARE(t.has_value(), !qIsNaN(top_sector));
        if (t)
            QCOMPARE(*t, top_sector);
    }

    void top_sector_data()
    {
        QTest::addColumn<Weights>("sectors");
        QTest::addColumn<QString>("text");
        QTest::newRow("first of equal weights") << Weights{{"technology", 0.25}, {"healthcare", 0.25}}
                                                << "Technology (25.0%)";
        QTest::newRow("largest") << Weights{{"energy", 0.1}, {"consumer_cyclical", 0.555}}
                                 << "Consumer Cyclical (55.5%)";
        QTest::newRow("none") << Weights{} << "\u2014";
        QTest::newRow("empty key") << Weights{{"", 0.9}} << "\u2014";
    }
    void top_sector()
    {
        QFETCH(Weights, sectors);
        QTEST(top_sector_text(fund_record(sectors, SectorView::SectorWeights)), "text");
    }

    void unreadable_sector_weight_is_ignored_for_the_top_sector()
    {
        FundBreakdown r;
        put_weight(r.sectors, "energy", JsonValue(QString("lots")));
        put_weight(r.sectors, "utilities", object_of({{"value", JsonValue(0.2)}}));
        QCOMPARE(top_sector_text(r), QString("Utilities (20.0%)"));
    }

    // Two funds and a share: the example a user can check by hand.
    void funds_weighted_by_their_share_of_the_covered_value()
    {
        PortfolioBuilder b;
        b.add("F1", "Fund One", 600, 60).add("F2", "Fund Two", 400, 40).add("S1", "Share", 1000, 100);
        const QMap<QString, double> prices{{"F1", 10.0}, {"F2", 10.0}, {"S1", 10.0}};
        FakeMarketClient client;
        client.set_fund_data("F1", sectors_only({{"technology", 0.5}, {"healthcare", 0.5}}));
        client.set_fund_data("F2", sectors_only({{"technology", 1.0}}));

        const QVector<FundBreakdown> records = fetch_breakdowns(client, breakdown_records(*b.store, prices));

        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).has_data, true);
        QCOMPARE(records.at(1).has_data, true);
        QCOMPARE(records.at(2).has_data, false);
        QCOMPARE(fetch_summary_text(records), QString("Fetched data for 2/3 holdings."));

        const std::optional<SectorDisplay> d = sector_display(records, SectorView::SectorWeights);
        QVERIFY(d);
        QCOMPARE(d->coverage, 50.0);
        const QVector<QStringList> rows = sector_table_rows(*d, "\u00a3");
        QCOMPARE(rows, (QVector<QStringList>{{"Technology", "70.00%", "\u00a3700"},
                                             {"Healthcare", "30.00%", "\u00a3300"}}));
        QCOMPARE(sector_details_title(SectorView::SectorWeights, *d),
                 QString("<b>Sector Weights</b> <span style='color:#a0a0a3;'>(covers 50% of portfolio)</span>"));
    }

    void rows_and_the_other_row_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<Weights>("weights");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("percentages");
        const int sectors = int(SectorView::SectorWeights);
        QTest::newRow("sector below 2% goes to Other")
            << sectors << Weights{{"a", 0.5}, {"b", 0.3}, {"c", 0.19}, {"d", 0.01}}
            << QStringList{"A", "B", "C", "Other"} << QStringList{"50.00%", "30.00%", "19.00%", "1.00%"};
        QTest::newRow("exactly 2% keeps its row")
            << sectors << Weights{{"a", 0.5}, {"b", 0.3}, {"c", 0.18}, {"d", 0.02}}
            << QStringList{"A", "B", "C", "D"} << QStringList{"50.00%", "30.00%", "18.00%", "2.00%"};
        QTest::newRow("Other is not sorted in")
            << sectors << Weights{{"a", 0.015}, {"b", 0.015}, {"c", 0.025}}
            << QStringList{"C", "Other"} << QStringList{"2.50%", "3.00%"};
        Weights fifteen;
        QStringList ten;
        for (int i = 0; i < 15; ++i)
            fifteen.push_back({QStringLiteral("HOLDING %1").arg(QChar('A' + i)), 0.1 - i * 0.005});
        for (int i = 0; i < 10; ++i)
            ten << QStringLiteral("Holding %1").arg(QChar('A' + i));
        QStringList ten_percent;
        for (int i = 0; i < 10; ++i)
            ten_percent << QString::number((0.1 - i * 0.005) * 100, 'f', 2) + "%";
        // "Other" is what the ten rows leave of the funds: they list 0.1 + 0.095 + ... +
        // 0.055 = 0.775, so 22.5 % (the five listed below them, 20 %, and the 2.5 % the
        // fund does not list).
        QTest::newRow("fifteen top holdings: ten and Other")
            << int(SectorView::TopHoldings) << fifteen << (QStringList(ten) << "Other")
            << (QStringList(ten_percent) << "22.50%");
        // A fund's top holdings cover part of it: the rest is "Other", so the rows add
        // up to 100 %.
        QTest::newRow("top holdings covering 47.7 %: Other is the rest")
            << int(SectorView::TopHoldings)
            << Weights{{"AAPL", 0.2}, {"MSFT", 0.177}, {"NVDA", 0.1}}
            << QStringList{"Aapl", "Msft", "Nvda", "Other"}
            << QStringList{"20.00%", "17.70%", "10.00%", "52.30%"};
        QTest::newRow("top holdings covering the whole fund: no Other")
            << int(SectorView::TopHoldings) << Weights{{"AAPL", 0.6}, {"MSFT", 0.4}}
            << QStringList{"Aapl", "Msft"} << QStringList{"60.00%", "40.00%"};
        QTest::newRow("asset classes: all, no Other, in words")
            << int(SectorView::AssetClasses)
            << Weights{{"stockPosition", 0.6}, {"bondPosition", 0.2}, {"cashPosition", 0.1},
                       {"preferredPosition", 0.05}, {"convertiblePosition", 0.03}, {"otherPosition", 0.02}}
            << QStringList{"Stocks", "Bonds", "Cash", "Preferred", "Convertible", "Other"}
            << QStringList{"60.00%", "20.00%", "10.00%", "5.00%", "3.00%", "2.00%"};
        QTest::newRow("an asset class the words do not know")
            << int(SectorView::AssetClasses) << Weights{{"stockPosition", 0.99}, {"gold_bars", 0.01}}
            << QStringList{"Stocks", "Gold Bars"} << QStringList{"99.00%", "1.00%"};
    }
    void rows_and_the_other_row()
    {
        QFETCH(int, view);
        QFETCH(Weights, weights);
        const std::optional<SectorDisplay> d =
            sector_display({fund_record(weights, SectorView(view))}, SectorView(view));
        QVERIFY(d);
        QCOMPARE(d->coverage, 100.0);
        QCOMPARE(sector_details_title(SectorView(view), *d), "<b>" + sector_view_text(SectorView(view)) + "</b>");
        const QVector<QStringList> rows = sector_table_rows(*d, "\u00a3");
        QTEST(column(rows, 0), "labels");
        QTEST(column(rows, 1), "percentages");
    }

    void top_holdings_all_at_zero_still_count_as_data()
    {
        FundData f;
        f.top_holdings = {{"AAA", "Alpha", 0.0}, {"BBB", "", 0.0}};
        FundBreakdown r;
        r.value = 100;
        fill_breakdown(r, f);
        QVERIFY(r.has_data);
        QVERIFY(r.top_holdings.isEmpty());
        const std::optional<SectorDisplay> d = sector_display({r}, SectorView::TopHoldings);
        QVERIFY(d);
        QVERIFY(d->aggregate_empty);
        QCOMPARE(sector_no_data_title(SectorView::TopHoldings),
                 QString("<b>Top Holdings</b> - No data available for this view"));
    }

    void top_holdings_named_by_name_else_symbol_and_a_later_row_replaces()
    {
        FundData f;
        f.top_holdings = {{"AAA", "Alpha", 0.1}, {"BBB", "", 0.2}, {"CCC", "Alpha", 0.3}, {"DDD", "Gone", -0.1}};
        FundBreakdown r;
        fill_breakdown(r, f);
        QCOMPARE(r.top_holdings.size(), 2);
        QCOMPARE(r.top_holdings.at(0).first, QString("Alpha"));
        QCOMPARE(r.top_holdings.at(0).second, JsonValue(0.3));
        QCOMPARE(r.top_holdings.at(1).first, QString("BBB"));
    }

    void holdings_without_a_price_or_without_data()
    {
        PortfolioBuilder b;
        b.add("A", "A fund", 100, 10).add("B", "B fund", 100, 10).add("C", "C fund", 100, 10);
        QVector<FundBreakdown> records = breakdown_records(*b.store, {{"A", 1.0}, {"B", 1.0}, {"C", 1.0}});
        QCOMPARE(fetch_summary_text(records),
                 QString("Fetched data for 0/3 holdings. Note: Sector data may not be available for all fund types."));
        for (SectorView v : {SectorView::SectorWeights, SectorView::TopHoldings, SectorView::AssetClasses}) {
            const std::optional<SectorDisplay> d = sector_display(records, v);
            QVERIFY(d);
            QVERIFY(d->aggregate_empty);
        }

        // Without current prices nothing has a value: the view keeps what it showed.
        QVector<FundBreakdown> unpriced = breakdown_records(*b.store, {});
        QCOMPARE(unpriced.size(), 3);
        QCOMPARE(unpriced.at(0).value, 0.0);
        unpriced[0].has_data = true;
        put_weight(unpriced[0].sectors, "energy", JsonValue(1.0));
        QVERIFY(!sector_display(unpriced, SectorView::SectorWeights));
        // And before any fetch there is nothing at all.
        QVERIFY(!sector_display({}, SectorView::SectorWeights));
    }

    // One fund at two brokers is one record worth both holdings, named by the first,
    // and it is asked for once.
    void holdings_that_share_a_ticker_all_count()
    {
        PortfolioBuilder b;
        b.add("F1", "F1 at A", 600, 60, 0, "A").add("S1", "Share", 500, 50).add("F1", "F1 at B", 400, 40, 0, "B");
        QVector<FundBreakdown> records = breakdown_records(*b.store, {{"F1", 10.0}, {"S1", 10.0}});
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).name, QString("F1 at A"));
        QCOMPARE(records.at(0).ticker, QString("F1"));
        QCOMPARE(records.at(0).value, 1000.0);
        QCOMPARE(records.at(1).name, QString("Share"));

        FakeMarketClient client;
        client.set_fund_data("F1", sectors_only({{"technology", 1.0}}));
        apply_fund_answers(records, fetch_fund_answers(client, {"F1", "S1"}));
        QCOMPARE(client.fund_calls().count("F1"), 1);
        const std::optional<SectorDisplay> d = sector_display(records, SectorView::SectorWeights);
        QVERIFY(d);
        QCOMPARE(d->total_value, 1500.0);
        QCOMPARE(d->covered_value, 1000.0);
        QCOMPARE(sector_table_rows(*d, "\u00a3"), (QVector<QStringList>{{"Technology", "100.00%", "\u00a31,000"}}));
    }

    void fetch_asks_all_at_once_and_answers_in_order()
    {
        FakeMarketClient client;
        client.set_fund_data("B", sectors_only({{"energy", 1.0}}));
        client.fail_fund_with("C", "C: HTTP 500");
        const QStringList tickers{"A", "B", "C", "D", "E"};
        client.close_gate();
        QVector<FundAnswer> answers;
        std::thread fetch([&] { answers = fetch_fund_answers(client, tickers, 16); });
        // Every request is under way before any has been answered.
        QTRY_COMPARE_WITH_TIMEOUT(client.fund_calls().size(), 5, 10000);
        client.release();
        fetch.join();
        QCOMPARE(answers.size(), 5);
        QVERIFY(!answers.at(0).fund);
        QVERIFY(answers.at(0).ok);
        QVERIFY(answers.at(0).error.isEmpty());
        QVERIFY(answers.at(1).fund);
        QCOMPARE(answers.at(1).fund->sector_weights.first().first, QString("energy"));
        QVERIFY(!answers.at(2).ok);
        QCOMPARE(answers.at(2).error, QString("C: HTTP 500"));
        QVERIFY(!answers.at(2).fund);

        // A failed request is said in the summary and kept on its record, never taken
        // for a fund without data.
        QVector<FundBreakdown> records(tickers.size());
        for (int i = 0; i < tickers.size(); ++i)
            records[i].ticker = tickers.at(i);
        apply_fund_answers(records, answers);
        QVERIFY(records.at(1).has_data);
        QVERIFY(records.at(1).error.isEmpty());
        QCOMPARE(records.at(2).error, QString("C: HTTP 500"));
        QVERIFY(!records.at(2).has_data);
        QCOMPARE(fetch_summary_text(records),
                 QString("Fetched data for 1/5 holdings. Could not fetch 1 of them: C: HTTP 500"));

        // Bounded: with one at a time the same answers come one after another.
        const QVector<FundAnswer> serial = fetch_fund_answers(client, tickers, 1);
        QCOMPARE(serial.size(), 5);
        QVERIFY(serial.at(1).fund);
        QCOMPARE(serial.at(2).error, QString("C: HTTP 500"));
    }

    void recorded_fund_answers_in_both_number_forms()
    {
        const QByteArray plain = recorded_answer("quoteSummary-QQQ-plain.json");
        const QByteArray formatted = recorded_answer("quoteSummary-VFINX-formatted.json");
        if (plain.isEmpty() || formatted.isEmpty())
            QFAIL("recorded answers not found (set KELVORA_YAHOO_FIXTURES)");
        PortfolioBuilder b;
        b.add("QQQ", "Invesco QQQ", 600, 6).add("VFINX", "Vanguard 500", 400, 4);
        QVector<FundBreakdown> records = breakdown_records(*b.store, {{"QQQ", 100.0}, {"VFINX", 100.0}});
        fill_breakdown(records[0], *parse_quote_summary_answer(plain));
        fill_breakdown(records[1], *parse_quote_summary_answer(formatted));

        QVERIFY(records.at(0).has_data);
        QVERIFY(records.at(1).has_data);
        QCOMPARE(top_sector_text(records.at(0)), QString("Technology (50.8%)"));
        QCOMPARE(top_sector_text(records.at(1)), QString("Technology (35.7%)"));

        const std::optional<SectorDisplay> sectors = sector_display(records, SectorView::SectorWeights);
        QVERIFY(sectors);
        const QVector<QStringList> rows = sector_table_rows(*sectors, "\u00a3");
        // 0.5083 × 0.6 + 0.3569 × 0.4; 0.1608 × 0.6 + 0.105 × 0.4; 0.1476 × 0.6 + 0.1069 × 0.4.
        QCOMPARE(rows.at(0), (QStringList{"Technology", "44.77%", "\u00a3448"}));
        QCOMPARE(rows.at(1), (QStringList{"Communication Services", "13.85%", "\u00a3138"}));
        QCOMPARE(rows.at(2), (QStringList{"Consumer Cyclical", "13.13%", "\u00a3131"}));

        const std::optional<SectorDisplay> holdings = sector_display(records, SectorView::TopHoldings);
        QVERIFY(holdings);
        const QStringList names = column(sector_table_rows(*holdings, "\u00a3"), 0);
        QCOMPARE(names.size(), 11);  // ten and Other
        QCOMPARE(names.first(), QString("Apple Inc"));  // 0.0901 × 0.6 + 0.0660 × 0.4
        QVERIFY(names.contains("Nvidia Corp"));
        QCOMPARE(names.last(), QString("Other"));

        const std::optional<SectorDisplay> classes = sector_display(records, SectorView::AssetClasses);
        QVERIFY(classes);
        const QVector<QStringList> class_rows = sector_table_rows(*classes, "\u00a3");
        QCOMPARE(class_rows.first(), (QStringList{"Stocks", "99.73%", "\u00a3997"}));
        QCOMPARE(class_rows.at(1), (QStringList{"Cash", "0.27%", "\u00a33"}));
    }
};

QTEST_GUILESS_MAIN(TestSectorLogic)
#include "test_sector_logic.moc"
