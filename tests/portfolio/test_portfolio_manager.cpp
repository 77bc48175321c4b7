#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/clock.h"
#include "portfolio/model/portfolio_file.h"
#include "portfolio/model/portfolio_manager.h"
#include "stdout_capture.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

QByteArray read_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A hand-written file in the written form.
QByteArray written_form()
{
    return read_file(QStringLiteral(KELVORA_PORTFOLIO_TEST_DATA "/written_form.json"));
}

const QByteArray UNTOUCHED = "untouched by the store";

} // namespace

class TestPortfolioManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    QString path;
    std::shared_ptr<FixedClock> clock;

    std::unique_ptr<PortfolioManager> store_on(const QByteArray &contents)
    {
        home->write(QStringLiteral(".quillmere/portfolio.json"), contents);
        return std::make_unique<PortfolioManager>(path, clock);
    }

    // A store of one holding (one purchase, one dividend) whose file then holds a
    // marker, so that a later save shows as a changed file.
    std::unique_ptr<PortfolioManager> marked_store()
    {
        auto store = std::make_unique<PortfolioManager>(path, clock);
        PortfolioHolding &h = *store->add_holding("AAPL", "Apple", "B", "ISA", "2024-01-02", 1000, 10);
        store->add_dividend(h.id, "2024-03-01", 5.0);
        home->write(QStringLiteral(".quillmere/portfolio.json"), UNTOUCHED);
        return store;
    }

    bool saved() const { return read_file(path) != UNTOUCHED; }

    QStringList folder_entries() const
    {
        return QDir(home->paths().default_dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        path = home->paths().portfolio_file;
        clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 5, 6), QTime(14, 30, 5)));
    }

    void format_currency_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("show_sign");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped") << "GBP" << 1234.5 << 2 << false << QStringLiteral("\u00a31,234.50");
        QTest::newRow("negative") << "GBP" << -50.0 << 2 << false << QStringLiteral("\u00a3-50.00");
        QTest::newRow("with sign") << "GBP" << 1234.5 << 2 << true << QStringLiteral("\u00a3+1,234.50");
        QTest::newRow("zero with sign") << "GBP" << 0.0 << 2 << true << QStringLiteral("\u00a3+0.00");
        QTest::newRow("negative with sign") << "GBP" << -1234.5 << 2 << true << QStringLiteral("\u00a3-1,234.50");
        QTest::newRow("four decimals") << "GBP" << 1234567.891 << 4 << false
                                       << QStringLiteral("\u00a31,234,567.8910");
        QTest::newRow("no decimals") << "GBP" << 1234567.5 << 0 << false << QStringLiteral("\u00a31,234,568");
        QTest::newRow("tie to even down") << "GBP" << 0.125 << 2 << false << QStringLiteral("\u00a30.12");
        QTest::newRow("tie to even up") << "GBP" << 0.375 << 2 << false << QStringLiteral("\u00a30.38");
        QTest::newRow("held below") << "GBP" << 2.675 << 2 << false << QStringLiteral("\u00a32.67");
        QTest::newRow("held below 1.005") << "GBP" << 1.005 << 2 << false << QStringLiteral("\u00a31.00");
        QTest::newRow("held above") << "GBP" << 999.995 << 2 << false << QStringLiteral("\u00a31,000.00");
        QTest::newRow("negative rounding to zero") << "GBP" << -0.001 << 2 << false << QStringLiteral("\u00a3-0.00");
        QTest::newRow("negative zero") << "GBP" << -0.0 << 2 << true << QStringLiteral("\u00a3-0.00");
        QTest::newRow("three digits no comma") << "GBP" << 999.0 << 2 << false << QStringLiteral("\u00a3999.00");
        QTest::newRow("CHF") << "CHF" << 1234.56 << 2 << false << QStringLiteral("CHF 1,234.56");
        QTest::newRow("JPY") << "JPY" << 1000.0 << 2 << false << QStringLiteral("\u00a51,000.00");
        QTest::newRow("EUR") << "EUR" << -7.0 << 2 << false << QStringLiteral("\u20ac-7.00");
        QTest::newRow("USD") << "USD" << 7.0 << 2 << true << QStringLiteral("$+7.00");
        QTest::newRow("CAD") << "CAD" << 7.0 << 2 << false << QStringLiteral("C$7.00");
        QTest::newRow("AUD") << "AUD" << 7.0 << 2 << false << QStringLiteral("A$7.00");
        QTest::newRow("unknown code") << "XYZ" << 7.0 << 2 << false << QStringLiteral("\u00a37.00");
    }

    void format_currency()
    {
        QFETCH(QString, currency);
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(bool, show_sign);
        QFETCH(QString, text);
        PortfolioManager store(path, clock);
        store.currency = currency;
        QCOMPARE(store.format_currency(value, decimals, show_sign), text);
    }

    void missing_file_starts_empty_and_is_created_at_first_change()
    {
        PortfolioManager store(path, clock);
        QVERIFY(store.holdings.isEmpty());
        QCOMPARE(store.currency, QStringLiteral("GBP"));
        QVERIFY(store.load_error().isEmpty());
        QVERIFY(!QFile::exists(path));
        store.add_holding("AAPL", "Apple", "", "", "2024-01-02", 100, 0);
        QVERIFY(QFile::exists(path));
        QCOMPARE(folder_entries(), QStringList({"cache", "portfolio.json"}));
    }

    void written_form_round_trips_byte_for_byte()
    {
        QVERIFY(!written_form().isEmpty());
        auto store = store_on(written_form());
        QVERIFY(store->load_error().isEmpty());
        QCOMPARE(store->holding_count(), 2);
        QCOMPARE(store->holdings.at(0).name, QString::fromUtf8("Caf\xC3\xA9 Gold \xF0\x9F\x98\x80"));
        QCOMPARE(store->holdings.at(0).transactions[1].units, 1e-05);
        QVERIFY(store->save());
        QCOMPARE(read_file(path), written_form());
    }

    void cafe_is_written_escaped_and_read_back()
    {
        {
            PortfolioManager store(path, clock);
            store.add_holding("CAFE.L", QStringLiteral("Caf\u00e9"), "", "", "2024-01-02", 100, 0);
        }
        const QByteArray bytes = read_file(path);
        QVERIFY(bytes.contains("\"name\": \"Caf\\u00e9\""));
        for (const char c : bytes)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        QCOMPARE(PortfolioManager(path, clock).holdings.at(0).name, QStringLiteral("Caf\u00e9"));
    }

    void lenient_outer_reading()
    {
        auto store = store_on(R"({"holdings": [{"id": "h1", "ticker": "T", "name": "N", "extra": 1}],
                                  "comment": "top-level keys are ignored", "version": 7})");
        QVERIFY(store->load_error().isEmpty());
        QCOMPARE(store->currency, QStringLiteral("GBP"));  // no "currency"
        QCOMPARE(store->holding_count(), 1);
        store->save();
        const QByteArray bytes = read_file(path);
        QVERIFY(!bytes.contains("extra"));
        QVERIFY(!bytes.contains("comment"));
        QVERIFY(bytes.startsWith("{\n  \"version\": \"1.0\",\n  \"currency\": \"GBP\",\n"));
    }

    void unknown_currency_is_kept()
    {
        auto store = store_on(R"({"currency": "XYZ", "holdings": []})");
        QCOMPARE(store->currency, QStringLiteral("XYZ"));
        QCOMPARE(store->currency_symbol(), QStringLiteral("\u00a3"));
        QCOMPARE(store->format_currency(-5), QStringLiteral("\u00a3-5.00"));
        store->save();
        QVERIFY(read_file(path).contains("\"currency\": \"XYZ\""));
    }

    // A repeated id (a hand edit, another program, a clash of 8-digit ids) loses
    // no holding: the later one is kept in its place under a fresh id, and says so.
    void repeated_holding_ids_keep_every_holding()
    {
        test::StdoutCapture out;
        auto store = store_on(R"({"holdings": [
            {"id": "a", "ticker": "OLD", "name": "first"},
            {"id": "b", "ticker": "B", "name": "second"},
            {"id": "a", "ticker": "NEW", "name": "third"},
            {"id": "a", "ticker": "NEWER", "name": "fourth"}]})");
        const QString console = out.text();
        QCOMPARE(store->holding_count(), 4);
        QStringList tickers;
        for (const PortfolioHolding &h : store->holdings)
            tickers << h.ticker;
        QCOMPARE(tickers, QStringList({"OLD", "B", "NEW", "NEWER"}));
        const QStringList ids = store->holdings.ids();
        QCOMPARE(ids.mid(0, 2), QStringList({"a", "b"}));
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 4);
        for (int i = 2; i < 4; ++i)
            QVERIFY2(QRegularExpression("^[0-9a-f]{8}$").match(ids[i]).hasMatch(), qPrintable(ids[i]));
        const QStringList lines = console.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains("NEW") && lines[0].contains(ids[2]), qPrintable(console));
        QVERIFY2(lines[1].contains("NEWER") && lines[1].contains(ids[3]), qPrintable(console));
        QVERIFY(!QFile::exists(path + ".unreadable") && store->load_error().isEmpty());

        // the fresh ids reach the file at the next save and read back as they are
        QVERIFY(store->save());
        QCOMPARE(read_portfolio(read_file(path)).holdings, store->holdings);
    }

    // The rule as a restore uses it: holdings already in the map keep their ids.
    void repeated_ids_against_a_filled_map()
    {
        HoldingMap map;
        PortfolioHolding held;
        held.id = "h1";
        held.ticker = "HELD";
        map.insert(held);
        std::vector<PortfolioHolding> read(2);
        read[0].id = "h1";
        read[0].ticker = "R0";
        read[1].id = "h2";
        read[1].ticker = "R1";
        const QStringList lines = keep_repeated_holdings(map, read);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(map.size(), 3);
        QCOMPARE(map.at(0).ticker, QStringLiteral("HELD"));
        QCOMPARE(map.at(0).id, QStringLiteral("h1"));
        QCOMPARE(map.at(1).ticker, QStringLiteral("R0"));
        QVERIFY(map.at(1).id != "h1" && map.at(1).id != "h2");
        QCOMPARE(map.at(2).id, QStringLiteral("h2"));
    }

    void unreadable_file_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("purchase with extra key") << QByteArray(R"({"holdings": [{"id": "h", "ticker": "T",
            "name": "N", "transactions": [{"id": "t", "date": "d", "amount": 1, "fees": 0, "comment": "x"}]}]})");
        QTest::newRow("invalid JSON") << QByteArray("{\"holdings\": [");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("holding without id") << QByteArray(R"({"holdings": [{"ticker": "T", "name": "N"}]})");
        QTest::newRow("amount as text") << QByteArray(R"({"holdings": [{"id": "h", "ticker": "T",
            "name": "N", "transactions": [{"id": "t", "date": "d", "amount": "1", "fees": 0}]}]})");
        QTest::newRow("currency as number") << QByteArray(R"({"currency": 826, "holdings": []})");
        QTest::newRow("holdings as object") << QByteArray(R"({"holdings": {}})");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"currency\": \"\xC3\"}");
    }

    void unreadable_file()
    {
        QFETCH(QByteArray, contents);
        test::StdoutCapture out;
        auto store = store_on(contents);
        const QString console = out.text();
        QVERIFY2(console.startsWith(QStringLiteral("Error loading portfolio: ")), qPrintable(console));
        QCOMPARE(console.count(QLatin1Char('\n')), 1);
        QVERIFY(!store->load_error().isEmpty());
        QVERIFY(store->holdings.isEmpty());
        QCOMPARE(store->currency, QStringLiteral("GBP"));
        QCOMPARE(read_file(path), contents);  // load writes nothing
    }

    void unreadable_file_is_set_aside_before_the_first_save()
    {
        const QByteArray bad = R"({"holdings": [{"id": "h", "ticker": "T", "name": "N", "transactions": [
            {"id": "t", "date": "d", "amount": 1, "fees": 0, "comment": "x"}]}]})";
        const QString aside = path + QStringLiteral(".unreadable-20240506-143005");
        home->write(QStringLiteral(".quillmere/portfolio.json.unreadable-20240506-143005"), "earlier");
        std::unique_ptr<PortfolioManager> store;
        {
            test::StdoutCapture load_out;
            store = store_on(bad);
            QVERIFY(load_out.text().startsWith(QStringLiteral("Error loading portfolio: ")));
        }
        QVERIFY(store->holdings.isEmpty());

        test::StdoutCapture out;
        store->add_holding("AAPL", "Apple", "", "", "2024-01-02", 100, 0);
        QCOMPARE(out.text(), QStringLiteral("Unreadable portfolio file set aside as %1-2\n").arg(aside));
        QCOMPARE(read_file(aside + "-2"), bad);
        QCOMPARE(read_file(aside), QByteArray("earlier"));  // an earlier one is never overwritten
        QCOMPARE(PortfolioManager(path, clock).holding_count(), 1);

        // only once: the next save replaces the new file as usual
        store->add_holding("MSFT", "Microsoft", "", "", "2024-01-02", 100, 0);
        QCOMPARE(PortfolioManager(path, clock).holding_count(), 2);
        QCOMPARE(folder_entries().size(), 4);  // cache, the file and the two set aside
    }

    void changing_operations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("existing");  // given ids the store holds
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("saves");
        QTest::newRow("add_transaction") << "add_transaction" << true << true << true;
        QTest::newRow("add_transaction unknown") << "add_transaction" << false << false << false;
        QTest::newRow("delete_holding") << "delete_holding" << true << true << true;
        QTest::newRow("delete_holding unknown") << "delete_holding" << false << false << false;
        QTest::newRow("delete_transaction") << "delete_transaction" << true << true << true;
        QTest::newRow("delete_transaction unknown holding") << "delete_transaction" << false << false << false;
        QTest::newRow("delete_transaction unknown purchase") << "delete_transaction unknown purchase" << true << true << true;
        QTest::newRow("update_transaction") << "update_transaction" << true << true << true;
        QTest::newRow("update_transaction unknown holding") << "update_transaction" << false << false << false;
        QTest::newRow("update_transaction unknown purchase") << "update_transaction unknown purchase" << true << false << false;
        QTest::newRow("update_holding_details") << "update_holding_details" << true << true << true;
        QTest::newRow("update_holding_details unknown") << "update_holding_details" << false << false << false;
        QTest::newRow("add_dividend") << "add_dividend" << true << true << true;
        QTest::newRow("add_dividend unknown") << "add_dividend" << false << false << false;
        QTest::newRow("delete_dividend") << "delete_dividend" << true << true << true;
        QTest::newRow("delete_dividend unknown holding") << "delete_dividend" << false << false << false;
        QTest::newRow("delete_dividend unknown dividend") << "delete_dividend unknown dividend" << true << true << true;
    }

    void changing_operations()
    {
        QFETCH(QString, operation);
        QFETCH(bool, existing);
        QFETCH(bool, result);
        QFETCH(bool, saves);
        auto store = marked_store();
        const PortfolioHolding before = store->holdings.at(0);
        const QString hid = existing ? before.id : QStringLiteral("nothere");
        const QString tid = before.transactions[0].id;
        const QString did = before.dividends[0].id;

        bool got = false;
        if (operation == "add_transaction") {
            PortfolioTransaction *t = store->add_transaction(hid, "2024-02-01", 200, 2, 3, 66);
            got = t != nullptr;
            if (t) {
                const auto &list = store->holdings.at(0).transactions;
                QCOMPARE(list.size(), 2);
                QCOMPARE(t, &list[1]);
                QVERIFY(t->id.size() == 8 && t->id != tid);
                QCOMPARE(t->date, QStringLiteral("2024-02-01"));
                QCOMPARE(t->amount, 200.0);
                QCOMPARE(t->fees, 2.0);
                QCOMPARE(t->units, 3.0);
                QCOMPARE(t->price_at_purchase, 66.0);
            }
        } else if (operation == "delete_holding") {
            got = store->delete_holding(hid);
            QCOMPARE(store->holding_count(), got ? 0 : 1);
        } else if (operation.startsWith("delete_transaction")) {
            const bool unknown = operation.endsWith("unknown purchase");
            got = store->delete_transaction(hid, unknown ? QStringLiteral("nothere") : tid);
            // the only purchase gone: the holding goes too
            QCOMPARE(store->holding_count(), got && !unknown ? 0 : 1);
        } else if (operation.startsWith("update_transaction")) {
            const bool unknown = operation.endsWith("unknown purchase");
            got = store->update_transaction(hid, unknown ? QStringLiteral("nothere") : tid,
                                            "2023-01-01", 50, 1, 2, 24.5);
            const PortfolioTransaction &t = store->holdings.at(0).transactions[0];
            QCOMPARE(t.id, tid);
            QCOMPARE(t.date, got ? QStringLiteral("2023-01-01") : before.transactions[0].date);
            QCOMPARE(t.amount, got ? 50.0 : 1000.0);
            QCOMPARE(t.price_at_purchase, got ? 24.5 : 0.0);
        } else if (operation == "update_holding_details") {
            got = store->update_holding_details(hid, "Apple Inc", "Other", "SIPP");
            const PortfolioHolding &h = store->holdings.at(0);
            QCOMPARE(h.name, got ? QStringLiteral("Apple Inc") : before.name);
            QCOMPARE(h.account_type, got ? QStringLiteral("SIPP") : before.account_type);
            QCOMPARE(h.ticker, before.ticker);
            QCOMPARE(h.transactions, before.transactions);
            QCOMPARE(h.dividends, before.dividends);
        } else if (operation == "add_dividend") {
            Dividend *d = store->add_dividend(hid, "2024-04-01", 3.5, "note");
            got = d != nullptr;
            if (d) {
                QCOMPARE(d, &store->holdings.at(0).dividends[1]);
                QCOMPARE(d->id.size(), 36);
                QCOMPARE(d->amount, 3.5);
                QCOMPARE(d->notes, QStringLiteral("note"));
            }
        } else if (operation.startsWith("delete_dividend")) {
            const bool unknown = operation.endsWith("unknown dividend");
            got = store->delete_dividend(hid, unknown ? QStringLiteral("nothere") : did);
            QCOMPARE(store->holdings.at(0).dividends.size(), got && !unknown ? 0 : 1);
        } else {
            QFAIL("unknown operation");
        }
        QCOMPARE(got, result);
        QCOMPARE(saved(), saves);
        if (saves) {
            // the file holds exactly the store
            const PortfolioDocument doc = read_portfolio(read_file(path));
            QCOMPARE(doc.holdings, store->holdings);
        }
    }

    void add_holding_appends_one_purchase_of_no_units()
    {
        auto store = marked_store();
        const QString first = store->holdings.at(0).id;
        PortfolioHolding &h = *store->add_holding("VUSA.L", "S&P", "Broker", "GIA", "2024-05-01",
                                                 500, 5, "my note");
        QVERIFY(saved());
        QCOMPARE(store->holdings.ids(), QStringList({first, h.id}));
        QCOMPARE(&store->holdings.at(1), &h);
        QVERIFY(QRegularExpression("^[0-9a-f]{8}$").match(h.id).hasMatch());
        QCOMPARE(h.notes, QStringLiteral("my note"));
        QVERIFY(h.dividends.isEmpty());
        QCOMPARE(h.transactions.size(), 1);
        const PortfolioTransaction &t = h.transactions[0];
        QVERIFY(QRegularExpression("^[0-9a-f]{8}$").match(t.id).hasMatch());
        QCOMPARE(t.date, QStringLiteral("2024-05-01"));
        QCOMPARE(t.amount, 500.0);
        QCOMPARE(t.fees, 5.0);
        QCOMPARE(t.units, 0.0);
        QCOMPARE(t.price_at_purchase, 0.0);
        // the first holding keeps its address when others come and go
        const PortfolioHolding *first_address = &store->holdings.at(0);
        store->delete_holding(h.id);
        QCOMPARE(store->holdings.find(first), first_address);
    }

    void reading_operations()
    {
        auto store = store_on(R"({"holdings": [
            {"id": "a", "ticker": "AAPL", "name": "1", "dividends": [{"id": "x", "date": "d", "amount": 1.5}]},
            {"id": "b", "ticker": "MSFT", "name": "2"},
            {"id": "c", "ticker": "AAPL", "name": "3", "dividends": [{"id": "y", "date": "d", "amount": 2}]},
            {"id": "d", "ticker": "aapl", "name": "4"}]})");
        QCOMPARE(store->get_total_dividends(), 3.5);
        QStringList tickers = store->get_all_tickers();
        tickers.sort();
        QCOMPARE(tickers, QStringList({"AAPL", "MSFT", "aapl"}));
        const auto aapl = store->get_holdings_by_ticker("AAPL");
        QCOMPARE(aapl.size(), 2);
        QCOMPARE(aapl[0]->id, QStringLiteral("a"));
        QCOMPARE(aapl[1]->id, QStringLiteral("c"));
        QVERIFY(store->get_holdings_by_ticker("GOOG").isEmpty());
    }

    void update_units_from_prices()
    {
        auto store = store_on(R"({"holdings": [
            {"id": "a", "ticker": "SGLN.L", "name": "1", "transactions": [
              {"id": "t1", "date": "2024-05-03", "amount": 1000, "fees": 10},
              {"id": "t2", "date": "2024-05-04", "amount": 500, "fees": 0, "units": 7, "price_at_purchase": 70},
              {"id": "t3", "date": "2024-05-02", "amount": 500, "fees": 0, "units": 7, "price_at_purchase": 70},
              {"id": "t4", "date": "2024-05-01", "amount": 500, "fees": 0, "units": 7, "price_at_purchase": 70}]},
            {"id": "b", "ticker": "SGLN.L", "name": "2", "transactions": [
              {"id": "t5", "date": "2024-05-03", "amount": 99, "fees": 0, "units": 1, "price_at_purchase": 1}]},
            {"id": "c", "ticker": "AAPL", "name": "3", "transactions": [
              {"id": "t6", "date": "2024-05-03", "amount": 99, "fees": 0}]}]})");
        home->write(QStringLiteral(".quillmere/portfolio.json"), UNTOUCHED);
        PriceData prices;
        prices["SGLN.L"]["2024-05-03"] = 99.0;
        prices["SGLN.L"]["2024-05-02"] = 0.0;
        prices["SGLN.L"]["2024-05-01"] = -3.0;
        prices["sgln.l"]["2024-05-03"] = 1.0;
        store->update_units_from_prices(prices);

        const auto &a = store->holdings.at(0).transactions;
        QCOMPARE(a[0].units, 10.0);
        QCOMPARE(a[0].price_at_purchase, 99.0);
        for (int i = 1; i < 4; ++i) {  // no price, price 0, price below 0
            QCOMPARE(a[i].units, 7.0);
            QCOMPARE(a[i].price_at_purchase, 70.0);
        }
        // typed-in units are recomputed too, in every holding of the ticker
        QCOMPARE(store->holdings.at(1).transactions[0].units, 1.0);
        QCOMPARE(store->holdings.at(1).transactions[0].price_at_purchase, 99.0);
        QCOMPARE(store->holdings.at(2).transactions[0].units, 0.0);
        QVERIFY(saved());

        home->write(QStringLiteral(".quillmere/portfolio.json"), UNTOUCHED);
        const HoldingMap before = store->holdings;
        store->update_units_from_prices({});
        QVERIFY(saved());
        QCOMPARE(store->holdings, before);
    }

    // A full disk, played by a file-size limit, for a file that fits the save
    // file's 16 KiB buffer (the failure only shows at the final flush) and one that
    // does not.
    void failed_write_keeps_the_file_and_memory_data()
    {
        QTest::addColumn<int>("purchases");
        QTest::newRow("under 16 KiB") << 2;
        QTest::newRow("over 16 KiB") << 200;
    }

    void failed_write_keeps_the_file_and_memory()
    {
        QFETCH(int, purchases);
        auto store = marked_store();
        store->save();
        const QByteArray previous = read_file(path);
        for (int i = 0; i < purchases; ++i)
            store->add_transaction(store->holdings.at(0).id, "2024-02-01", 100 + i, 1);
        store->save();
        const QByteArray larger = read_file(path);
        QCOMPARE(larger.size() > 16384, purchases > 100);
        const HoldingMap in_memory = store->holdings;

        QString console;
        bool ok = true;
        {
            test::FileSizeLimit full(static_cast<rlim_t>(previous.size()));
            test::StdoutCapture out;
            ok = store->add_transaction(store->holdings.at(0).id, "2024-02-02", 5, 0) != nullptr;
            console = out.text();
        }

        QVERIFY(!ok);  // the caller is told, with the system's reason
        const QString reason = path + ": " + QString::fromLocal8Bit(std::strerror(EFBIG));
        QCOMPARE(store->save_error(), reason);
        QCOMPARE(console, "Error saving portfolio: " + reason + "\n");
        QCOMPARE(read_file(path), larger);
        QCOMPARE(folder_entries(), QStringList({"cache", "portfolio.json"}));  // no temporary left
        QCOMPARE(store->holdings, in_memory);  // undone: memory is what the file holds
        QVERIFY(store->add_transaction(store->holdings.at(0).id, "2024-02-02", 5, 0));
        QVERIFY(store->save_error().isEmpty());
        QCOMPARE(read_portfolio(read_file(path)).holdings, store->holdings);
    }

    void every_change_whose_save_fails_is_undone_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char *op : {"add_holding", "add_transaction", "delete_holding",
                               "delete_transaction", "delete_last_transaction", "update_transaction",
                               "update_holding_details", "add_dividend", "delete_dividend",
                               "set_currency", "update_units_from_prices", "save_purchases",
                               "add_sale", "update_sale", "delete_sale"})
            QTest::newRow(op) << QString::fromLatin1(op);
    }

    // With a file that cannot be written, every change answers false (or null) with
    // the system's reason, and memory is left as the file on disk holds it, the
    // holdings at their addresses.
    void every_change_whose_save_fails_is_undone()
    {
        QFETCH(QString, operation);
        auto store = std::make_unique<PortfolioManager>(path, clock);
        PortfolioHolding &h = *store->add_holding("AAPL", "Apple", "B", "ISA", "2024-01-02", 1000, 10);
        store->add_transaction(h.id, "2024-02-01", 500, 5);
        store->add_dividend(h.id, "2024-03-01", 5.0);
        store->add_transaction(h.id, "2024-02-15", 100, 0, 10, 10);
        QVERIFY(store->add_sale(h.id, "2024-02-20", 4, 60, 1));
        PortfolioHolding &other = *store->add_holding("MSFT", "Microsoft", "B", "GIA", "2024-01-02", 10, 0);
        const PortfolioHolding *const first_address = &h;
        const QString hid = h.id;
        const QString tid = h.transactions[0].id;
        const QByteArray on_disk = read_file(path);
        const HoldingMap before = store->holdings;
        QVERIFY(!on_disk.isEmpty());

        bool ok = true;
        {
            test::StdoutCapture out;  // the console lines, said elsewhere
            test::FileSizeLimit full(1);
            if (operation == "add_holding")
                ok = store->add_holding("NEW", "New", "B", "ISA", "2024-01-02", 10, 0) != nullptr;
            else if (operation == "add_transaction")
                ok = store->add_transaction(hid, "2024-04-01", 10, 0) != nullptr;
            else if (operation == "delete_holding")
                ok = store->delete_holding(hid);
            else if (operation == "delete_transaction")
                ok = store->delete_transaction(hid, tid);
            else if (operation == "delete_last_transaction")
                ok = store->delete_transaction(other.id, other.transactions[0].id);
            else if (operation == "update_transaction")
                ok = store->update_transaction(hid, tid, "2023-01-01", 50, 1, 2, 24.5);
            else if (operation == "update_holding_details")
                ok = store->update_holding_details(hid, "Apple Inc", "Other", "SIPP");
            else if (operation == "add_dividend")
                ok = store->add_dividend(hid, "2024-04-01", 3.5) != nullptr;
            else if (operation == "delete_dividend")
                ok = store->delete_dividend(hid, h.dividends[0].id);
            else if (operation == "set_currency")
                ok = store->set_currency("USD");
            else if (operation == "update_units_from_prices")
                ok = store->update_units_from_prices({{"AAPL", {{"2024-01-02", 99.0}, {"2024-02-01", 5.0}}}});
            else if (operation == "save_purchases")
                ok = store->save_purchases({{hid, tid}});
            else if (operation == "add_sale")
                ok = store->add_sale(hid, "2024-04-01", 1, 12, 0) != nullptr;
            else if (operation == "update_sale")
                ok = store->update_sale(hid, h.sales[0].id, "2024-04-01", 2, 24, 0, "n");
            else if (operation == "delete_sale")
                ok = store->delete_sale(hid, h.sales[0].id);
        }
        QVERIFY(!ok);
        QCOMPARE(store->save_error(), path + ": " + QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(read_file(path), on_disk);
        QCOMPARE(store->holdings, before);
        QCOMPARE(store->currency, QStringLiteral("GBP"));
        QCOMPARE(store->holdings.find(hid), first_address);
        QCOMPARE(store->holdings.ids(), before.ids());  // each in its place
        PortfolioManager reread(path);
        QCOMPARE(reread.holdings, store->holdings);
    }

    // The purchase and dividend handed out stay the store's own records after the
    // holding and the store's holdings are copied and the store's lists are then
    // written through (a shared list would move its records on that write).
    void handed_out_records_stay_valid_after_copies()
    {
        auto store = std::make_unique<PortfolioManager>(path, clock);
        PortfolioHolding &h = *store->add_holding("AAPL", "Apple", "B", "ISA", "2024-01-02", 1000, 10);
        PortfolioTransaction *t = store->add_transaction(h.id, "2024-02-01", 500, 5);
        Dividend *d = store->add_dividend(h.id, "2024-03-01", 7.5);
        QVERIFY(t && d);

        const PortfolioHolding copy = h;
        const HoldingMap copies = store->holdings;
        PortfolioHolding assigned;
        assigned = h;
        // writes through the store's lists, as the dialogs make them
        h.transactions[0].fees = 11;
        h.dividends[0].notes = QStringLiteral("written");
        QCOMPARE(t, &h.transactions[1]);
        QCOMPARE(d, &h.dividends[0]);
        t->units = 42;
        d->amount = 8.0;
        QCOMPARE(h.transactions.at(1).units, 42.0);
        QCOMPARE(h.dividends.at(0).amount, 8.0);
        QCOMPARE(copy.transactions.at(1).units, 0.0);
        QCOMPARE(copies.at(0).dividends.at(0).amount, 7.5);
        QCOMPARE(assigned.transactions.at(0).fees, 10.0);
        QVERIFY(store->save());
        QCOMPARE(read_portfolio(read_file(path)).holdings.at(0).transactions.at(1).units, 42.0);
    }

    void failures_are_reported_on_standard_output_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("named");
        QTest::newRow("units not a number") << 0 << "(AAPL): transactions[0].units is not a finite number (nan)";
        QTest::newRow("dividend infinite") << 1 << "(AAPL): dividends[0].amount is not a finite number (inf)";
        QTest::newRow("folder missing") << 2 << "/no/such/folder/portfolio.json: ";
    }

    // A refused save names what blocks it: the holding and field at fault, or the file.
    void failures_are_reported_on_standard_output()
    {
        QFETCH(int, fault);
        QFETCH(QString, named);
        auto store = marked_store();
        PortfolioHolding &h = store->holdings.at(0);
        if (fault == 0)
            h.transactions[0].units = std::numeric_limits<double>::quiet_NaN();
        else if (fault == 1)
            h.dividends[0].amount = std::numeric_limits<double>::infinity();
        else
            store->file_path = home->path() + QStringLiteral("/no/such/folder/portfolio.json");
        test::StdoutCapture out;
        QVERIFY(!store->save());
        const QString console = out.text();
        QVERIFY2(console.startsWith(QStringLiteral("Error saving portfolio: ")), qPrintable(console));
        QVERIFY2(console.contains(named), qPrintable(console));
        if (fault < 2)
            QVERIFY2(console.contains("holding " + h.id + " (AAPL)"), qPrintable(console));
        QCOMPARE(read_file(path), UNTOUCHED);
        QCOMPARE(store->holding_count(), 1);
    }

    // A price that would make units infinite or absurd (1e-320 makes them infinite)
    // is passed over, so no unsound figure reaches the store and later saves go on.
    void unsound_prices_leave_the_purchase_data()
    {
        QTest::addColumn<double>("price");
        QTest::newRow("denormal") << 1e-320;
        QTest::newRow("tiny") << 1e-300;
        QTest::newRow("huge") << 1e300;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("negative") << -2.0;
    }

    void unsound_prices_leave_the_purchase()
    {
        QFETCH(double, price);
        auto store = std::make_unique<PortfolioManager>(path, clock);
        PortfolioHolding &h = *store->add_holding("AAPL", "Apple", "B", "ISA", "2024-05-03", 1000, 10);
        store->add_transaction(h.id, "2024-05-06", 500, 0, 2.0, 250.0);
        store->update_units_from_prices({{"AAPL", {{"2024-05-03", 99.0}, {"2024-05-06", price}}}});
        QCOMPARE(h.transactions[0].units, 10.0);
        QCOMPARE(h.transactions[1].units, 2.0);
        QCOMPARE(h.transactions[1].price_at_purchase, 250.0);
        QCOMPARE(read_portfolio(read_file(path)).holdings, store->holdings);

        home->write(QStringLiteral(".quillmere/portfolio.json"), UNTOUCHED);
        QVERIFY(store->add_holding("MSFT", "Microsoft", "B", "ISA", "2024-05-03", 10, 0)->id.size() == 8);
        QCOMPARE(read_portfolio(read_file(path)).holdings.size(), 2);  // the next change is saved
    }
};

QTEST_GUILESS_MAIN(TestPortfolioManager)
#include "test_portfolio_manager.moc"
