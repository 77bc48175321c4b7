#include <QTest>

#include <cmath>
#include <limits>

#include "core/json_value.h"

using namespace kelvora;

class TestPortfolioJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void number_form_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole") << 1000.0 << QByteArray("1000.0");
        QTest::newRow("zero") << 0.0 << QByteArray("0.0");
        QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
        QTest::newRow("tenth") << 0.1 << QByteArray("0.1");
        QTest::newRow("binary inexact") << 2.675 << QByteArray("2.675");
        QTest::newRow("negative") << -1234.5 << QByteArray("-1234.5");
        QTest::newRow("small fixed") << 0.0001 << QByteArray("0.0001");
        QTest::newRow("small exponent") << 1e-05 << QByteArray("1e-05");
        QTest::newRow("small with digits") << 1.5e-07 << QByteArray("1.5e-07");
        QTest::newRow("largest fixed") << 1e15 << QByteArray("1000000000000000.0");
        QTest::newRow("large exponent") << 1e16 << QByteArray("1e+16");
        QTest::newRow("large with digits") << 1.2345678901234568e+17
                                            << QByteArray("1.2345678901234568e+17");
        QTest::newRow("three-digit exponent") << 1e100 << QByteArray("1e+100");
        QTest::newRow("max") << std::numeric_limits<double>::max()
                             << QByteArray("1.7976931348623157e+308");
        QTest::newRow("min subnormal") << 5e-324 << QByteArray("5e-324");
        QTest::newRow("seventeen digits") << 0.30000000000000004 << QByteArray("0.30000000000000004");
    }

    void number_form()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        std::string out;
        append_json_number(out, value);
        QCOMPARE(QByteArray::fromStdString(out), text);
        const JsonValue back = parse_json(QByteArray::fromStdString(out));
        QVERIFY(back.is_number());
        QCOMPARE(back.to_number(), value);
        QCOMPARE(std::signbit(back.to_number()), std::signbit(value));
    }

    void written_form()
    {
        JsonValue empty_list = JsonValue::array();
        JsonValue list = JsonValue::array();
        list.append(JsonValue(1.0));
        list.append(JsonValue(QStringLiteral("b")));
        JsonValue inner = JsonValue::object();
        inner.insert(QStringLiteral("z"), JsonValue(true));
        inner.insert(QStringLiteral("a"), JsonValue());
        list.append(inner);
        JsonValue top = JsonValue::object();
        top.insert(QStringLiteral("version"), QStringLiteral("1.0"));
        top.insert(QStringLiteral("none"), empty_list);
        top.insert(QStringLiteral("list"), list);
        top.insert(QStringLiteral("empty"), JsonValue::object());
        const QByteArray expected = "{\n"
                                    "  \"version\": \"1.0\",\n"
                                    "  \"none\": [],\n"
                                    "  \"list\": [\n"
                                    "    1.0,\n"
                                    "    \"b\",\n"
                                    "    {\n"
                                    "      \"z\": true,\n"
                                    "      \"a\": null\n"
                                    "    }\n"
                                    "  ],\n"
                                    "  \"empty\": {}\n"
                                    "}";
        QCOMPARE(write_json(top), expected);
        QCOMPARE(parse_json(expected), top);
    }

    void string_escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("latin") << QStringLiteral("Caf\u00e9") << QByteArray("\"Caf\\u00e9\"");
        QTest::newRow("euro") << QStringLiteral("\u20ac5") << QByteArray("\"\\u20ac5\"");
        QTest::newRow("beyond the basic plane")
            << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray("\"\\ud83d\\ude00\"");
        QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c")
                                             << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("short escapes") << QStringLiteral("\n\r\t\b\f")
                                       << QByteArray("\"\\n\\r\\t\\b\\f\"");
        QTest::newRow("other controls and DEL")
            << (QString(QChar(1)) + QChar(0x1f) + QChar(0x7f)) << QByteArray("\"\\u0001\\u001f\\u007f\"");
        QTest::newRow("slash kept") << QStringLiteral("a/b") << QByteArray("\"a/b\"");
    }

    void string_escapes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QCOMPARE(write_json(JsonValue(text)), json);
        QCOMPARE(parse_json(json).to_string(), text);
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");    // expected string, or
        QTest::addColumn<double>("number");  // expected number when text is null
        QTest::newRow("integer") << QByteArray("1000") << QString() << 1000.0;
        QTest::newRow("exponent") << QByteArray("-2.5E+3") << QString() << -2500.0;
        QTest::newRow("blanks around") << QByteArray(" \r\n\t 7 \n") << QString() << 7.0;
        QTest::newRow("underflow reads as zero") << QByteArray("1e-400") << QString() << 0.0;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "3") << QString() << 3.0;
        QTest::newRow("raw UTF-8") << QByteArray("\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"")
                                   << QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")
                                   << 0.0;
        QTest::newRow("escaped slash and unicode") << QByteArray("\"\\/\\u00E9\"")
                                                   << QStringLiteral("/\u00e9") << 0.0;
    }

    void reads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(double, number);
        const JsonValue v = parse_json(json);
        if (text.isNull()) {
            QVERIFY(v.is_number());
            QCOMPARE(v.to_number(), number);
        } else {
            QVERIFY(v.is_string());
            QCOMPARE(v.to_string(), text);
        }
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("only blanks") << QByteArray("  \n");
        QTest::newRow("unclosed object") << QByteArray("{\"a\": 1");
        QTest::newRow("trailing comma in array") << QByteArray("[1,]");
        QTest::newRow("trailing comma in object") << QByteArray("{\"a\": 1,}");
        QTest::newRow("unquoted key") << QByteArray("{a: 1}");
        QTest::newRow("single quotes") << QByteArray("'a'");
        QTest::newRow("NaN") << QByteArray("NaN");
        QTest::newRow("Infinity") << QByteArray("-Infinity");
        QTest::newRow("leading zero") << QByteArray("01");
        QTest::newRow("bare point") << QByteArray("1.");
        QTest::newRow("no integer part") << QByteArray(".5");
        QTest::newRow("bare exponent") << QByteArray("1e");
        QTest::newRow("plus sign") << QByteArray("+1");
        QTest::newRow("too large") << QByteArray("1e400");
        QTest::newRow("bad escape") << QByteArray("\"\\x\"");
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
        QTest::newRow("unterminated string") << QByteArray("\"abc");
        QTest::newRow("raw control character") << QByteArray("\"a\nb\"");
        QTest::newRow("invalid byte") << QByteArray("\"\xFF\"");
        QTest::newRow("overlong") << QByteArray("\"\xC0\xAF\"");
        QTest::newRow("encoded surrogate") << QByteArray("\"\xED\xA0\x80\"");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\"\xF4\x90\x80\x80\"");
        QTest::newRow("truncated sequence") << QByteArray("\"\xE2\x82\"");
        QTest::newRow("extra data") << QByteArray("{} {}");
        QTest::newRow("comment") << QByteArray("// x\n{}");
        QTest::newRow("misspelt literal") << QByteArray("tru");
        QTest::newRow("nested too deeply") << (QByteArray(300, '[') + QByteArray(300, ']'));
    }

    void rejects()
    {
        QFETCH(QByteArray, json);
        QVERIFY_EXCEPTION_THROWN(parse_json(json), JsonError);
    }

    void error_names_the_place()
    {
        try {
            parse_json("{\n  \"a\": 1,\n  \"b\" 2\n}");
            QFAIL("no error");
        } catch (const JsonError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("invalid JSON at line 3, column 7: expecting ':' after a key"));
        }
    }

    void keeps_order_and_duplicates()
    {
        const JsonValue v = parse_json("{\"b\": 1, \"a\": 2, \"b\": 3}");
        QCOMPARE(int(v.members().size()), 3);
        QCOMPARE(v.members()[0].key, QStringLiteral("b"));
        QCOMPARE(v.members()[1].key, QStringLiteral("a"));
        QCOMPARE(v.find(QStringLiteral("b"))->to_number(), 3.0);
        QVERIFY(!v.find(QStringLiteral("c")));
    }

    void refuses_to_write_non_finite_numbers()
    {
        JsonValue list = JsonValue::array();
        list.append(JsonValue(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY_EXCEPTION_THROWN(write_json(list), JsonError);
        QVERIFY_EXCEPTION_THROWN(write_json(JsonValue(std::numeric_limits<double>::infinity())),
                                 JsonError);
    }
};

QTEST_GUILESS_MAIN(TestPortfolioJson)
#include "test_json_value.moc"
