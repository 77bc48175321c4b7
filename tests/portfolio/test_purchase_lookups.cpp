// Grouped purchase-price look-ups: one download per ticker, and for every purchase
// exactly the price a look-up of its own window gives.
#include <QTest>

#include <cmath>

#include "marketdata/fake_market_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"
#include "portfolio/transfer/purchase_lookups.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

// Weekday closes over 2023-2024; `level` gives each day's close.
template <typename Level>
void history(test::FakeMarketClient &client, const QString &symbol, const QString &currency,
             Level level)
{
    QVector<QDate> dates;
    QVector<double> closes;
    for (QDate d(2023, 6, 1); d <= QDate(2024, 12, 31); d = d.addDays(1)) {
        if (d.dayOfWeek() <= 5) {
            dates << d;
            closes << level(d);
        }
    }
    client.set_history(symbol, dates, closes, currency);
}

} // namespace

class TestPurchaseLookups : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakeMarketClient> market;

private slots:
    void init()
    {
        market = std::make_shared<test::FakeMarketClient>();
        // pence by the stated currency
        history(*market, "SGLN.L", "GBp", [](const QDate &d) { return 2500.0 + d.dayOfYear(); });
        // no currency stated: the ".L above 1000" rule decides per window, so windows
        // around the crossing of 1000 differ
        history(*market, "ABC.L", QString(), [](const QDate &d) {
            return d < QDate(2024, 3, 1) ? 990.0 - d.day() : 1200.0 + d.day();
        });
        // another currency, through its exchange pair
        history(*market, "AAPL", "USD", [](const QDate &d) { return 150.0 + d.month(); });
        history(*market, "USDGBP=X", "GBP", [](const QDate &d) { return 0.75 + d.day() / 1000.0; });
        // starts inside the windows of early purchases
        QVector<QDate> late_dates;
        QVector<double> late_closes;
        for (QDate d(2024, 1, 10); d <= QDate(2024, 12, 31); d = d.addDays(1)) {
            if (d.dayOfWeek() <= 5) {
                late_dates << d;
                late_closes << 40.0 + d.day();
            }
        }
        market->set_history("LATE.L", late_dates, late_closes, "GBP");
    }

    void grouped_lookups_give_each_purchase_its_own_windows_price()
    {
        const QStringList tickers{"SGLN.L", "ABC.L", "AAPL", "LATE.L", "NONE"};
        const QVector<QDate> dates{QDate(2024, 1, 5),  QDate(2024, 1, 6),  QDate(2024, 1, 7),
                                   QDate(2024, 3, 1),  QDate(2024, 3, 3),  QDate(2024, 2, 25),
                                   QDate(2024, 3, 31), QDate(2023, 12, 25), QDate(2024, 1, 2),
                                   QDate(2024, 6, 15), QDate(2025, 1, 3)};
        QVector<QueuedLookup> queue;
        for (const QDate &d : dates) {
            for (const QString &t : tickers)
                queue.append({"h", "t", t, d.toString("yyyy-MM-dd"), 1000.0, 10.0});
        }
        GroupedLookups grouped(market, queue, "GBP", 3);
        for (const QString &t : tickers)
            grouped.wait(t);

        // one price download per ticker, whatever the number of purchases
        for (const QString &t : tickers) {
            int downloads = 0;
            for (const auto &call : market->calls())
                downloads += call.symbols == QStringList{t} ? 1 : 0;
            QCOMPARE(downloads, 1);
        }

        test::FakeMarketClient &one_by_one = *market;
        int found = 0;
        for (const QueuedLookup &q : queue) {
            const QDate date = QDate::fromString(q.date, "yyyy-MM-dd");
            const PriceAtDate own = fetch_price_at_date(one_by_one, q.ticker, date, "GBP");
            const LookupAnswer answer = grouped.answer(q);
            QVERIFY2(answer.ok, qPrintable(answer.error));
            const QByteArray where = (q.ticker + " " + q.date).toUtf8();
            if (own.kind == PriceAtDate::Found) {
                QVERIFY2(answer.price.has_value(), where.constData());
                QVERIFY2(*answer.price == own.price, where.constData());
                ++found;
            } else {
                QVERIFY2(!answer.price.has_value(), where.constData());
            }
        }
        QVERIFY(found >= 40);  // the table above is mostly priced; a few are not
    }

    void run_lookups_sets_units_and_saves_once_per_ticker()
    {
        test::TempHome home;
        PortfolioManager store(home.paths().portfolio_file);
        PortfolioHolding &a = *store.add_holding("SGLN.L", "Gold", "B", "ISA", "2024-01-05", 1010, 10);
        PortfolioHolding &b = *store.add_holding("AAPL", "Apple", "B", "ISA", "2024-01-05", 100, 0);
        const PortfolioTransaction *a2 = store.add_transaction(a.id, "2024-01-08", 510, 10);
        QVector<QueuedLookup> queue{
            {a.id, a.transactions.at(0).id, "SGLN.L", "2024-01-05", 1010, 10},
            {b.id, b.transactions.at(0).id, "AAPL", "2024-01-05", 100, 0},
            {a.id, a2->id, "SGLN.L", "2024-01-08", 510, 10},
            {"gone", "gone", "AAPL", "2024-01-06", 100, 0},  // a holding deleted meanwhile
        };
        GroupedLookups lookups(market, queue, "GBP");
        ImmediateProgress progress;
        QCOMPARE(run_lookups(store, lookups, queue, progress), 4);
        const PriceAtDate sgln = fetch_price_at_date(*market, "SGLN.L", QDate(2024, 1, 5), "GBP");
        QCOMPARE(sgln.price, (2500.0 + 5) / 100);
        QCOMPARE(a.transactions.at(0).units, 1000.0 / sgln.price);
        QCOMPARE(a.transactions.at(0).price_at_purchase, sgln.price);
        QVERIFY(a.transactions.at(1).units > 0);
        QVERIFY(b.transactions.at(0).units > 0);
        PortfolioManager reread(store.file_path);
        QCOMPARE(reread.holdings, store.holdings);
    }

    // A looked-up price that would make units infinite (1e-320) or absurd is passed
    // over as the refresh passes it over: the purchase keeps 0 units, is named as
    // without a price, and the next save goes on.
    void an_unsound_price_never_reaches_the_store()
    {
        test::TempHome home;
        PortfolioManager store(home.paths().portfolio_file);
        market->set_history("TINY", {QDate(2024, 1, 5)}, {1e-320}, "GBP");
        PortfolioHolding &h = *store.add_holding("TINY", "Tiny", "B", "ISA", "2024-01-05", 100, 0);
        const QVector<QueuedLookup> queue{{h.id, h.transactions.at(0).id, "TINY", "2024-01-05", 100, 0}};
        GroupedLookups lookups(market, queue, "GBP");
        ImmediateProgress progress;
        LookupReport report;
        QCOMPARE(run_lookups(store, lookups, queue, progress, &report), 1);
        QCOMPARE(h.transactions.at(0).units, 0.0);
        QCOMPARE(h.transactions.at(0).price_at_purchase, 0.0);
        QVERIFY(report.save_error.isEmpty());
        QCOMPARE(report.not_found.size(), 1);
        QVERIFY(store.save());
        QVERIFY(store.add_transaction(h.id, "2024-01-08", 10, 0));
    }
};

QTEST_GUILESS_MAIN(TestPurchaseLookups)
#include "test_purchase_lookups.moc"
