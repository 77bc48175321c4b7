// Sales of a holding: the units they leave, the refusal of a sale larger than the
// holding, the pooled-cost gains, and sales kept through the file and the backup.
#include <QFile>
#include <QTest>

#include <memory>

#include "core/clock.h"
#include "portfolio/model/holding_gains.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/model/portfolio_file.h"
#include "portfolio/model/portfolio_manager.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

PortfolioTransaction bought(const QString &date, double amount, double fees, double units)
{
    PortfolioTransaction t;
    t.id = new_short_id();
    t.date = date;
    t.amount = amount;
    t.fees = fees;
    t.units = units;
    t.price_at_purchase = units > 0 ? (amount - fees) / units : 0.0;
    return t;
}

PortfolioSale sold(const QString &date, double units, double amount, double fees)
{
    PortfolioSale s;
    s.id = new_short_id();
    s.date = date;
    s.units = units;
    s.amount = amount;
    s.fees = fees;
    return s;
}

// 1,000 units bought for 4,150 (150 of it fees), 500 more for 2,600 (100 fees).
PortfolioHolding two_purchases()
{
    PortfolioHolding h;
    h.id = "h0000001";
    h.ticker = "MESO.L";
    h.name = "Mesopotamia";
    h.transactions = {bought("2023-01-10", 4150, 150, 1000), bought("2023-06-01", 2600, 100, 500)};
    return h;
}

} // namespace

class TestPortfolioSales : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    QString path;

