// The shared portfolio: one snapshot of prices for every view, fresh for 15 minutes,
// kept prices until the first refresh, failures marked on the prices on show.

#include <QSignalSpy>
#include <QTest>

#include "core/clock.h"
#include "fake_market_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/shared_portfolio.h"
#include "portfolio_builders.h"
#include "support/temp_home.h"

using namespace kelvora;
using test::purchase;

namespace {

const QDate TODAY(2024, 4, 10);

} // namespace

class TestSharedPortfolio : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<PortfolioManager> store;
    std::shared_ptr<test::FakeMarketClient> market;
    std::shared_ptr<FixedClock> clock;

    void hold(const QString &ticker)
    {
        PortfolioHolding h;
        h.id = new_short_id();
        h.ticker = ticker;
        h.name = ticker;
        h.transactions.append(purchase("2024-01-10", 100, 0, 10));
        store->holdings.insert(h);
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        store = std::make_unique<PortfolioManager>(home->path() + "/portfolio.json");
        market = std::make_shared<test::FakeMarketClient>();
        clock = std::make_shared<FixedClock>(QDateTime(TODAY, QTime(10, 0)));
        market->set_history("AAA", {QDate(2024, 4, 8), QDate(2024, 4, 9)}, {10, 11}, "GBP");
        market->set_history("BBB", {QDate(2024, 4, 8)}, {20}, "GBP");
    }

    // Fresh until 15 minutes after the refresh, and only while it covers every ticker.
    void a_snapshot_is_fresh_for_fifteen_minutes_and_every_ticker_data()
    {
        QTest::addColumn<int>("seconds_later");
        QTest::addColumn<bool>("new_ticker");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("at once") << 0 << false << true;
        QTest::newRow("15 minutes on") << 15 * 60 << false << true;
        QTest::newRow("a second more") << 15 * 60 + 1 << false << false;
        QTest::newRow("a clock set back") << -60 << false << false;
        QTest::newRow("a ticker added since") << 60 << true << false;
    }
    void a_snapshot_is_fresh_for_fifteen_minutes_and_every_ticker()
    {
        QFETCH(int, seconds_later);
        QFETCH(bool, new_ticker);
        hold("AAA");
        SharedPortfolio shared(store.get(), market, clock);
        QVERIFY(!shared.is_fresh());  // nothing downloaded yet
        QCOMPARE(shared.refresh().kind, SharedPortfolio::Report::Refreshed);
        QCOMPARE(market->calls().size(), 1);
        clock->set(QDateTime(TODAY, QTime(10, 0)).addSecs(seconds_later));
        if (new_ticker)
            hold("BBB");
        QTEST(shared.is_fresh(), "fresh");
        const SharedPortfolio::Report again = shared.refresh_if_stale();
        QFETCH(bool, fresh);
        QCOMPARE(again.kind, fresh ? SharedPortfolio::Report::Fresh : SharedPortfolio::Report::Refreshed);
        QCOMPARE(market->calls().size(), fresh ? 1 : 2);
    }

    // The kept prices stand in, marked, until a refresh; a failure keeps what is shown
    // and marks it again; every change is signalled once.
    void kept_prices_then_refresh_then_failure()
    {
        hold("AAA");
        hold("BBB");
        const QString kept_path = home->path() + "/last_prices.json";
        KeptPrices kept;
        kept.prices.insert("AAA", {QDate(2024, 4, 5), 9.0, "GBP"});
        kept.prices.insert("CCC", {QDate(2024, 4, 5), 1.0, "GBP"});  // not held
        QVERIFY(kept.save(kept_path));
        SharedPortfolio shared(store.get(), market, clock, kept_path);
        QCOMPARE(shared.current_prices(), (QMap<QString, double>{{"AAA", 9.0}}));
        QCOMPARE(shared.freshness().text(), QStringLiteral("Prices as of 2024-04-05"));
        QVERIFY(shared.freshness().stale);

        QSignalSpy prices(&shared, &SharedPortfolio::prices_changed);
        const SharedPortfolio::Report ok = shared.refresh();
        QCOMPARE(ok.kind, SharedPortfolio::Report::Refreshed);
        QCOMPARE(prices.size(), 1);
        QCOMPARE(shared.current_prices(), (QMap<QString, double>{{"AAA", 11.0}, {"BBB", 20.0}}));
        QCOMPARE(shared.freshness().text(), QStringLiteral("Prices as of 2024-04-09"));
        QVERIFY(!shared.freshness().stale);
        QCOMPARE(shared.history().column_count(), 2);
        QCOMPARE(KeptPrices::load(kept_path).prices.value("AAA").price, 11.0);

        market->fail_with("AAA: connection refused");
        const SharedPortfolio::Report first = shared.refresh();
        QCOMPARE(first.kind, SharedPortfolio::Report::Failed);
        QCOMPARE(first.error, QStringLiteral("AAA: connection refused"));
        QVERIFY(first.first_failure);
        QVERIFY(!shared.refresh().first_failure);  // said once in a run of failures
        QCOMPARE(shared.current_prices().value("AAA"), 11.0);
        QVERIFY(shared.freshness().stale);
        QCOMPARE(prices.size(), 3);
    }

    // A new display currency: the prices in the old one go, the next visit downloads.
    void a_currency_change_drops_the_snapshot()
    {
        hold("AAA");
        SharedPortfolio shared(store.get(), market, clock);
        shared.refresh();
        QVERIFY(shared.is_fresh());
        QSignalSpy changed(&shared, &SharedPortfolio::store_changed);
        store->currency = QStringLiteral("EUR");
        QVERIFY(!shared.is_fresh());
        shared.currency_changed();
        QCOMPARE(changed.size(), 1);
        QVERIFY(shared.current_prices().isEmpty());
        QVERIFY(shared.history().is_empty());
    }
};

QTEST_GUILESS_MAIN(TestSharedPortfolio)
#include "test_shared_portfolio.moc"
