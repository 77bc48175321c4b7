#include <QRegularExpression>
#include <QTest>

#include "portfolio/model/portfolio_records.h"

using namespace kelvora;

namespace {

PortfolioTransaction purchase(const QString &date, double amount, double fees, double units = 0.0)
{
    PortfolioTransaction t;
    t.id = new_short_id();
    t.date = date;
    t.amount = amount;
    t.fees = fees;
    t.units = units;
    return t;
}

PortfolioSale sale(const QString &date, double units, double amount, double fees = 0.0)
{
    PortfolioSale s;
    s.id = new_short_id();
    s.date = date;
    s.units = units;
    s.amount = amount;
    s.fees = fees;
    return s;
}

PortfolioHolding holding_from(const QByteArray &json)
{
    return PortfolioHolding::from_dict(parse_json(json));
}

QStringList keys_of(const JsonValue &map)
{
    QStringList out;
    for (const JsonMember &m : map.members())
        out.append(m.key);
    return out;
}

} // namespace

class TestPortfolioRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void empty_holding_has_zero_figures()
    {
        const PortfolioHolding h;
        QCOMPARE(h.total_invested(), 0.0);
        QCOMPARE(h.total_fees(), 0.0);
        QCOMPARE(h.net_invested(), 0.0);
        QCOMPARE(h.total_units(), 0.0);
        QCOMPARE(h.total_dividends(), 0.0);
        QVERIFY(!h.first_purchase_date().has_value());
    }

    void sums_over_purchases_and_dividends()
    {
        PortfolioHolding h;
        h.transactions = {purchase("2024-01-01", 1000, 10, 4.5), purchase("2024-02-01", 500, 0, -1.5)};
        Dividend d;
        d.amount = 12.5;
        h.dividends = {d, d};
        QCOMPARE(h.total_invested(), 1500.0);
        QCOMPARE(h.total_fees(), 10.0);
        QCOMPARE(h.net_invested(), 1490.0);
        QCOMPARE(h.total_units(), 3.0);
        QCOMPARE(h.total_dividends(), 25.0);

        // fees above the amounts: a negative net figure, from the two sums
        h.transactions = {purchase("2024-01-01", 5, 20)};
        QCOMPARE(h.net_invested(), -15.0);
    }

    void earliest_date_by_text_keeps_order()
    {
        PortfolioHolding h;
        h.transactions = {purchase("2024-03-01", 1, 0), purchase("2023-12-31", 1, 0),
                          purchase("2024-01-15", 1, 0)};
        QCOMPARE(h.first_purchase_date().value(), QStringLiteral("2023-12-31"));
        QCOMPARE(h.transactions[0].date, QStringLiteral("2024-03-01"));
        QCOMPARE(h.transactions[2].date, QStringLiteral("2024-01-15"));
    }

    void optional_keys_absent_then_written()
    {
        const PortfolioHolding h = holding_from(R"({"id": "h1", "ticker": "AAPL", "name": "Apple",
            "transactions": [{"id": "t1", "date": "2024-01-02", "amount": 1000, "fees": 5}]})");
        QCOMPARE(h.broker, QString());
        QCOMPARE(h.account_type, QString());
        QCOMPARE(h.notes, QString());
        QVERIFY(h.dividends.isEmpty());
        QCOMPARE(h.transactions.size(), 1);
        QCOMPARE(h.transactions[0].units, 0.0);
        QCOMPARE(h.transactions[0].price_at_purchase, 0.0);
        QCOMPARE(h.transactions[0].amount, 1000.0);

        const JsonValue m = h.to_dict();
        QCOMPARE(keys_of(m), QStringList({"id", "ticker", "name", "broker", "account_type",
                                          "transactions", "dividends", "notes"}));
        QCOMPARE(keys_of(m.find("transactions")->items()[0]),
                 QStringList({"id", "date", "amount", "fees", "units", "price_at_purchase"}));

        const Dividend d = Dividend::from_dict(parse_json(R"({"id": "u", "date": "2024-05-01", "amount": 3})"));
        QCOMPARE(d.notes, QString());
        QCOMPARE(keys_of(d.to_dict()), QStringList({"id", "date", "amount", "notes"}));
    }

    void full_record_round_trips()
    {
        PortfolioHolding h;
        h.id = "abcd1234";
        h.ticker = "SGLN.L";
        h.name = QStringLiteral("Caf\u00e9 Gold");
        h.broker = "Broker";
        h.account_type = "ISA";
        h.notes = "first";
        h.transactions = {purchase("2024-01-02", 1000, 10, 9.9), purchase("2023-01-02", 0.1, 0)};
        h.transactions[0].price_at_purchase = 100.0;
        Dividend d;
        d.id = new_uuid_text();
        d.date = "2024-06-01";
        d.amount = 7.25;
        d.notes = "q2";
        h.dividends = {d};
        h.sales = {sale("2024-07-01", 2.5, 300.0, 9.95), sale("2024-08-01", 1e-05, 0.0)};
        h.sales[0].notes = QStringLiteral("trim \u00bd");
        QCOMPARE(PortfolioHolding::from_dict(h.to_dict()), h);
        QCOMPARE(PortfolioHolding::from_dict(parse_json(write_json(h.to_dict()))), h);
        JsonTextWriter streamed;
        h.write_to(streamed);
        QCOMPARE(streamed.text(), write_json(h.to_dict()));
    }

    // A holding's sales follow its purchases in the map form; without sales the map
    // form is the one written before sales existed.
    void sales_written_after_purchases_when_present()
    {
        PortfolioHolding h = holding_from(R"({"id": "h1", "ticker": "T", "name": "N",
            "sales": [{"id": "s1", "date": "2024-03-01", "units": 2, "amount": 250}]})");
        QCOMPARE(h.sales.size(), 1);
        QCOMPARE(h.sales[0].fees, 0.0);
        QCOMPARE(h.sales[0].notes, QString());
        QCOMPARE(h.sales[0].net_proceeds(), 250.0);
        QCOMPARE(keys_of(h.to_dict()), QStringList({"id", "ticker", "name", "broker", "account_type",
                                                    "transactions", "sales", "dividends", "notes"}));
        QCOMPARE(keys_of(h.sales[0].to_dict()), QStringList({"id", "date", "units", "amount", "fees", "notes"}));
        h.sales.clear();
        QVERIFY(!h.to_dict().find("sales"));
    }

    // Units held are the units bought less the units sold, up to a date or in all.
    void units_held_net_of_sales()
    {
        PortfolioHolding h;
        h.transactions = {purchase("2024-01-10", 1000, 0, 10), purchase("2024-03-10", 600, 0, 5)};
        h.sales = {sale("2024-02-10", 4, 500), sale("2024-03-10", 3, 390)};
        QCOMPARE(h.units_bought(), 15.0);
        QCOMPARE(h.units_sold(), 7.0);
        QCOMPARE(h.total_units(), 8.0);
        QCOMPARE(h.units_held_on("2024-01-09"), 0.0);
        QCOMPARE(h.units_held_on("2024-01-10"), 10.0);
        QCOMPARE(h.units_held_on("2024-02-10"), 6.0);
        QCOMPARE(h.units_held_on("2024-03-10"), 8.0);  // the day's purchase and sale both count
        // a sale moves no money into the purchases' sums
        QCOMPARE(h.total_invested(), 1600.0);
    }

    void holding_extra_key_is_dropped()
    {
        const PortfolioHolding h = holding_from(
            R"({"id": "h1", "ticker": "T", "name": "N", "colour": "red", "transactions": []})");
        QCOMPARE(h.id, QStringLiteral("h1"));
        QVERIFY(!h.to_dict().find("colour"));
    }

    void unreadable_maps_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        const QByteArray tx = R"({"id": "t", "date": "d", "amount": 1, "fees": 0})";
        const auto with_tx = [](const QByteArray &t) {
            return R"({"id": "h", "ticker": "T", "name": "N", "transactions": [)" + t + "]}";
        };
        const auto with_div = [](const QByteArray &d) {
            return R"({"id": "h", "ticker": "T", "name": "N", "dividends": [)" + d + "]}";
        };
        const auto with_sale = [](const QByteArray &s) {
            return R"({"id": "h", "ticker": "T", "name": "N", "sales": [)" + s + "]}";
        };
        QTest::newRow("sale without units") << with_sale(R"({"id": "s", "date": "d", "amount": 1})")
                                            << "sales[0]: missing key \"units\"";
        QTest::newRow("sale with a purchase's key")
            << with_sale(R"({"id": "s", "date": "d", "units": 1, "amount": 1, "price_at_purchase": 1})")
            << "sales[0]: unexpected key \"price_at_purchase\" in a sale";
        QTest::newRow("sale fees as text")
            << with_sale(R"({"id": "s", "date": "d", "units": 1, "amount": 1, "fees": "0"})")
            << "sales[0]: \"fees\" is not a number";
        QTest::newRow("sales as object")
            << QByteArray(R"({"id": "h", "ticker": "T", "name": "N", "sales": {}})")
            << "\"sales\" is not an array";
        QTest::newRow("holding without id") << QByteArray(R"({"ticker": "T", "name": "N"})")
                                            << "missing key \"id\"";
        QTest::newRow("holding without ticker") << QByteArray(R"({"id": "h", "name": "N"})")
                                                << "missing key \"ticker\"";
        QTest::newRow("holding without name") << QByteArray(R"({"id": "h", "ticker": "T"})")
                                              << "missing key \"name\"";
        QTest::newRow("purchase with extra key")
            << with_tx(R"({"id": "t", "date": "d", "amount": 1, "fees": 0, "comment": "x"})")
            << "transactions[0]: unexpected key \"comment\" in a purchase";
        QTest::newRow("second purchase without fees")
            << with_tx(tx + R"(, {"id": "t", "date": "d", "amount": 1})")
            << "transactions[1]: missing key \"fees\"";
        QTest::newRow("purchase without date") << with_tx(R"({"id": "t", "amount": 1, "fees": 0})")
                                               << "transactions[0]: missing key \"date\"";
        QTest::newRow("dividend with extra key")
            << with_div(R"({"id": "u", "date": "d", "amount": 1, "tax": 0})")
            << "dividends[0]: unexpected key \"tax\" in a dividend";
        QTest::newRow("dividend without amount") << with_div(R"({"id": "u", "date": "d"})")
                                                 << "dividends[0]: missing key \"amount\"";
        // values of the wrong JSON type
        QTest::newRow("amount as text")
            << with_tx(R"({"id": "t", "date": "d", "amount": "1000", "fees": 0})")
            << "transactions[0]: \"amount\" is not a number";
        QTest::newRow("units as boolean")
            << with_tx(R"({"id": "t", "date": "d", "amount": 1, "fees": 0, "units": true})")
            << "transactions[0]: \"units\" is not a number";
        QTest::newRow("date as number") << with_tx(R"({"id": "t", "date": 20240101, "amount": 1, "fees": 0})")
                                        << "transactions[0]: \"date\" is not a string";
        QTest::newRow("id as number") << QByteArray(R"({"id": 5, "ticker": "T", "name": "N"})")
                                      << "\"id\" is not a string";
        QTest::newRow("broker null") << QByteArray(R"({"id": "h", "ticker": "T", "name": "N", "broker": null})")
                                     << "\"broker\" is not a string";
        QTest::newRow("dividend notes as number")
            << with_div(R"({"id": "u", "date": "d", "amount": 1, "notes": 2})")
            << "dividends[0]: \"notes\" is not a string";
        QTest::newRow("transactions as object")
            << QByteArray(R"({"id": "h", "ticker": "T", "name": "N", "transactions": {}})")
            << "\"transactions\" is not an array";
        QTest::newRow("purchase as text") << with_tx(R"("t1")")
                                          << "transactions[0]: a purchase is not a JSON object";
        QTest::newRow("holding as array") << QByteArray("[]") << "a holding is not a JSON object";
    }

    void unreadable_maps()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        try {
            holding_from(json);
            QFAIL("read without failure");
        } catch (const PortfolioFormatError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), reason);
        }
    }

    void identifiers()
    {
        const QRegularExpression short_form(QStringLiteral("^[0-9a-f]{8}$"));
        const QRegularExpression uuid_form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString s = new_short_id();
            const QString u = new_uuid_text();
            QVERIFY2(short_form.match(s).hasMatch(), qPrintable(s));
            QVERIFY2(uuid_form.match(u).hasMatch(), qPrintable(u));
            QCOMPARE(u.size(), 36);
            seen.insert(u);
        }
        QCOMPARE(seen.size(), 50);
    }
};

QTEST_GUILESS_MAIN(TestPortfolioRecords)
#include "test_portfolio_records.moc"
