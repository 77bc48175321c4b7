#include <QFile>
#include <QTest>

#include "core/csv_io.h"
#include "support/temp_home.h"

using namespace kelvora;

using Rows = QVector<QStringList>;
Q_DECLARE_METATYPE(Rows)

class TestCsvIo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reads_valid_text_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Rows>("expected");

        QTest::newRow("plain lines") << QByteArray("a,b,c\nd,e,f\n")
                                     << Rows{{"a", "b", "c"}, {"d", "e", "f"}};
        QTest::newRow("no final line break") << QByteArray("a,b\nc,d") << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("CR LF and lone CR") << QByteArray("a,b\r\nc,d\re,f\r\n")
                                           << Rows{{"a", "b"}, {"c", "d"}, {"e", "f"}};
        QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF" "a,b\n") << Rows{{"a", "b"}};
        QTest::newRow("mark inside a field kept")
            << QByteArray("x,\xEF\xBB\xBFy\n") << Rows{{"x", QChar(0xFEFF) + QStringLiteral("y")}};
        // Only the mark at the very start of the text is a byte-order mark.
        QTest::newRow("two marks leading a field") << QByteArray("x,\xEF\xBB\xBF\xEF\xBB\xBFX\n")
            << Rows{{"x", QString(2, QChar(0xFEFF)) + QStringLiteral("X")}};
        QTest::newRow("two marks at the start of the file")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFX,y\n")
            << Rows{{QChar(0xFEFF) + QStringLiteral("X"), "y"}};
        QTest::newRow("three marks in a quoted field")
            << QByteArray("a\n\"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF\"\n")
            << Rows{{"a"}, {QString(3, QChar(0xFEFF))}};
        QTest::newRow("a field of the largest length")
            << QByteArray(MAX_CSV_FIELD_CHARS, 'n') + ",b\n"
            << Rows{{QString(MAX_CSV_FIELD_CHARS, 'n'), "b"}};
        QTest::newRow("quoted comma and doubled quotes")
            << QByteArray("\"x, y\",\"say \"\"hi\"\"\",\"\"\n") << Rows{{"x, y", "say \"hi\"", ""}};
        QTest::newRow("line breaks inside quotes")
            << QByteArray("\"two\nlines\",\"cr\r\nlf\"\nc,d\n")
            << Rows{{"two\nlines", "cr\r\nlf"}, {"c", "d"}};
        QTest::newRow("blank and blank-only lines skipped")
            << QByteArray("\n\na,b\n\n   \n\t\nc,d\n\n") << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("shorter lines padded to the first line")
            << QByteArray("a,b,c\nd\ne,f\n") << Rows{{"a", "b", "c"}, {"d", "", ""}, {"e", "f", ""}};
        QTest::newRow("fields verbatim, blanks kept") << QByteArray(" a , b \n") << Rows{{" a ", " b "}};
        QTest::newRow("empty fields") << QByteArray(",,\nx,,\n") << Rows{{"", "", ""}, {"x", "", ""}};
        QTest::newRow("utf-8 text") << QByteArray("ETFs,Dev \xE2\x82\xACpe \xC2\xA3\n")
                                    << Rows{{"ETFs", QString::fromUtf8("Dev €pe £")}};
        QTest::newRow("empty file") << QByteArray() << Rows{};
        QTest::newRow("only a mark") << QByteArray("\xEF\xBB\xBF") << Rows{};
    }

    void reads_valid_text()
    {
        QFETCH(QByteArray, input);
        QFETCH(Rows, expected);
        const CsvReadResult r = read_csv(input);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, expected);
        QVERIFY(r.header.isEmpty());
    }

    void refuses_bad_text_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");

        QTest::newRow("later line longer than the first")
            << QByteArray("a,b\nc\n\ne,f,g\n")
            << "Line 4 has 3 fields, more than the 2 of the first line.";
        QTest::newRow("quote inside an unquoted field")
            << QByteArray("a,b\nc\"d,e\n")
            << "Malformed CSV on line 2: a double quote is misplaced or never closed.";
        QTest::newRow("text after a closing quote")
            << QByteArray("\"a\"b,c\n")
            << "Malformed CSV on line 1: a double quote is misplaced or never closed.";
        QTest::newRow("quote never closed")
            << QByteArray("a,b\n\"c,d\ne,f\n")
            << "Malformed CSV on line 3: a double quote is misplaced or never closed.";
        QTest::newRow("invalid byte") << QByteArray("a,\xFF\n") << "The file is not valid UTF-8 text.";
        QTest::newRow("encoded surrogate") << QByteArray("a,\xED\xA0\x80\n")
                                           << "The file is not valid UTF-8 text.";
        QTest::newRow("sequence cut short at the end") << QByteArray("a,\xE2\x82")
                                                       << "The file is not valid UTF-8 text.";
        QTest::newRow("latin-1 file") << QByteArray("ETFs,\xA3 Acc,X\n")
                                      << "The file is not valid UTF-8 text.";
        QTest::newRow("a field one character too long")
            << QByteArray("Ticker,Amount\nVWRL.L,") + QByteArray(MAX_CSV_FIELD_CHARS + 1, '9') + "\n"
            << "Line 2 has a field of 4,097 characters; a field may hold at most 4,096.";
        QTest::newRow("a 2 MB cell")
            << QByteArray("Ticker,Amount\nVWRL.L,") + QByteArray(2000000, '9') + "\n"
            << "Line 2 has a field of 2,000,000 characters; a field may hold at most 4,096.";
        QTest::newRow("a quoted field growing over many lines")
            << QByteArray("a\n\"") + QByteArray("x\n").repeated(200000) + "\"\n"
            << "Line 8194 has a field of 16,386 characters; a field may hold at most 4,096.";
        QTest::newRow("text over the size limit")
            << QByteArray("a\n").repeated(int(MAX_CSV_BYTES / 2) + 1)
            << "The file is 64.0 MiB; Kelvora reads CSV files of at most 64 MiB.";
    }

    void refuses_bad_text()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        const CsvReadResult r = read_csv(input);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        QVERIFY(r.rows.isEmpty());
    }

    void header_line_fixes_the_width()
    {
        const CsvReadResult r = read_csv("\xEF\xBB\xBF" "Ticker,Date,Amount\n\nVWRP.L,2024-01-02\n"
                                         "\"A,B\",2024-02-03,\"1,000\"\n",
                                         CsvHeader::FirstLine);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.header, (QStringList{"Ticker", "Date", "Amount"}));
        QCOMPARE(r.rows, (Rows{{"VWRP.L", "2024-01-02", ""}, {"A,B", "2024-02-03", "1,000"}}));

        const CsvReadResult longer = read_csv("Ticker,Date\nA,B,C\n", CsvHeader::FirstLine);
        QVERIFY(!longer.ok);
        QCOMPARE(longer.error, QStringLiteral("Line 2 has 3 fields, more than the 2 of the first line."));

        const CsvReadResult only_header = read_csv("\n\nTicker,Date\n", CsvHeader::FirstLine);
        QVERIFY(only_header.ok);
        QCOMPARE(only_header.header, (QStringList{"Ticker", "Date"}));
        QVERIFY(only_header.rows.isEmpty());
    }

    void writes_quotes_only_where_needed_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("plain") << "Gold (GC=F)" << QByteArray("Gold (GC=F)");
        QTest::newRow("blanks need no quotes") << " a b " << QByteArray(" a b ");
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("comma") << "Oil, Gas" << QByteArray("\"Oil, Gas\"");
        QTest::newRow("double quote") << "5\" pipe" << QByteArray("\"5\"\" pipe\"");
        QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\nb\"");
        QTest::newRow("carriage return") << "a\rb" << QByteArray("\"a\rb\"");
        QTest::newRow("non-ASCII") << QString::fromUtf8("€pe £") << QByteArray("\xE2\x82\xACpe \xC2\xA3");
    }

    void writes_quotes_only_where_needed()
    {
        QFETCH(QString, field);
        QFETCH(QByteArray, written);
        QCOMPARE(write_csv({{"x", field}}), QByteArray("x,") + written + '\n');
    }

    void written_rows_read_back_unchanged()
    {
        const Rows rows{{QChar(0xFEFF) + QStringLiteral("mark first"), "a"},
                        {"", " padded "},
                        {"multi\r\nline, \"quoted\"", ""}};
        const QByteArray text = write_csv(rows);
        const CsvReadResult r = read_csv(text);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows, rows);
    }

    // A file over the limit is refused before it is read into memory.
    void a_large_file_is_refused_unread()
    {
        test::TempHome home;
        const QString path = home.path() + "/huge.csv";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("Ticker,Date,Amount\n") > 0);
        QVERIFY(f.resize(300LL * 1024 * 1024));  // sparse: 300 MB without using the disk
        f.close();
        const CsvReadResult r = read_csv_file(path);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, "Cannot read " + path
                              + ": The file is 300.0 MiB; Kelvora reads CSV files of at most 64 MiB.");
    }

    void long_values_are_cut_in_messages()
    {
        QCOMPARE(shortened_for_message("VWRL.L"), QStringLiteral("VWRL.L"));
        QCOMPARE(shortened_for_message(QString(60, 'x')), QString(60, 'x'));
        QCOMPARE(shortened_for_message(QString(2000085, '9')), QString(59, '9') + QChar(0x2026));
    }

    void files_are_replaced_whole_and_failures_explained()
    {
        test::TempHome home;
        const QString path = home.path() + "/out.csv";
        QString error;
        QVERIFY(write_csv_file(path, {{"a", "b"}, {"c", "d"}}, &error));
        QVERIFY(write_csv_file(path, {{"e", "f"}}, &error));
        const CsvReadResult back = read_csv_file(path);
        QVERIFY(back.ok);
        QCOMPARE(back.rows, (Rows{{"e", "f"}}));

        const QString missing_dir = home.path() + "/no/such/dir/out.csv";
        QVERIFY(!write_csv_file(missing_dir, {{"a"}}, &error));
        QVERIFY2(error.startsWith("Cannot write " + missing_dir), qPrintable(error));

        const CsvReadResult unreadable = read_csv_file(home.path() + "/missing.csv");
        QVERIFY(!unreadable.ok);
        QVERIFY2(unreadable.error.startsWith("Cannot read " + home.path() + "/missing.csv"),
                 qPrintable(unreadable.error));
    }
};

QTEST_GUILESS_MAIN(TestCsvIo)
#include "test_csv_io.moc"
