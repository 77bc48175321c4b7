// Closes as quoted become closes in the portfolio's currency: pence by what the
// service states, then exchange-rate pairs date by date.

#include <QtTest>

#include <cmath>
#include <limits>

#include "fake_market_client.h"
#include "marketdata/portfolio_currency.h"

using namespace kelvora;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Calendar days without gaps; the default start, 4 March 2024, is a Monday.
QVector<QDate> days(int count, const QDate &first = QDate(2024, 3, 4))
{
    QVector<QDate> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first.addDays(i));
    return out;
}

// Builds a table with a single ticker and states its currency. An empty currency means that the
// service named none, which sends the conversion to its ticker and price rules.
PriceTable one_column(const QString &ticker, const QVector<double> &closes, const QString &currency)
{
    PriceTable t(days(closes.size()), {ticker}, {closes});
    t.set_currencies({currency});
    return t;
}

} // namespace

// Each test feeds quoted closes with their stated currencies into the conversion. The earlier ones
// pass the rate table in by hand; the download tests use a fake client whose call list shows how
// many requests were made and for which symbols.
class TestPortfolioCurrency : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A stated currency outranks the guess from the price: 45.2 GBp is divided although it is
    // below 1000, and 1200 GBP is left alone although it is above. Only with no currency do the
    // fixed ticker set and the 1000 limit decide.
    void pence_follow_the_stated_currency_data()
    {
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QVector<double>>("quoted");
        QTest::addColumn<QVector<double>>("pounds");
        QTest::newRow("LLOY.L in GBp below 1000") << "LLOY.L" << "GBp" << QVector<double>{45.2}
                                                  << QVector<double>{0.452};
        QTest::newRow("GBX in upper case") << "BP.L" << "GBX" << QVector<double>{400.0} << QVector<double>{4.0};
        QTest::newRow("gbx in lower case") << "BP.L" << "gbx" << QVector<double>{400.0} << QVector<double>{4.0};
        QTest::newRow("fixed pence ticker, no currency") << "SGLN.L" << "" << QVector<double>{2500.0}
                                                         << QVector<double>{25.0};
        QTest::newRow("London fund quoted in GBP") << "VWRL.L" << "GBP" << QVector<double>{1200.0}
                                                   << QVector<double>{1200.0};
        // Both closes are divided, 990 to 9.9 and 1200 to 12, so the column has no jump where the
        // price crosses 1000.
        QTest::newRow("whole column crossing 1000") << "OCDO.L" << "GBp" << QVector<double>{990.0, 1200.0}
                                                    << QVector<double>{9.9, 12.0};
        // The last close, 1000.5, is above the limit and decides for the whole column, so 990
        // becomes 9.9 too.
        QTest::newRow("no currency, last above 1000") << "OCDO.L" << "" << QVector<double>{990.0, 1000.5}
                                                      << QVector<double>{9.9, 10.005};
        QTest::newRow("no currency, last at 1000") << "OCDO.L" << "" << QVector<double>{1000.0}
                                                   << QVector<double>{1000.0};
        QTest::newRow("missing values stay missing") << "LLOY.L" << "GBp" << QVector<double>{NaN, 50.0}
                                                     << QVector<double>{NaN, 0.5};
    }
    void pence_follow_the_stated_currency()
    {
        QFETCH(QString, ticker);
        QFETCH(QString, currency);
        QFETCH(QVector<double>, quoted);
        QFETCH(QVector<double>, pounds);
        const PriceTable quoted_table = one_column(ticker, quoted, currency);
        // Pence to pounds is a plain division by 100, so no exchange rate may be asked for.
        QVERIFY(exchange_pairs_needed(quoted_table, "GBP").isEmpty());
        const PriceTable out = convert_to_currency(quoted_table, {}, "GBP");
        QCOMPARE(out.column_count(), 1);
        for (int i = 0; i < pounds.size(); ++i) {
            if (std::isnan(pounds[i]))
                QVERIFY(std::isnan(out.value(i, 0)));
            else
                QVERIFY2(std::abs(out.value(i, 0) - pounds[i]) < 1e-9, qPrintable(QString::number(out.value(i, 0))));
        }
        // The result is labelled GBP even where the input named no currency, as in the SGLN.L row.
        QCOMPARE(out.currency(0), QString("GBP"));
    }

    // A pair is named source, target, then =X, and the price is multiplied by its rate. Pence are
    // first turned into pounds, so the pair starts with GBP: 2500 / 100 * 1.17 = 29.25.
    void other_currencies_go_through_their_pair_data()
    {
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("quoted");
        QTest::addColumn<QString>("portfolio");
        QTest::addColumn<QString>("pair");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("converted");
        QTest::newRow("USD line in a GBP portfolio") << "AAPL" << "USD" << 200.0 << "GBP" << "USDGBP=X" << 0.8
                                                     << 160.0;
        QTest::newRow("pence line in a EUR portfolio") << "SGLN.L" << "GBp" << 2500.0 << "EUR" << "GBPEUR=X"
                                                       << 1.17 << 29.25;
        // The .L suffix does not make this a sterling price; the stated USD decides, and 50 * 0.8
        // gives 40.
        QTest::newRow("London line quoted in USD") << "IUSA.L" << "USD" << 50.0 << "GBP" << "USDGBP=X" << 0.8
                                                   << 40.0;
    }
    void other_currencies_go_through_their_pair()
    {
        QFETCH(QString, ticker);
        QFETCH(QString, currency);
        QFETCH(double, quoted);
        QFETCH(QString, portfolio);
        QFETCH(QString, pair);
        QFETCH(double, rate);
        QFETCH(double, converted);
        const PriceTable prices = one_column(ticker, {quoted}, currency);
        QCOMPARE(exchange_pairs_needed(prices, portfolio), QStringList{pair});
        const PriceTable pairs = one_column(pair, {rate}, portfolio);
        const PriceTable table = convert_to_currency(prices, pairs, portfolio);
        QVERIFY(std::abs(table.value(0, 0) - converted) < 1e-9);
        // With one price and one rate, the current price must agree with the converted table.
        const auto latest = latest_in_currency(prices, pairs, portfolio);
        QVERIFY(std::abs(latest.value(ticker) - converted) < 1e-9);
    }

    void each_date_takes_the_latest_rate_on_or_before_it()
    {
        // Prices on Mon..Wed; the pair has no close on Tuesday and one on Thursday.
        PriceTable prices(days(3), {"AAPL"}, {{100.0, 110.0, 120.0}});
        prices.set_currencies({"USD"});
        PriceTable pairs({QDate(2024, 3, 1), QDate(2024, 3, 4), QDate(2024, 3, 5), QDate(2024, 3, 6),
                          QDate(2024, 3, 7)},
                         {"USDGBP=X"}, {{0.7, 0.8, NaN, 0.75, 0.5}});
        const PriceTable table = convert_to_currency(prices, pairs, "GBP");
        // Tuesday has no rate and takes Monday's: 110 * 0.8 = 88. Wednesday uses its own, 120 *
        // 0.75 = 90, and Thursday's 0.5 must not reach back to it.
        QCOMPARE(table.column(0), (QVector<double>{80.0, 88.0, 90.0}));
        // A current price takes the pair's latest close.
        QCOMPARE(latest_in_currency(prices, pairs, "GBP").value("AAPL"), 60.0);
    }

    void a_price_without_its_pair_is_left_out_and_named()
    {
        PriceTable prices(days(2), {"AAPL", "VOD.L"}, {{200.0, 201.0}, {70.0, 71.0}});
        prices.set_currencies({"USD", "GBp"});
        QStringList missing;
        const PriceTable table = convert_to_currency(prices, {}, "GBP", &missing);
        // The dollar column is dropped whole, since keeping it would pass dollars off as pounds.
        // The pence column needs no pair and stays.
        QCOMPARE(table.column_names(), QStringList{"VOD.L"});
        QCOMPARE(missing, QStringList{"USDGBP=X for AAPL"});
        // Emptied so that the next check sees only what latest_in_currency reports itself.
        missing.clear();
        const auto latest = latest_in_currency(prices, {}, "GBP", &missing);
        QVERIFY(!latest.contains("AAPL"));
        QCOMPARE(latest.value("VOD.L"), 0.71);
        QCOMPARE(missing, QStringList{"USDGBP=X for AAPL"});
    }

    // No stated currency and no London suffix leave nothing to convert from, so the price is kept
    // as quoted. This differs from a known currency whose pair is missing, which is left out.
    void a_column_of_unknown_currency_stays_as_it_is()
    {
        const PriceTable prices = one_column("XYZ", {12.5}, QString());
        QVERIFY(exchange_pairs_needed(prices, "EUR").isEmpty());
        QCOMPARE(convert_to_currency(prices, {}, "EUR").value(0, 0), 12.5);
    }

    void pairs_are_asked_once_per_request_and_only_when_needed()
    {
        test::FakeMarketClient client;
        const QVector<QDate> d = days(3);
        client.set_history("AAPL", d, {200.0, 200.0, 200.0}, "USD");
        client.set_history("MSFT", d, {300.0, 300.0, 300.0}, "USD");
        client.set_history("VOD.L", d, {70.0, 70.0, 70.0}, "GBp");
        // These rates are dated 1 to 3 March, all before the first price on the 4th, so they are
        // found only if the request reaches further back. The one of the 3rd then serves all three
        // days.
        client.set_history("USDGBP=X", days(3, QDate(2024, 3, 1)), {0.8, 0.8, 0.8}, "GBP");

        const PriceTable gbp_only = download_in_currency(client, {"VOD.L"}, DateWindow::between(d.first(), d.last()),
                                                         true, "GBP");
        // Prices in pence alone cost a single request; a second one would mean that a needless
        // pair was fetched.
        QCOMPARE(client.calls().size(), 1);
        QCOMPARE(gbp_only.value(0, 0), 0.7);

        const PriceTable mixed = download_in_currency(client, {"AAPL", "MSFT", "VOD.L"},
                                                      DateWindow::between(d.first(), d.last()), true, "GBP");
        const auto calls = client.calls();
        // One call from before plus two now: the prices first, then the pairs. AAPL and MSFT share
        // USDGBP=X, which is asked for once.
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(2).symbols, QStringList{"USDGBP=X"});
        // The rate window reaches back before the first price, for a rate on its first day.
        QVERIFY(calls.at(2).window.start < d.first());
        QCOMPARE(mixed.column_names(), (QStringList{"AAPL", "MSFT", "VOD.L"}));
        QCOMPARE(mixed.value(0, mixed.column_index("AAPL")), 160.0);
        QCOMPARE(mixed.value(2, mixed.column_index("MSFT")), 240.0);
    }

    void a_later_refresh_asks_for_its_pairs_with_the_prices()
    {
        test::FakeMarketClient client;
        const QVector<QDate> d = days(3);
        client.set_history("NVDA", d, {100.0, 100.0, 100.0}, "USD");
        client.set_history("SAP.DE", d, {50.0, 50.0, 50.0}, "EUR");
        client.set_history("TSCO.L", d, {300.0, 300.0, 300.0}, "GBp");
        client.set_history("USDGBP=X", d, {0.8, 0.8, 0.8}, "GBP");
        client.set_history("EURGBP=X", d, {0.85, 0.85, 0.85}, "GBP");
        // No other test in this class downloads these tickers, so their currencies are still
        // unknown at the first request, whatever ran before. Reusing AAPL or VOD.L here could
        // upset the count of two calls below.
        const QStringList held{"NVDA", "SAP.DE", "TSCO.L"};

        // The first time the currencies are learnt from the answers: a second request.
        QStringList missing;
        QuotedPrices first = download_quoted(client, held, DateWindow::named("1mo"), true, "GBP");
        QCOMPARE(client.calls().size(), 2);
        // From then on the pairs come in the same request as the prices.
        QuotedPrices again = download_quoted(client, held, DateWindow::named("1mo"), true, "GBP");
        QCOMPARE(client.calls().size(), 3);
        // Pairs follow the tickers in the order in which they are first needed; TSCO.L is in pence
        // and adds none.
        QCOMPARE(client.calls().last().symbols, (QStringList{"NVDA", "SAP.DE", "TSCO.L", "USDGBP=X", "EURGBP=X"}));
        // The pairs travel in the same request but must be split off, or they would appear as
        // holdings.
        QCOMPARE(again.quoted.column_names(), held);
        // One request or two must give the same prices, with no pair reported missing.
        QCOMPARE(latest_in_currency(again.quoted, again.pairs, "GBP", &missing),
                 latest_in_currency(first.quoted, first.pairs, "GBP"));
        QVERIFY(missing.isEmpty());
        // 50 euros at 0.85 give 42.5 pounds.
        QCOMPARE(latest_in_currency(again.quoted, again.pairs, "GBP").value("SAP.DE"), 42.5);
    }

    void a_failed_pair_request_leaves_other_currencies_out()
    {
        test::FakeMarketClient client;
        client.set_history("AAPL", days(2), {200.0, 200.0}, "USD");
        client.set_history("VOD.L", days(2), {70.0, 70.0}, "GBp");
        // No history for the pair at all: the pair request answers nothing.
        const PriceTable table = download_in_currency(client, {"AAPL", "VOD.L"}, DateWindow::named("1mo"), true,
                                                      "GBP");
        // A missing rate costs only the ticker that needs it: AAPL goes, while VOD.L is still
        // converted and the download as a whole does not fail.
        QCOMPARE(table.column_names(), QStringList{"VOD.L"});
    }
};

// Runs the tests without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPortfolioCurrency)
#include "test_portfolio_currency.moc"
