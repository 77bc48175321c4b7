// The import's plan and the export that imports back, as plain functions: the round
// trip, duplicates, symbols and the small remembered files. No window, no network.
#include <QFile>
#include <QTest>

#include "core/csv_formula.h"
#include "core/csv_io.h"
#include "portfolio/transfer/import_plan.h"
#include "portfolio/transfer/portfolio_backup.h"
#include "portfolio/transfer/portfolio_import.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/symbol_resolver.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A holding as the user sees it, ids aside: every record's own fields in order.
QStringList described(const PortfolioManager &store)
{
    QStringList out;
    const auto n = [](double v) { return QString::number(v, 'g', 17); };
    for (const PortfolioHolding &h : store.holdings) {
        out.append(QStringList{h.ticker, h.name, h.broker, h.account_type, h.notes}.join('|'));
        for (const PortfolioTransaction &t : h.transactions)
            out.append(QStringList{"  buy", t.date, n(t.amount), n(t.fees), n(t.units),
                                   n(t.price_at_purchase)}
                           .join('|'));
        for (const PortfolioSale &s : h.sales)
            out.append(QStringList{"  sell", s.date, n(s.units), n(s.amount), n(s.fees), s.notes}.join('|'));
        for (const Dividend &d : h.dividends)
            out.append(QStringList{"  dividend", d.date, n(d.amount), d.notes}.join('|'));
    }
    return out;
}

ImportOutcome import_bytes(PortfolioManager &store, const QByteArray &bytes)
{
    ImportPlan plan;
    QString error;
    if (!read_import_plan(bytes, &plan, &error))
        qFatal("unreadable: %s", qPrintable(error));
    return apply_import(store, plan_table(plan), import_defaults(store, {}));
}

} // namespace

