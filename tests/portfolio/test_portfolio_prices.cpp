// Prices entering the portfolio, without a window: the refresh download in the
// portfolio's currency, the purchase-price look-up, and the figures of the tab.

#include <QTest>

#include <cmath>
#include <limits>

#include "fake_market_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"
#include "portfolio_builders.h"
#include "stdout_capture.h"
#include "support/temp_home.h"

using namespace kelvora;
using test::purchase;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

QVector<QDate> days(const QDate &first, int count)
{
    QVector<QDate> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first.addDays(i));
    return out;
}

PortfolioHolding holding_with(const QString &ticker, decltype(PortfolioHolding::transactions) purchases)
{
    PortfolioHolding h;
    h.id = new_short_id();
    h.ticker = ticker;
    h.name = ticker;
    for (PortfolioTransaction &t : purchases)
        h.transactions.append(std::move(t));
    return h;
}


} // namespace

class TestPortfolioPrices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row: one ticker's closes as the service states them, in a portfolio of a
    // currency, with the pair's closes where one is needed.
    void refresh_converts_into_the_portfolio_currency_data()
    {
        QTest::addColumn<QString>("portfolio_currency");
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("quoted_in");
        QTest::addColumn<QVector<double>>("closes");
        QTest::addColumn<QString>("pair");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QVector<double>>("expected");  // dated, in the portfolio's currency

        QTest::newRow("LLOY.L in GBp") << "GBP" << "LLOY.L" << "GBp" << QVector<double>{45.2}
                                       << QString() << 0.0 << QVector<double>{0.452};
        QTest::newRow("SGLN.L, pence by the fixed set")
            << "GBP" << "SGLN.L" << "" << QVector<double>{2500} << QString() << 0.0
            << QVector<double>{25};
        QTest::newRow(".L fund quoted in GBP") << "GBP" << "FUND.L" << "GBP" << QVector<double>{120}
                                               << QString() << 0.0 << QVector<double>{120};
        QTest::newRow(".L line quoted in GBX, a whole column")
            << "GBP" << "ABC.L" << "GBX" << QVector<double>{990, 1200} << QString() << 0.0
            << QVector<double>{9.90, 12};
        QTest::newRow("no currency: the last close above 1000 rule")
            << "GBP" << "ABC.L" << "" << QVector<double>{990, 1200} << QString() << 0.0
            << QVector<double>{9.90, 12};
        QTest::newRow("USD line in a GBP portfolio")
            << "GBP" << "AAPL" << "USD" << QVector<double>{200} << "USDGBP=X" << 0.8
            << QVector<double>{160};
        QTest::newRow("SGLN.L in a EUR portfolio")
            << "EUR" << "SGLN.L" << "GBp" << QVector<double>{2500} << "GBPEUR=X" << 1.17
            << QVector<double>{2500 / 100.0 * 1.17};
    }

    void refresh_converts_into_the_portfolio_currency()
    {
        QFETCH(QString, portfolio_currency);
        QFETCH(QString, ticker);
        QFETCH(QString, quoted_in);
        QFETCH(QVector<double>, closes);
        QFETCH(QString, pair);
        QFETCH(double, rate);
        QFETCH(QVector<double>, expected);

        test::FakeMarketClient client;
        const QVector<QDate> dates = days(QDate(2024, 5, 1), closes.size());
        client.set_history(ticker, dates, closes, quoted_in);
        if (!pair.isEmpty())
            client.set_history(pair, dates, QVector<double>(dates.size(), rate),
                               portfolio_currency);

        const RefreshResult result = download_refresh(client, {ticker}, portfolio_currency);
        QVERIFY(!result.no_data);
        QVERIFY(result.missing_pairs.isEmpty());
        QCOMPARE(result.current.value(ticker), expected.last());
        const QMap<QString, double> by_date = result.price_data.value(ticker);
        QCOMPARE(by_date.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(by_date.value(dates[i].toString(Qt::ISODate)), expected[i]);

        // Pairs are asked for once, only where a column needs one.
        const auto calls = client.calls();
        QCOMPARE(calls.size(), pair.isEmpty() ? 1 : 2);
        QCOMPARE(calls.first().symbols, QStringList{ticker});
        QCOMPARE(calls.first().window.period, QStringLiteral("1mo"));
        if (!pair.isEmpty())
            QCOMPARE(calls.at(1).symbols, QStringList{pair});
    }

    void refresh_asks_each_pair_once_for_many_tickers()
    {
        test::FakeMarketClient client;
        const QVector<QDate> dates = days(QDate(2024, 5, 1), 3);
        client.set_history("AAPL", dates, {1, 2, 3}, "USD");
        client.set_history("MSFT", dates, {4, 5, 6}, "USD");
        client.set_history("SAP.DE", dates, {7, 8, 9}, "EUR");
        client.set_history("VOD.L", dates, {70, 71, 72}, "GBp");
        client.set_history("USDGBP=X", dates, {0.8, 0.8, 0.8}, "GBP");
        client.set_history("EURGBP=X", dates, {0.85, 0.85, 0.85}, "GBP");
        const RefreshResult result =
            download_refresh(client, {"AAPL", "MSFT", "SAP.DE", "VOD.L"}, "GBP");
        const auto calls = client.calls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).symbols, (QStringList{"USDGBP=X", "EURGBP=X"}));
        QCOMPARE(result.current.value("MSFT"), 6 * 0.8);
        QCOMPARE(result.current.value("SAP.DE"), 9 * 0.85);
        QCOMPARE(result.current.value("VOD.L"), 0.72);
    }

    void a_missing_pair_leaves_the_price_out_and_names_it()
    {
        test::FakeMarketClient client;
        const QVector<QDate> dates = days(QDate(2024, 5, 1), 2);
        client.set_history("AAPL", dates, {190, 200}, "USD");
        client.set_history("VOD.L", dates, {70, 72}, "GBp");
        const RefreshResult result = download_refresh(client, {"AAPL", "VOD.L"}, "GBP");
        QVERIFY(!result.current.contains("AAPL"));
        QVERIFY(!result.price_data.contains("AAPL"));
        QCOMPARE(result.current.value("VOD.L"), 0.72);
        QCOMPARE(result.missing_pairs, QStringList{"USDGBP=X for AAPL"});

        test::TempHome home;
        PortfolioManager store(home.path() + "/p.json");
        QMap<QString, double> prices;
        test::StdoutCapture out;
        apply_refresh(result, store, prices);
        QCOMPARE(out.text(), QStringLiteral("No exchange rate USDGBP=X for AAPL: its price is left out\n"));
        QVERIFY(!prices.contains("AAPL"));
    }

    void a_day_without_a_pair_close_takes_the_latest_before_it()
    {
        test::FakeMarketClient client;
        client.set_history("AAPL", days(QDate(2024, 5, 1), 3), {100, 110, 120}, "USD");
        client.set_history("USDGBP=X", {QDate(2024, 5, 1), QDate(2024, 5, 3)}, {0.8, 0.75}, "GBP");
        const RefreshResult result = download_refresh(client, {"AAPL"}, "GBP");
        const QMap<QString, double> by_date = result.price_data.value("AAPL");
        QCOMPARE(by_date.value("2024-05-02"), 110 * 0.8);
        QCOMPARE(by_date.value("2024-05-03"), 120 * 0.75);
    }

    void refresh_without_any_price_is_no_data()
    {
        test::FakeMarketClient client;
        QVERIFY(download_refresh(client, {"GONE"}, "GBP").no_data);
    }

    void refresh_fills_units_of_purchases_in_the_month_and_saves()
    {
        test::TempHome home;
        const QString path = home.path() + "/p.json";
        PortfolioManager store(path);
        store.holdings.insert(holding_with(
            "AAPL", {purchase("2024-05-02", 1000, 10), purchase("2024-05-04", 500, 0, 3)}));
        test::FakeMarketClient client;
        client.set_history("AAPL", days(QDate(2024, 5, 1), 3), {197, 198, 199}, "USD");
        client.set_history("USDGBP=X", days(QDate(2024, 5, 1), 3), {0.8, 0.79, 0.78}, "GBP");
        QMap<QString, double> prices;
        QCOMPARE(refresh_portfolio(client, store, prices), RefreshOutcome::Refreshed);
        const PortfolioTransaction &first = store.holdings.at(0).transactions.at(0);
        QCOMPARE(first.price_at_purchase, 198 * 0.79);
        QCOMPARE(first.units, 990 / (198 * 0.79));
        QCOMPARE(store.holdings.at(0).transactions.at(1).units, 3.0);  // a Saturday: untouched
        QCOMPARE(prices.value("AAPL"), 199 * 0.78);
        PortfolioManager reread(path);
        QCOMPARE(reread.holdings.at(0).transactions.at(0).units, first.units);
    }

    void refresh_of_an_empty_portfolio_downloads_nothing()
    {
        test::TempHome home;
        PortfolioManager store(home.path() + "/p.json");
        test::FakeMarketClient client;
        QMap<QString, double> prices;
        QCOMPARE(refresh_portfolio(client, store, prices), RefreshOutcome::NothingHeld);
        QVERIFY(client.calls().isEmpty());
        QVERIFY(!QFile::exists(store.file_path));
    }

    // Closes on Thursday 28 March and Tuesday 2 April 2024 (Friday and Monday were
    // holidays), one each in the window's edges.
    void price_at_date_chooses_the_close_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QDate>("chosen");
        QTest::addColumn<double>("price");
        QTest::newRow("Sunday: Thursday's close")
            << QDate(2024, 3, 31) << int(PriceAtDate::Found) << QDate(2024, 3, 28) << 10.0;
        QTest::newRow("on a trading day") << QDate(2024, 4, 2) << int(PriceAtDate::Found)
                                          << QDate(2024, 4, 2) << 11.0;
        QTest::newRow("before the first close: the earliest after")
            << QDate(2024, 3, 27) << int(PriceAtDate::Found) << QDate(2024, 3, 28) << 10.0;
        QTest::newRow("tomorrow") << QDate(2024, 4, 11) << int(PriceAtDate::DateInFuture)
                                  << QDate() << 0.0;
        QTest::newRow("nothing in the window")
            << QDate(2023, 1, 10) << int(PriceAtDate::NoData) << QDate() << 0.0;
    }

    void price_at_date_chooses_the_close()
    {
        QFETCH(QDate, date);
        QFETCH(int, kind);
        test::FakeMarketClient client;
        client.set_history("ABC", {QDate(2024, 3, 28), QDate(2024, 4, 2)}, {10, 11}, "GBP");
        const PriceAtDate found =
            fetch_price_at_date(client, "ABC", date, "GBP", QDate(2024, 4, 10));
        QCOMPARE(int(found.kind), kind);
        if (found.kind == PriceAtDate::Found) {
            QTEST(found.date, "chosen");
            QTEST(found.price, "price");
            const auto calls = client.calls();
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls.first().window.start, date.addDays(-14));
            QCOMPARE(calls.first().window.end, date.addDays(7));
        }
        if (found.kind == PriceAtDate::DateInFuture)
            QVERIFY(client.calls().isEmpty());
    }

    void price_at_date_in_the_portfolio_currency_and_on_failure()
    {
        test::FakeMarketClient client;
        client.set_history("AAPL", {QDate(2024, 3, 28)}, {198}, "USD");
        client.set_history("USDGBP=X", {QDate(2024, 3, 27)}, {0.79}, "GBP");
        client.set_history("SGLN.L", {QDate(2024, 3, 28)}, {2500}, "GBp");
        PriceAtDate found = fetch_price_at_date(client, "AAPL", QDate(2024, 3, 28), "GBP");
        QCOMPARE(int(found.kind), int(PriceAtDate::Found));
        QCOMPARE(found.price, 198 * 0.79);
        found = fetch_price_at_date(client, "SGLN.L", QDate(2024, 3, 28), "GBP");
        QCOMPARE(found.price, 25.0);
        // Without today, a future purchase takes the latest close of its window.
        found = fetch_price_at_date(client, "SGLN.L", QDate(2024, 3, 30), "GBP");
        QCOMPARE(found.date, QDate(2024, 3, 28));

        client.fail_with("SGLN.L: the service answered HTTP 500");
        found = fetch_price_at_date(client, "SGLN.L", QDate(2024, 3, 28), "GBP");
        QCOMPARE(int(found.kind), int(PriceAtDate::Failure));
        QCOMPARE(found.error, QStringLiteral("SGLN.L: the service answered HTTP 500"));
    }

    void purchase_dates_are_read_strictly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("plain") << "2024-03-31" << QDate(2024, 3, 31);
        QTest::newRow("single digits") << "2024-3-5" << QDate(2024, 3, 5);
        QTest::newRow("words") << "31 March 2024" << QDate();
        QTest::newRow("no such day") << "2024-02-30" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void purchase_dates_are_read_strictly()
    {
        QFETCH(QString, text);
        QTEST(parse_purchase_date(text), "date");
    }

    void figures_of_a_holding_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("priced");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("gain_pct");
        // 10 units, 990 net invested
        QTest::newRow("no price") << 0.0 << false << 0.0 << 0.0;
        QTest::newRow("negative price") << -1.0 << false << 0.0 << 0.0;
        QTest::newRow("a gain") << 110.0 << true << 1100.0 << 110.0 / 99.0 * 100 - 100;
        QTest::newRow("exactly even") << 99.0 << true << 990.0 << 0.0;
    }
    void figures_of_a_holding()
    {
        QFETCH(double, price);
        const PortfolioHolding h = holding_with("T", {purchase("2024-01-01", 1000, 10, 10)});
        QMap<QString, double> prices;
        if (price != 0.0)
            prices.insert("T", price);
        const HoldingValue v = value_holding(h, prices);
        QTEST(v.priced, "priced");
        QTEST(v.value, "value");
        QFETCH(double, gain_pct);
        QVERIFY2(std::abs(v.gain_pct - gain_pct) < 1e-9, qPrintable(QString::number(v.gain_pct)));
    }

    void nothing_net_invested_gives_no_percentage()
    {
        const PortfolioHolding h = holding_with("T", {purchase("2024-01-01", 10, 10, 5)});
        const HoldingValue v = value_holding(h, {{"T", 2.0}});
        QCOMPARE(v.gain, 10.0);
        QCOMPARE(v.gain_pct, 0.0);
        QCOMPARE(signed_percent(v.gain_pct), QStringLiteral("+0.0"));
        QCOMPARE(signed_percent(-4.04), QStringLiteral("-4.0"));
    }

    // A purchase without units has no price yet: its money is in what was paid, never a
    // loss. The gain is the priced purchases' own, worked out plainly here.
    void a_purchase_with_price_pending_is_no_loss_data()
    {
        QTest::addColumn<bool>("first_priced");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("gain_pct");
        QTest::addColumn<bool>("all_pending");
        // first buy 1000 with 10 fees (10 units); top-up 300 on 2025-01-02 without units
        QTest::newRow("top-up pending") << true << 10 * 110.0 - 990.0 << (1100.0 - 990.0) / 990.0 * 100
                                        << false;
        QTest::newRow("all pending") << false << 0.0 << 0.0 << true;
    }
    void a_purchase_with_price_pending_is_no_loss()
    {
        QFETCH(bool, first_priced);
        const PortfolioHolding h = holding_with(
            "T", {purchase("2024-01-01", 1000, 10, first_priced ? 10 : 0), purchase("2025-01-02", 300, 0)});
        const HoldingValue v = value_holding(h, {{"T", 110.0}});
        QCOMPARE(v.pending, first_priced ? 1 : 2);
        QTEST(v.all_pending, "all_pending");
        QTEST(v.gain, "gain");
        QFETCH(double, gain_pct);
        QVERIFY2(std::abs(v.gain_pct - gain_pct) < 1e-9, qPrintable(QString::number(v.gain_pct)));

        test::TempHome home;
        PortfolioManager store(home.path() + "/p.json");
        store.holdings.insert(h);
        const PortfolioTotals t = portfolio_totals(store, {{"T", 110.0}});
        QCOMPARE(t.gross, 1300.0);  // what was paid, all of it
        QCOMPARE(t.pending, v.pending);
        QCOMPARE(t.net_gain, v.gain);
        QCOMPARE(t.gross_gain, first_priced ? 1100.0 - 1000.0 : 0.0);

        // The returns are handed the priced purchases only.
        const PricedHoldings priced(QVector<const PortfolioHolding *>{&h});
        QCOMPARE(priced.left_out(), v.pending);
        QCOMPARE(priced.holdings().size(), 1);
        QCOMPARE(priced.holdings().first()->transactions.size(), first_priced ? 1 : 0);
        QCOMPARE(priced.holdings().first()->ticker, QStringLiteral("T"));
    }

    void first_buy_and_last_top_up()
    {
        QCOMPARE(purchase_span(holding_with("T", {})).first_buy, QString());
        PurchaseSpan one = purchase_span(holding_with("T", {purchase("2024-01-10", 1, 0)}));
        QCOMPARE(one.first_buy, QStringLiteral("2024-01-10"));
        QCOMPARE(one.last_top_up, QString());
        PurchaseSpan two = purchase_span(
            holding_with("T", {purchase("2024-01-10", 1, 0), purchase("2023-06-01", 1, 0)}));
        QCOMPARE(two.first_buy, QStringLiteral("2023-06-01"));
        QCOMPARE(two.last_top_up, QStringLiteral("2024-01-10"));
        PurchaseSpan same = purchase_span(
            holding_with("T", {purchase("2024-01-10", 1, 0), purchase("2024-01-10", 1, 0)}));
        QCOMPARE(same.last_top_up, QStringLiteral("2024-01-10"));
    }
};

QTEST_GUILESS_MAIN(TestPortfolioPrices)
#include "test_portfolio_prices.moc"
