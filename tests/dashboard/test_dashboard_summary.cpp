#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>

#include <cmath>
#include <limits>

#include "dashboard/dashboard_summary.h"
#include "dashboard_fixture.h"

using namespace kelvora;
using test::DashboardPortfolio;
using test::day;
using test::series;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The rows of a rich-text list as plain cells: "cell | cell | cell".
QStringList rows(const QString &html)
{
    QStringList out;
    static const QRegularExpression row_re(QStringLiteral("<tr>(.*?)</tr>"));
    static const QRegularExpression cell_re(QStringLiteral("<td[^>]*>(.*?)</td>"));
    for (auto r = row_re.globalMatch(html); r.hasNext();) {
        QStringList cells;
        const QString row = r.next().captured(1);
        for (auto c = cell_re.globalMatch(row); c.hasNext();) {
            QTextDocument doc;
            doc.setHtml(c.next().captured(1));
            cells << doc.toPlainText();
        }
        out << cells.join(QStringLiteral(" | "));
    }
    return out;
}

PriceTable table(const QStringList &names, const QStringList &currencies,
                 std::initializer_list<std::pair<const char *, QVector<double>>> rows_)
{
    QVector<QDate> dates;
    QVector<QVector<double>> columns(names.size());
    for (const auto &r : rows_) {
        dates.push_back(day(r.first));
        for (int c = 0; c < names.size(); ++c)
            columns[c].push_back(r.second.at(c));
    }
    PriceTable t(dates, names, columns);
    t.set_currencies(currencies);
    return t;
}

} // namespace

class TestDashboardSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void empty_portfolio_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("zero");
        QTest::newRow("pounds") << "GBP" << "£0.00";
        QTest::newRow("euros") << "EUR" << "€0.00";
        QTest::newRow("francs") << "CHF" << "CHF 0.00";
    }

    void empty_portfolio()
    {
        QFETCH(QString, currency);
        QFETCH(QString, zero);
        DashboardPortfolio p;
        p.manager.currency = currency;
        const DashboardView view = dashboard_view(p.manager, {{"AAA", 10.0}});
        QCOMPARE(view.value.text, zero);
        QCOMPARE(view.invested.text, zero);
        QCOMPARE(view.gain.text, QStringLiteral("No holdings"));
        QVERIFY(view.gain.color.isEmpty());  // the card keeps its colour
        QCOMPARE(view.dividends.text, zero);
        QCOMPARE(view.holdings.text, QStringLiteral("0"));
        QCOMPARE(view.top_holdings_html,
                 QStringLiteral("No holdings yet. Add some from the Portfolio tab!"));
        QCOMPARE(view.recent_activity_html, QStringLiteral("No transactions yet."));
    }

    // The gain is measured against the money that bought units: 990 of the 1,000.
    void gain_against_the_net_amount()
    {
        DashboardPortfolio p;
        PortfolioHolding &h = p.add("AAA", "Alpha");
        DashboardPortfolio::buy(h, "2024-05-01", 1000.0, 10.0, 10.0);
        h.dividends.push_back({new_uuid_text(), "2024-05-20", 12.5, {}});
        const DashboardView view = dashboard_view(p.manager, {{"AAA", 120.0}});
        QCOMPARE(view.value.text, QStringLiteral("£1,200.00"));
        QCOMPARE(view.invested.text, QStringLiteral("£1,000.00"));
        QCOMPARE(view.gain.text, QStringLiteral("£+210.00 (+21.2%)"));
        QCOMPARE(view.gain.color, QStringLiteral("#4ade80"));
        QCOMPARE(view.dividends.text, QStringLiteral("£12.50"));
        QCOMPARE(view.holdings.text, QStringLiteral("1"));
        QCOMPARE(rows(view.top_holdings_html), QStringList{"Alpha | £1,200 | (100.0%)"});
        QCOMPARE(rows(view.recent_activity_html), QStringList{"2024-05-01 | Alpha | £1,000"});
    }

    // With sales: the value is of the units still held, the gain counts what the
    // sales brought, and the realised and unrealised gains are shown apart.
    void sales_in_the_cards_and_the_chart()
    {
        DashboardPortfolio p;
        PortfolioHolding &h = p.add("AAA", "Alpha");
        DashboardPortfolio::buy(h, "2024-05-01", 1010.0, 10.0, 100.0);
        test::Holdings::sell(h, "2024-05-08", 60.0, 720.0, 6.0);
        PortfolioHolding &gone = p.worth("BBB", 500.0);
        test::Holdings::sell(gone, "2024-05-09", 500.0, 450.0);
        // Alpha: pool 100 units at 1,010; 60 sold take 606: realised 720 - 6 - 606 =
        // 108; the 40 left cost 404 and at 12 are worth 480: unrealised 76. BBB: all
        // 500 sold for 450 against a cost of 500: realised -50, nothing held.
        const DashboardView view = dashboard_view(p.manager, {{"AAA", 12.0}, {"BBB", 0.8}});
        QCOMPARE(view.value.text, QStringLiteral("£480.00"));
        QCOMPARE(view.realised.text, QStringLiteral("£+58.00"));
        QCOMPARE(view.unrealised.text, QStringLiteral("£+76.00"));
        QCOMPARE(view.unrealised.color, QStringLiteral("#4ade80"));
        // value + net proceeds - net invested: 480 + 714 + 450 - 1,500 = 144
        QCOMPARE(view.gain.text, QStringLiteral("£+144.00 (+9.6%)"));
        QCOMPARE(rows(view.top_holdings_html), QStringList{"Alpha | £480 | (100.0%)"});  // sold out: not listed

        ClosesByTicker history;
        history.insert("AAA", series({{"2024-05-07", 10.0}, {"2024-05-08", 11.0}}));
        QCOMPARE(mini_chart_values(p.manager, history), (QVector<double>{1000.0, 440.0}));
    }

    void gain_colour_and_sign_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::newRow("exactly even") << 99.0 << "£+0.00 (+0.0%)" << "#4ade80";
        QTest::newRow("loss") << 49.5 << "£-495.00 (-50.0%)" << "#f87171";
        QTest::newRow("tiny loss rounds to zero") << 98.9999 << "£-0.00 (-0.0%)" << "#f87171";
    }

    void gain_colour_and_sign()
    {
        QFETCH(double, price);
        QFETCH(QString, text);
        QFETCH(QString, color);
        DashboardPortfolio p;
        DashboardPortfolio::buy(p.add("AAA"), "2024-05-01", 1000.0, 10.0, 10.0);
        const DashboardView view = dashboard_view(p.manager, {{"AAA", price}});
        QCOMPARE(view.gain.text, text);
        QCOMPARE(view.gain.color, color);
    }

    // Prices of 0 or below count as no price.
    void holdings_without_a_price_data()
    {
        QTest::addColumn<bool>("other_priced");
        QTest::addColumn<double>("price");
        QTest::newRow("no price, alone") << false << NaN;
        QTest::newRow("price 0, alone") << false << 0.0;
        QTest::newRow("no price, beside a priced one") << true << NaN;
    }

    void holdings_without_a_price()
    {
        QFETCH(bool, other_priced);
        QFETCH(double, price);
        DashboardPortfolio p;
        DashboardPortfolio::buy(p.add("NEW", "Unpriced"), "2024-05-02", 500.0, 0.0, 5.0);
        PriceMap prices;
        if (!std::isnan(price))
            prices.insert("NEW", price);
        if (other_priced) {
            DashboardPortfolio::buy(p.add("OLD", "Priced"), "2024-05-01", 100.0, 0.0, 1.0);
            prices.insert("OLD", 150.0);
        }
        const DashboardView view = dashboard_view(p.manager, prices);
        QCOMPARE(view.holdings.text, other_priced ? QStringLiteral("2") : QStringLiteral("1"));
        QCOMPARE(view.invested.text, other_priced ? QStringLiteral("£600.00") : QStringLiteral("£500.00"));
        if (other_priced) {
            QCOMPARE(view.value.text, QStringLiteral("£150.00"));
            QCOMPARE(rows(view.top_holdings_html), QStringList{"Priced | £150 | (100.0%)"});
            QCOMPARE(view.gain.text, QStringLiteral("£-450.00 (-75.0%)"));
        } else {
            // No price yet: the figures that need one are not known.
            QCOMPARE(view.value.text, QStringLiteral("—"));
            QCOMPARE(view.top_holdings_html, QStringLiteral("—"));
            QCOMPARE(view.gain.text, QStringLiteral("—"));
            QCOMPARE(view.gain.color, QStringLiteral("#a0a0a3"));
        }
        QCOMPARE(rows(view.recent_activity_html).size(), other_priced ? 2 : 1);
    }

    // Six priced holdings: the smallest is left out, equal values in the store's order.
    void top_five_by_value()
    {
        DashboardPortfolio p;
        p.worth("A", 100.0);
        p.worth("B", 300.0);
        p.worth("C", 200.0);
        p.worth("D", 300.0);
        p.worth("E", 50.0);
        p.worth("F", 1050.0);
        PriceMap prices;
        for (const char *t : {"A", "B", "C", "D", "E", "F"})
            prices.insert(t, 1.0);
        const DashboardView view = dashboard_view(p.manager, prices);
        QCOMPARE(rows(view.top_holdings_html),
                 (QStringList{"F | £1,050 | (52.5%)", "B | £300 | (15.0%)", "D | £300 | (15.0%)",
                              "C | £200 | (10.0%)", "A | £100 | (5.0%)"}));
    }

    // Newest first by the date text; equal dates in holding then purchase order.
    void recent_five_by_date()
    {
        DashboardPortfolio p;
        PortfolioHolding &a = p.add("A", "Alpha");
        PortfolioHolding &b = p.add("B", "Beta");
        DashboardPortfolio::buy(a, "2024-01-05", 1.0, 0.0, 1.0);
        DashboardPortfolio::buy(a, "2024-03-01", 2.0, 0.0, 1.0);
        DashboardPortfolio::buy(b, "2024-03-01", 3.0, 0.0, 1.0);
        DashboardPortfolio::buy(a, "2024-03-01", 4.0, 0.0, 1.0);
        DashboardPortfolio::buy(b, "2024-02-10", 5.0, 0.0, 1.0);
        DashboardPortfolio::buy(b, "2023-12-31", 6.0, 0.0, 1.0);
        DashboardPortfolio::buy(a, "2024-04-30", 1234.5, 0.0, 1.0);
        const DashboardView view = dashboard_view(p.manager, {});
        QCOMPARE(rows(view.recent_activity_html),
                 (QStringList{"2024-04-30 | Alpha | £1,234", "2024-03-01 | Alpha | £2",
                              "2024-03-01 | Alpha | £4", "2024-03-01 | Beta | £3",
                              "2024-02-10 | Beta | £5"}));
    }

    // Without a fit names are shown whole and never read as markup; a fit is handed each
    // name with every row's texts of the other columns (to measure against) and the
    // names it shortens are listed whole in the list's tip.
    void long_and_marked_up_names()
    {
        DashboardPortfolio p;
        const QString long_name = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        DashboardPortfolio::buy(p.add("L", long_name), "2024-05-01", 100.0, 0.0, 1.0);
        DashboardPortfolio::buy(p.add("M", "<b>Bold</b> & Co"), "2024-04-01", 50.0, 0.0, 1.0);
        const PriceMap prices{{"L", 100.0}, {"M", 50.0}};
        const DashboardView whole = dashboard_view(p.manager, prices);
        QCOMPARE(rows(whole.top_holdings_html),
                 (QStringList{long_name + " | £100 | (66.7%)", "<b>Bold</b> & Co | £50 | (33.3%)"}));
        QCOMPARE(rows(whole.recent_activity_html),
                 (QStringList{"2024-05-01 | " + long_name + " | £100",
                              "2024-04-01 | <b>Bold</b> & Co | £50"}));
        QVERIFY(whole.top_holdings_tip.isEmpty());
        QVERIFY(whole.recent_activity_tip.isEmpty());

        QList<QVector<QStringList>> seen;
        const NameFit fit = [&seen](const QString &name, const QVector<QStringList> &others) {
            seen << others;
            return name.size() > 20 ? name.left(5) + QStringLiteral("…") : name;
        };
        const DashboardView cut = dashboard_view(p.manager, prices, fit);
        QCOMPARE(rows(cut.top_holdings_html),
                 (QStringList{"ABCDE… | £100 | (66.7%)", "<b>Bold</b> & Co | £50 | (33.3%)"}));
        QCOMPARE(rows(cut.recent_activity_html),
                 (QStringList{"2024-05-01 | ABCDE… | £100", "2024-04-01 | <b>Bold</b> & Co | £50"}));
        QCOMPARE(cut.top_holdings_tip, long_name);
        QCOMPARE(cut.recent_activity_tip, long_name);
        const QVector<QStringList> top_others{{"£100", "£50"}, {"(66.7%)", "(33.3%)"}};
        const QVector<QStringList> recent_others{{"2024-05-01", "2024-04-01"}, {"£100", "£50"}};
        QCOMPARE(seen, (QList<QVector<QStringList>>{top_others, top_others, recent_others,
                                                    recent_others}));

        // Fitted again (a new width), the lists read as if built with that fit, and back
        // whole without one, tips emptied; the portfolio is not read for it.
        DashboardView refitted = whole;
        p.manager.holdings.clear();
        fit_lists(refitted, fit);
        QCOMPARE(refitted.top_holdings_html, cut.top_holdings_html);
        QCOMPARE(refitted.recent_activity_html, cut.recent_activity_html);
        QCOMPARE(refitted.top_holdings_tip, long_name);
        QCOMPARE(refitted.recent_activity_tip, long_name);
        fit_lists(refitted, {});
        QCOMPARE(refitted.top_holdings_html, whole.top_holdings_html);
        QCOMPARE(refitted.recent_activity_html, whole.recent_activity_html);
        QVERIFY(refitted.top_holdings_tip.isEmpty() && refitted.recent_activity_tip.isEmpty());
    }

    // The value on every date of the history: units bought by then times the last close,
    // carried over days without a bar; dates without value are left out.
    void mini_chart_values_follow_units_and_closes()
    {
        DashboardPortfolio p;
        PortfolioHolding &a = p.add("A");
        DashboardPortfolio::buy(a, "2024-04-01", 100.0, 0.0, 10.0);  // before the first bar
        DashboardPortfolio::buy(a, "2024-05-08", 50.0, 0.0, 5.0);
        DashboardPortfolio::buy(a, "2024-06-30", 50.0, 0.0, 1000.0);  // after the last bar
        DashboardPortfolio::buy(a, "soon", 50.0, 0.0, 1000.0);        // unreadable: ignored
        PortfolioHolding &b = p.add("B");
        DashboardPortfolio::buy(b, "2024-05-07", 20.0, 0.0, 2.0);
        p.add("C");  // no series at all
        ClosesByTicker history;
        history.insert("A", series({{"2024-05-06", 10.0}, {"2024-05-07", 11.0}, {"2024-05-09", 12.0}}));
        history.insert("B", series({{"2024-05-06", 5.0}, {"2024-05-08", 6.0}}));
        history.insert("Z", series({{"2024-05-03", 1.0}}));  // no holding: only its date
        QVector<QDate> dates{QDate(2000, 1, 1)};  // replaced, not added to
        const QVector<double> values = mini_chart_values(p.manager, history, &dates);
        // 05-03: nothing yet (dropped); 05-06: A 10×10; 05-07: A 10×11 + B 2×5;
        // 05-08: A 15×11 + B 2×6; 05-09: A 15×12 + B 2×6
        QCOMPARE(values, (QVector<double>{100.0, 120.0, 177.0, 192.0}));
        QCOMPARE(dates, (QVector<QDate>{QDate(2024, 5, 6), QDate(2024, 5, 7), QDate(2024, 5, 8),
                                        QDate(2024, 5, 9)}));
    }

    void mini_chart_values_empty_without_value()
    {
        DashboardPortfolio p;
        DashboardPortfolio::buy(p.add("A"), "2024-05-01", 100.0, 0.0, 0.0);  // units unknown
        ClosesByTicker history;
        history.insert("A", series({{"2024-05-06", 10.0}}));
        QVERIFY(mini_chart_values(p.manager, history).isEmpty());
    }

    // Pence: the stated currency first; without one, a London close above 1000 means
    // the whole series is in pence, at exactly 1000 it is not.
    void download_pence_data()
    {
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("stated");
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("divisor");
        QTest::newRow(".L at 1000.0, no currency") << "XYZ.L" << "" << 1000.0 << 1.0;
        QTest::newRow(".L at 1000.5, no currency") << "XYZ.L" << "" << 1000.5 << 100.0;
        QTest::newRow("stated GBp below 1000") << "XYZ.L" << "GBp" << 850.0 << 100.0;
        QTest::newRow("stated GBP above 1000") << "XYZ.L" << "GBP" << 5000.0 << 1.0;
    }

    void download_pence()
    {
        QFETCH(QString, ticker);
        QFETCH(QString, stated);
        QFETCH(double, last);
        QFETCH(double, divisor);
        QuotedPrices download;
        download.quoted = table({ticker}, {stated}, {{"2024-05-06", {900.0}}, {"2024-05-07", {NaN}},
                                                   {"2024-05-08", {last}}});
        const DashboardPrices prices = read_dashboard_prices(download, {ticker}, "GBP");
        QCOMPARE(prices.history.value(ticker).closes,
                 (QVector<double>{900.0 / divisor, last / divisor}));
        QCOMPARE(prices.history.value(ticker).dates, (QVector<QDate>{day("2024-05-06"), day("2024-05-08")}));
        QCOMPARE(prices.latest.value(ticker), last / divisor);
    }

    // Closes in another currency reach the portfolio's through the pair; a ticker
    // without any close, or without a rate, gets neither history nor price.
    void download_in_the_portfolio_currency()
    {
        QuotedPrices download;
        download.quoted = table({"AAPL", "EMPTY", "SAP.DE"}, {"USD", "USD", "EUR"},
                                {{"2024-05-06", {100.0, NaN, 50.0}}, {"2024-05-07", {110.0, NaN, 51.0}}});
        download.pairs = table({"USDGBP=X"}, {}, {{"2024-05-06", {0.8}}, {"2024-05-07", {0.75}}});
        QStringList missing;
        const DashboardPrices prices =
            read_dashboard_prices(download, {"AAPL", "EMPTY", "SAP.DE", "GONE"}, "GBP", &missing);
        QCOMPARE(prices.history.keys().size(), 1);
        QCOMPARE(prices.history.value("AAPL").closes, (QVector<double>{80.0, 82.5}));
        QCOMPARE(prices.latest, (PriceMap{{"AAPL", 82.5}}));
        QCOMPARE(missing, QStringList{"EURGBP=X for SAP.DE"});
    }

    // One ticker asked for and one column answered under another name: it is the ticker's.
    void single_column_belongs_to_the_single_ticker()
    {
        QuotedPrices download;
        download.quoted = table({"Close"}, {}, {{"2024-05-06", {12.0}}});
        const DashboardPrices prices = read_dashboard_prices(download, {"AAA"}, "GBP");
        QCOMPARE(prices.latest, (PriceMap{{"AAA", 12.0}}));
        QVERIFY(prices.history.contains("AAA"));
        // with two tickers a stray column belongs to neither
        const DashboardPrices two = read_dashboard_prices(download, {"AAA", "BBB"}, "GBP");
        QVERIFY(two.latest.isEmpty());
        QVERIFY(two.history.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDashboardSummary)
#include "test_dashboard_summary.moc"