class TestBrokerImport : public QObject
{
    Q_OBJECT

private slots:
    // Every purchase, sale and dividend exported in the import's own columns comes
    // back into an empty portfolio as the same holdings, figures to the last bit.
    void export_imports_back_to_the_same_holdings()
    {
        test::TempHome home;
        PortfolioManager store(home.path() + "/a.json");
        PortfolioHolding *vusa = store.add_holding("VUSA.L", "Vanguard S&P 500, \"Dist\"", "AJ Bell",
                                                   "ISA", "2023-01-10", 1000.0, 9.95,
                                                   "first line\nsecond, with a comma", 14.2857142857, 69.3791);
        QVERIFY(vusa);
        const QString vid = vusa->id;
        QVERIFY(store.add_transaction(vid, "2023-06-01", 250.5, 0.0, 3.3, 75.909090909));
        QVERIFY(store.add_transaction(vid, "2024-02-29", 0.1 + 0.2, 0.0, 0.004, 75.0));
        QString why;
        QVERIFY2(store.add_sale(vid, "2024-03-15", 5.5, 440.25, 9.95, "rebalance", &why), qPrintable(why));
        QVERIFY(store.add_dividend(vid, "2023-12-27", 3.14159, "Q4"));
        QVERIFY(store.add_dividend(vid, "2024-03-27", 2.0));
        PortfolioHolding *same = store.add_holding("VUSA.L", "Vanguard S&P 500, \"Dist\"", "Freetrade",
                                                   "GIA", "2024-05-01", 100.0, 0.0, QString(), 1.25, 80.0);
        QVERIFY(same);
        PortfolioHolding *gold = store.add_holding("SGLN.L", "=HYPERLINK(\"x\") £ Gold ☀", "HL", "SIPP",
                                                   "2022-11-30", 5000.0, 11.95, "+44 notes", 150.0,
                                                   33.2536667);
        QVERIFY(gold);
        QVERIFY(store.add_sale(gold->id, "2023-11-30", 150.0, 5400.0, 11.95, QString(), &why));

        const QString csv = home.path() + "/tx.csv";
        QString error;
        QVERIFY(write_csv_file(csv, neutralise_formulas(transaction_export_rows(store.holdings)), &error));
        QVERIFY(read_file(csv).contains(",\"'=HYPERLINK("));  // written so that no spreadsheet runs it

        PortfolioManager fresh(home.path() + "/b.json");
        const ImportOutcome outcome = import_bytes(fresh, read_file(csv));
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join('\n')));
        QVERIFY(outcome.saved);
        QCOMPARE(outcome.dividends, 2);
        QCOMPARE(described(fresh), described(store));
        // and what was imported exports to the same file again
        QCOMPARE(write_csv(neutralise_formulas(transaction_export_rows(fresh.holdings))), read_file(csv));
    }

    // Importing the same file twice: its rows are found in the portfolio (a purchase
    // imported without units matches whatever units it got since) and skipping them
    // leaves the holdings as they were.
    void a_second_import_finds_every_row_a_duplicate()
    {
        test::TempHome home;
        PortfolioManager store(home.path() + "/a.json");
        const QByteArray file("Symbol;Trade Date;Quantity;Total;Type\n"
                              "VUSA.L;16/01/2024;10;750,00;Buy\n"
                              "VUSA.L;20/01/2024;;5,50;Dividend\n"
                              "VUSA.L;02/04/2024;4;312,00;Sell\n"
                              "IGLT.L;16/01/2024;;100,00;Buy\n");
        ImportOutcome first = import_bytes(store, file);
        QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join('\n')));
        const QStringList before = described(store);
        // the purchase without units got some since (a price look-up)
        PortfolioHolding &iglt = *store.get_holdings_by_ticker("IGLT.L").first();
        QVERIFY(store.update_transaction(iglt.id, iglt.transactions[0].id, "2024-01-16", 100, 0, 25, 4));

        ImportPlan plan;
        QString error;
        QVERIFY(read_import_plan(file, &plan, &error));
        const ImportTable table = plan_table(plan);
        QCOMPARE(duplicate_rows(store, table), (QVector<int>{0, 1, 2, 3}));
        QVERIFY(without_rows(table, duplicate_rows(store, table)).rows.isEmpty());

        // one figure different: no longer the same row
        ImportTable changed = table;
        changed.rows[0][3] = "750.01";
        QCOMPARE(duplicate_rows(store, changed), (QVector<int>{1, 2, 3}));
        const ImportTable rest = without_rows(changed, {1, 2, 3});
        QCOMPARE(rest.numbers, QVector<int>{1});
        apply_import(store, rest, import_defaults(store, {}));
        QCOMPARE(store.get_holdings_by_ticker("VUSA.L").first()->transactions.size(), 2);
        QVERIFY(described(store) != before);
    }

    // The symbol chosen for each row, in the order of the rules.
    void symbols_data()
    {
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("isin");
        QTest::addColumn<QString>("venue");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("suffix kept") << "VUSA.L" << "" << "" << "USD" << "VUSA.L";
        QTest::newRow("London venue") << "LGEN" << "GB0005603997" << "XLON" << "" << "LGEN.L";
        QTest::newRow("pence price") << "VUSA" << "IE00B3XXRP09" << "" << "GBX" << "VUSA.L";
        QTest::newRow("trailing point") << "BP." << "" << "" << "GBP" << "BP.L";
        QTest::newRow("US share by ISIN") << "AAPL" << "US0378331005" << "XNAS" << "USD" << "AAPL";
        QTest::newRow("ISIN alone, London listing") << "" << "IE00BK5BQT80" << "" << "" << "VWRP.L";
        QTest::newRow("remembered correction") << "VGLS80A" << "" << "XLON" << "" << "0P0000TKZO.L";
        QTest::newRow("nothing to go by") << "" << "IE00B4L5Y983" << "" << "" << "";
    }
    void symbols()
    {
        QFETCH(QString, ticker);
        QFETCH(QString, isin);
        QFETCH(QString, venue);
        QFETCH(QString, currency);
        QFETCH(QString, symbol);
        BrokerRow row;
        row.ticker = ticker;
        row.isin = isin;
        row.venue = venue;
        row.currency = currency;
        row.name = "Some fund";
        QVector<BrokerRow> rows{row};
        SymbolCorrections corrections;
        corrections.by_key.insert("TICKER:VGLS80A@XLON", "0P0000TKZO.L");
        QStringList asked;
        const SymbolSearch search = [&asked](const QString &q) {
            asked.append(q);
            QVector<SymbolMatch> m;
            if (q == "IE00BK5BQT80")
                m = {{"IE00BK5BQT80.SG", "Vanguard", "STU", "MUTUALFUND"},
                     {"VWRP.L", "Vanguard", "LSE", "ETF"}};
            if (q == "US0378331005")
                m = {{"APC.F", "Apple", "FRA", "EQUITY"}, {"AAPL", "Apple", "NMS", "EQUITY"}};
            return m;
        };
        QVERIFY(resolve_symbols(rows, corrections, search).isEmpty());
        QCOMPARE(rows[0].symbol, symbol);
        if (symbol.isEmpty())
            QCOMPARE(rows[0].error, QString("No symbol found for 'IE00B4L5Y983': give one in the preview"));
        else
            QVERIFY(rows[0].error.isEmpty());
    }

    // Each ISIN is asked once; a failed search is said once and the rows keep going.
    void searches_once_and_reports_a_failure()
    {
        BrokerRow a;
        a.isin = "IE00BK5BQT80";
        a.ticker = "VWRL";
        a.currency = "USD";
        QVector<BrokerRow> rows{a, a, a};
        rows[2].kind = RowKind::Dividend;
        int calls = 0;
        resolve_symbols(rows, {}, [&calls](const QString &) {
            ++calls;
            return QVector<SymbolMatch>{{"VWRL.L", "", "LSE", "ETF"}};
        });
        QCOMPARE(calls, 1);
        QCOMPARE(rows[2].symbol, QString("VWRL.L"));

        QVector<BrokerRow> again{a, a};
        const QStringList warnings = resolve_symbols(again, {}, [](const QString &) -> QVector<SymbolMatch> {
            throw MarketDataError("IE00BK5BQT80: network error: no answer");
        });
        QCOMPARE(warnings, QStringList{"The symbol search failed: IE00BK5BQT80: network error: no answer"});
        QCOMPARE(again[0].symbol, QString("VWRL"));
        QVERIFY(again[1].error.isEmpty());
    }

    // The two small files: read back as written, and not rewritten without a change.
    void remembered_files_round_trip()
    {
        test::TempHome home;
        const AppPaths paths = home.paths();
        SymbolCorrections c;
        c.by_key.insert("NAME:scottish mortgage investment trust plc ordinary 5p", "SMT.L");
        QString error;
        const QString cpath = symbol_corrections_path(paths.default_dir);
        QVERIFY(save_symbol_corrections(cpath, c, &error));
        SymbolCorrections back;
        QVERIFY(load_symbol_corrections(cpath, &back, &error));
        QCOMPARE(back.by_key, c.by_key);
        const QDateTime written = QFileInfo(cpath).lastModified();
        QFile::setPermissions(cpath, QFileDevice::ReadOwner);  // a rewrite would fail now
        QVERIFY2(save_symbol_corrections(cpath, back, &error), qPrintable(error));
        QCOMPARE(QFileInfo(cpath).lastModified(), written);

        const QString mpath = saved_mappings_path(paths.default_dir);
        QVector<SavedMapping> none;
        QVERIFY(load_saved_mappings(mpath, &none, &error));  // no file: none saved
        QVERIFY(none.isEmpty());
        SavedMapping m{"my bank", {"When", "What", "Paid"},
                       {BrokerField::Date, BrokerField::Ticker, BrokerField::Amount}, "mdy"};
        QVERIFY(save_saved_mappings(mpath, {m}, &error));
        QVector<SavedMapping> loaded;
        QVERIFY(load_saved_mappings(mpath, &loaded, &error));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded[0].fields, m.fields);
        QCOMPARE(mapping_for_header(loaded, {"When", "What", "Paid"})->name, QString("my bank"));
        QVERIFY(!mapping_for_header(loaded, {"When", "What"}));

        QFile bad(mpath);
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("not json");
        bad.close();
        QVERIFY(!load_saved_mappings(mpath, &loaded, &error));
        QVERIFY(error.endsWith("it is not a file of saved mappings."));
    }

    // A saved mapping reads a file whose header no synonym knows.
    void a_saved_mapping_reads_an_unknown_header()
    {
        const QByteArray file("When,What,Paid\n01/31/2024,VUSA.L,100\n");
        ImportPlan plan;
        QString error;
        // nothing to go by: the import's own complaint about its columns
        QVERIFY(read_import_plan(file, &plan, &error));
        QVERIFY(plan.native);
        QCOMPARE(missing_import_columns(plan.native_table.columns),
                 (QStringList{"Ticker", "Date", "Amount"}));
        QVERIFY(read_import_plan(file, &plan, &error,
                                 {BrokerField::Date, BrokerField::Ticker, BrokerField::Amount}));
        QCOMPARE(plan.mapping.date_order, DateOrder::MonthFirst);
        QCOMPARE(plan_table(plan).rows.value(0).mid(0, 4),
                 (QStringList{"VUSA.L", "2024-01-31", "Buy", "100"}));
    }
};

QTEST_GUILESS_MAIN(TestBrokerImport)
#include "test_broker_import.moc"