private slots:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        path = home->paths().portfolio_file;
    }

    // Worked by hand. The pool: 1,500 units at a cost of 4,150 + 2,600 = 6,750.
    // Sale of 700 on 2024-02-01 for 4,200 less 50: cost 6,750 x 700 / 1,500 = 3,150,
    // gain 4,200 - 50 - 3,150 = 1,000; the pool keeps 800 units at 3,600. Then 200
    // bought for 1,000: 1,000 units at 4,600; at 5.50 a unit they are worth 5,500,
    // 900 above their pooled cost. Selling all 1,000 for 5,500 less 20 gains
    // 5,480 - 4,600 = 880, 1,880 in all, and leaves nothing in the pool.
    void pooled_gains_by_hand()
    {
        PortfolioHolding h = two_purchases();
        h.sales = {sold("2024-02-01", 700, 4200, 50)};
        h.transactions.append(bought("2024-05-01", 1000, 0, 200));
        PooledGains g = pooled_gains(h);
        QCOMPARE(g.units_held, 1000.0);
        QCOMPARE(g.cost_of_sold, 3150.0);
        QCOMPARE(g.realised, 1000.0);
        QCOMPARE(g.cost_held, 4600.0);
        QCOMPARE(g.unrealised(1000 * 5.5), 900.0);
        QCOMPARE(g.net_proceeds(), 4150.0);

        h.sales.append(sold("2024-09-01", 1000, 5500, 20));
        g = pooled_gains(h);
        QCOMPARE(g.units_held, 0.0);
        QCOMPARE(g.realised, 1880.0);
        QCOMPARE(g.cost_held, 0.0);
        QCOMPARE(g.proceeds, 9700.0);
        QCOMPARE(g.sale_fees, 70.0);
        // the realised and unrealised gains together are everything received less everything paid
        QCOMPARE(g.realised + g.unrealised(0), g.net_proceeds() - h.total_invested());
    }

    // Records in date order whatever their list order; a day's purchases before its sales.
    void pool_follows_dates_not_list_order()
    {
        PortfolioHolding h;
        h.ticker = "T";
        h.sales = {sold("2024-03-01", 10, 150, 0)};
        h.transactions = {bought("2024-03-01", 200, 0, 10), bought("2024-01-01", 100, 0, 10)};
        const PooledGains g = pooled_gains(h);
        // pool of 20 units at 300 when the sale of 10 comes: cost 150, no gain
        QCOMPARE(g.cost_of_sold, 150.0);
        QCOMPARE(g.realised, 0.0);
        QCOMPARE(g.cost_held, 150.0);
    }

    // A purchase whose price is pending (no units yet) adds no cost to the pool until
    // it is priced: the sale takes its share of the priced purchases only.
    void a_purchase_pending_its_price_stays_out_of_the_pool()
    {
        PortfolioHolding h = two_purchases();
        h.transactions.append(bought("2023-03-01", 900, 0, 0));  // price pending
        h.sales = {sold("2024-02-01", 700, 4200, 50)};
        const PooledGains g = pooled_gains(h);
        QCOMPARE(g.cost_of_sold, 3150.0);
        QCOMPARE(g.cost_held, 3600.0);
        h.sales.clear();
        QCOMPARE(pooled_gains(h).cost_held, 6750.0);
    }

    void refuses_sales_beyond_the_holding_data()
    {
        QTest::addColumn<bool>("sold_before");  // a sale of 1,200 on 2024-01-01 recorded
        QTest::addColumn<QString>("date");
        QTest::addColumn<double>("units");
        QTest::addColumn<QString>("refusal");  // empty: accepted
        // the holding of two_purchases: 1,000 units from 2023-01-10, 1,500 from 2023-06-01
        QTest::newRow("within the holding") << true << "2024-02-01" << 300.0 << "";
        QTest::newRow("all that is left, give or take a rounding")
            << true << "2024-02-01" << 300.0000000001 << "";
        QTest::newRow("more than is left")
            << true << "2024-02-01" << 301.0
            << "Cannot sell 301 units of MESO.L on 2024-02-01: only 300 units are available.";
        QTest::newRow("before any purchase")
            << false << "2022-12-31" << 1.0
            << "Cannot sell 1 units of MESO.L on 2022-12-31: only 0 units are available.";
        QTest::newRow("between the purchases") << false << "2023-02-01" << 1000.0 << "";
        QTest::newRow("between the purchases, more than held")
            << false << "2023-02-01" << 1000.001
            << "Cannot sell 1,000.001 units of MESO.L on 2023-02-01: only 1,000 units are available.";
        // on 2023-02-01 1,000 are held, but the later sale of 1,200 takes 700 of them
        // once the other 500 have come: only 300 may go before it
        QTest::newRow("earlier, taking units a later sale needs")
            << true << "2023-02-01" << 300.5
            << "Cannot sell 300.5 units of MESO.L on 2023-02-01: only 300 units are available.";
        QTest::newRow("on the day of a purchase, which counts")
            << false << "2023-06-01" << 1500.0 << "";
        QTest::newRow("nothing") << true << "2024-02-01" << 0.0 << "The units sold must be more than 0.";
        QTest::newRow("negative") << true << "2024-02-01" << -5.0 << "The units sold must be more than 0.";
    }

    void refuses_sales_beyond_the_holding()
    {
        QFETCH(bool, sold_before);
        QFETCH(QString, date);
        QFETCH(double, units);
        QFETCH(QString, refusal);
        PortfolioHolding h = two_purchases();
        if (sold_before)
            h.sales = {sold("2024-01-01", 1200, 6000, 0)};
        QCOMPARE(kelvora::sale_refusal(h, date, units), refusal);
    }

    // The store refuses a sale larger than the holding, changing and saving nothing,
    // and names the units available; an accepted sale is saved at once.
    void store_refuses_a_sale_larger_than_the_holding()
    {
        PortfolioManager store(path);
        PortfolioHolding &h = *store.add_holding("MESO.L", "Meso", "B", "GIA", "2023-01-10", 4150, 150);
        const QString hid = h.id;
        QVERIFY(store.update_transaction(hid, h.transactions[0].id, "2023-01-10", 4150, 150, 1000, 4.0));
        const QByteArray before = read_file(path);

        QString why;
        QVERIFY(!store.add_sale(hid, "2024-02-01", 1000.5, 5000, 10, QString(), &why));
        QCOMPARE(why, QStringLiteral("Cannot sell 1,000.5 units of MESO.L on 2024-02-01: only "
                                     "1,000 units are available."));
        QVERIFY(store.holdings.find(hid)->sales.isEmpty());
        QCOMPARE(read_file(path), before);

        PortfolioSale *s = store.add_sale(hid, "2024-02-01", 600, 3000, 10, "trim", &why);
        QVERIFY(s);
        QCOMPARE(s->id.size(), 8);
        const QString sid = s->id;
        QCOMPARE(store.holdings.find(hid)->total_units(), 400.0);
        QCOMPARE(read_portfolio(read_file(path)).holdings, store.holdings);

        // an edit is held to the same rule, its own units set aside
        why.clear();
        QVERIFY(!store.update_sale(hid, sid, "2024-02-01", 1001, 5000, 10, "trim", &why));
        QVERIFY(why.contains("only 1,000 units are available"));
        QVERIFY(store.update_sale(hid, sid, "2024-03-01", 1000, 5000, 10, "all"));
        QCOMPARE(store.holdings.find(hid)->total_units(), 0.0);
        QCOMPARE(read_portfolio(read_file(path)).holdings, store.holdings);
        QVERIFY(!store.update_sale(hid, "nothere", "2024-03-01", 1, 1, 0, QString()));
        QVERIFY(!store.add_sale("nothere", "2024-03-01", 1, 1, 0));

        QVERIFY(store.delete_sale(hid, sid));
        QCOMPARE(store.holdings.find(hid)->total_units(), 1000.0);
        QCOMPARE(read_portfolio(read_file(path)).holdings, store.holdings);
    }

    // A file without sales is written as before; a sale added and removed again
    // leaves the very same bytes.
    void file_without_sales_is_written_byte_for_byte()
    {
        const QByteArray original = read_file(QStringLiteral(KELVORA_PORTFOLIO_TEST_DATA "/written_form.json"));
        QVERIFY(!original.isEmpty());
        home->write(QStringLiteral(".quillmere/portfolio.json"), original);
        PortfolioManager store(path);
        const QString hid = store.holdings.at(0).id;
        const PortfolioSale *s = store.add_sale(hid, "2024-06-01", 10, 400, 5, "part");
        QVERIFY(s);
        const QByteArray with_sale = read_file(path);
        QVERIFY(with_sale.contains("\"sales\": ["));
        QVERIFY(with_sale.indexOf("\"transactions\"") < with_sale.indexOf("\"sales\"")
                && with_sale.indexOf("\"sales\"") < with_sale.indexOf("\"dividends\""));
        QCOMPARE(PortfolioManager(path).holdings, store.holdings);  // read back whole
        QVERIFY(store.delete_sale(hid, s->id));
        QCOMPARE(read_file(path), original);
    }

    // The backup carries the sales, and a restore reads them back.
    void backup_round_trip_keeps_sales()
    {
        HoldingMap holdings;
        PortfolioHolding h = two_purchases();
        h.sales = {sold("2024-02-01", 700, 4200, 50), sold("2024-03-01", 0.125, 1.5, 0)};
        h.sales[0].notes = QStringLiteral("rebalance \u00e9");
        holdings.insert(h);
        const QByteArray backup = write_backup(holdings, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)), QStringLiteral("GBP"));
        RestoreSource source;
        QString error;
        QVERIFY2(read_restore_source(backup, &source, &error), qPrintable(error));
        QCOMPARE(source.holdings, holdings);
        QCOMPARE(source.holdings.at(0).sales.size(), 2);
        QCOMPARE(source.holdings.at(0).total_units(), 799.875);

        // A backup whose sales the holding cannot have made is refused whole.
        holdings.at(0).sales[1].units = 800.5;
        const QByteArray oversold = write_backup(holdings, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)), QStringLiteral("GBP"));
        QVERIFY(!read_restore_source(oversold, &source, &error));
        QCOMPARE(error, QStringLiteral("Invalid backup file: holdings[0]: sales[0]: Cannot sell 700 units "
                                       "of MESO.L on 2024-02-01: only 699.5 units are available."));
        holdings.at(0).sales[1].units = 0.125;
        holdings.at(0).sales[1].date = "2024-02-30";
        QVERIFY(!read_restore_source(write_backup(holdings, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)),
                                                  QStringLiteral("GBP")),
                                     &source, &error));
        QCOMPARE(error, QStringLiteral("Invalid backup file: holdings[0].sales[1].date is not a date of "
                                       "the form yyyy-MM-dd ('2024-02-30')"));
    }
};

QTEST_GUILESS_MAIN(TestPortfolioSales)
#include "test_portfolio_sales.moc"
