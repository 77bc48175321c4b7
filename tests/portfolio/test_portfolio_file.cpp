#include <QTest>

#include <cmath>

#include "portfolio/model/portfolio_file.h"

using namespace kelvora;

namespace {

// What a reader made of a text: the document as written again (every figure and
// text exactly, -0.0 included) with its console notes, or the failure's message.
QByteArray outcome(PortfolioDocument (*read)(const QByteArray &), const QByteArray &text)
{
    try {
        const PortfolioDocument doc = read(text);
        return "read\n" + write_portfolio(doc.holdings, doc.currency) + "\n"
               + doc.notes.join('\n').toUtf8();
    } catch (const std::exception &e) {
        return QByteArray("failed: ") + e.what();
    }
}

// A small file with every field, texts outside ASCII, numbers in every form the
// readers take, and keys the holding and the top level ignore. The two holding ids
// differ in more than one place, so no single change of a byte makes them repeat.
const QByteArray BASE = R"({
  "version": "1.0",
  "currency": "EUR",
  "holdings": [
    {
      "id": "h1aa",
      "ticker": "SGLN.L",
      "name": "Caf\u00e9 \ud83d\ude00 Gold",
      "broker": "B",
      "account_type": "ISA",
      "transactions": [
        {"id": "t1", "date": "2024-01-05", "amount": 1000, "fees": 1.5,
         "units": 12.25e0, "price_at_purchase": 80.0}
      ],
      "sales": [{"id": "s1", "date": "2024-04-02", "units": 2.5, "amount": 210, "fees": 9.95,
                 "notes": "trim"}, {"units": 1, "id": "s2", "date": "2024-05-02", "amount": 80.5}],
      "dividends": [{"id": "d1", "date": "2024-03-01", "amount": 5.25, "notes": "q1"}],
      "notes": "n\tx",
      "extra": {"deep": [1, {"a": null}, true, false]}
    },
    {"id": "h2bb", "ticker": "AAPL", "name": "Apple", "transactions": [
      {"id": "t2", "date": "2024-02-01", "amount": 1E+2, "fees": 0.0}]}
  ]
})";

QByteArray nested(int depth)
{
    return R"({"holdings": [], "x": )" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

} // namespace

class TestPortfolioFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The quick reading takes a document only when it would read it exactly as the
    // full reader does; these are the places where the two could part.
    void reads_as_the_full_reader_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");  // a part of the outcome
        const QByteArray holding = R"({"holdings": [{"id": "h", "ticker": "T", "name": )";
        const QByteArray purchase = R"({"holdings": [{"id": "h", "ticker": "T", "name": "N",
            "transactions": [{"id": "t", "date": "d", "fees": 0, "amount": )";
        QTest::newRow("the written form") << BASE << QByteArray("\"name\": \"Caf\\u00e9 \\ud83d\\ude00 Gold\"");
        QTest::newRow("bare -0") << purchase + "-0}]}]}" << QByteArray("\"amount\": -0.0");
        QTest::newRow("-0 in an exponent form") << purchase + "-0e3}]}]}" << QByteArray("\"amount\": -0.0");
        QTest::newRow("underflow below zero") << purchase + "-1e-400}]}]}" << QByteArray("\"amount\": -0.0");
        QTest::newRow("integer beyond 64 bits")
            << purchase + "123456789012345678901234567890}]}]}" << QByteArray("\"amount\": 1.2345678901234568e+29");
        QTest::newRow("integer beyond 2^53") << purchase + "9007199254740993}]}]}"
                                             << QByteArray("\"amount\": 9007199254740992.0");
        QTest::newRow("too large") << purchase + "1e400}]}]}" << QByteArray("failed: invalid JSON at line 2, column");
        QTest::newRow("lone surrogate") << holding + R"("\ud800"}]})" << QByteArray("\"name\": \"\\ud800\"");
        QTest::newRow("byte-order marks opening a text")
            << holding + "\"\xEF\xBB\xBF\xEF\xBB\xBFN\"}]}" << QByteArray("\"name\": \"\\ufeff\\ufeffN\"");
        QTest::newRow("noncharacters") << holding + "\"\xEF\xBF\xBE\xEF\xBF\xBF\"}]}"
                                       << QByteArray("\"name\": \"\\ufffe\\uffff\"");
        QTest::newRow("escaped NUL") << holding + R"("a\u0000b"}]})" << QByteArray("\"name\": \"a\\u0000b\"");
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + holding + "\"N\"}]}" << QByteArray("\"name\": \"N\"");
        QTest::newRow("raw tab in a text") << holding + "\"a\tb\"}]}"
                                           << QByteArray("failed: invalid JSON at line 1, column 52: control character");
        QTest::newRow("dates shared by records") << QByteArray(R"({"holdings": [{"id": "h", "ticker": "T",
            "name": "N", "transactions": [{"id": "a", "date": "2024-01-05", "amount": 1, "fees": 0},
            {"id": "b", "date": "2024-01-05", "amount": 2, "fees": 0}, {"id": "c", "date": "", "amount": 3,
            "fees": 0}, {"id": "d", "date": "", "amount": 4, "fees": 0}],
            "dividends": [{"id": "e", "date": "2024-01-05", "amount": 5}]},
            {"id": "g", "ticker": "U", "name": "M", "transactions": [{"id": "f", "date": "2024-01-0\u0035",
            "amount": 6, "fees": 0}]}]})")
            << QByteArray("\"id\": \"f\",\n          \"date\": \"2024-01-05\"");
        QTest::newRow("later key wins") << purchase + R"(1, "amount": 2}]}]})" << QByteArray("\"amount\": 2.0");
        QTest::newRow("earlier wrong type passed over")
            << QByteArray(R"({"currency": 1, "currency": "USD"})") << QByteArray("\"currency\": \"USD\"");
        QTest::newRow("wrong type in a purchase") << purchase + "\"1\"}]}]}"
                                                  << QByteArray("failed: holdings[0]: transactions[0]: \"amount\" is not a number");
        const QByteArray sale = R"({"holdings": [{"id": "h", "ticker": "T", "name": "N",
            "sales": [{"id": "s", "date": "d", "amount": 1, "units": )";
        QTest::newRow("sale's units as text") << sale + "\"1\"}]}]}"
                                              << QByteArray("failed: holdings[0]: sales[0]: \"units\" is not a number");
        QTest::newRow("sale with an unknown key") << sale + "1, \"price\": 2}]}]}"
                                                  << QByteArray("unexpected key \"price\" in a sale");
        QTest::newRow("sale without fees") << sale + "1}]}]}" << QByteArray("\"fees\": 0.0,\n          \"notes\": \"\"");
        QTest::newRow("nested 200 deep, ignored") << nested(200) << QByteArray("read\n");
        QTest::newRow("nested 300 deep") << nested(300) << QByteArray("nested too deeply");
        QTest::newRow("repeated id") << QByteArray(R"({"holdings": [{"id": "h", "ticker": "A", "name": "N"},
            {"id": "h", "ticker": "B", "name": "N"}]})") << QByteArray("repeats the id h");
        QTest::newRow("trailing text") << QByteArray("{} x") << QByteArray("failed: invalid JSON at line 1, column 4: extra data");
        QTest::newRow("empty") << QByteArray() << QByteArray("failed: invalid JSON at line 1, column 1");
    }

    void reads_as_the_full_reader()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        const QByteArray quick = outcome(&read_portfolio, text);
        QVERIFY2(quick.contains(expected), quick.constData());
        if (!quick.contains("repeats the id"))  // the fresh id is new each time
            QCOMPARE(quick, outcome(&read_portfolio_fully, text));
    }

    // Every text one byte away from a sound file (a byte replaced, removed or
    // doubled) reads the same through read_portfolio as through the full reader:
    // the same document, or the same message.
    void every_near_miss_reads_as_the_full_reader()
    {
        const QByteArray replacements(" \"\\,:{}[]0-e.x\x01\x80\xC3", 18);
        int differing = 0;
        int checked = 0;
        for (int i = 0; i < BASE.size(); ++i) {
            QVector<QByteArray> texts;
            for (const char c : replacements) {
                QByteArray t = BASE;
                t[i] = c;
                texts << t;
            }
            texts << QByteArray(BASE).remove(i, 1) << QByteArray(BASE).insert(i, BASE[i]);
            for (const QByteArray &t : texts) {
                ++checked;
                const QByteArray quick = outcome(&read_portfolio, t);
                const QByteArray full = outcome(&read_portfolio_fully, t);
                if (quick != full && ++differing <= 3)
                    qWarning("differs for\n%s\nquick: %s\nfull: %s", t.constData(), quick.constData(),
                             full.constData());
            }
        }
        QVERIFY(checked > 10000);
        QCOMPARE(differing, 0);
    }
};

QTEST_GUILESS_MAIN(TestPortfolioFile)
#include "test_portfolio_file.moc"
