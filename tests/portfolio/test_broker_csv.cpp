// Brokers' transaction files read into import rows: no window, no network.
#include <QFile>
#include <QTest>

#include "core/csv_io.h"
#include "portfolio/transfer/broker_csv.h"
#include "broker_fixtures.h"

using namespace kelvora;

namespace {

QByteArray fixture(const QString &name)
{
    return test::broker_fixture(name);
}

QString num(double v)
{
    return QString::number(v, 'g', 10);
}

// One line per row, as a reader would check it against the file by eye.
QString line_of(const BrokerRow &r)
{
    if (!r.error.isEmpty())
        return QStringLiteral("error %1: %2").arg(r.number).arg(r.error);
    const QString who = !r.symbol.isEmpty() ? r.symbol : !r.isin.isEmpty() ? r.isin : r.name;
    const QString date = r.date.toString(QStringLiteral("yyyy-MM-dd"));
    switch (r.kind) {
    case RowKind::Dividend:
        return QStringLiteral("Dividend %1 %2 a=%3").arg(who, date, num(r.amount));
    case RowKind::Sell:
    case RowKind::Buy:
        return QStringLiteral("%1 %2 %3 u=%4 a=%5 f=%6")
            .arg(r.kind == RowKind::Buy ? "Buy" : "Sell", who, date, num(r.units), num(r.amount),
                 num(r.fees));
    case RowKind::Skip: break;
    }
    return QStringLiteral("skip");
}

QStringList lines_of(const QByteArray &data, BrokerMapping *mapping_out = nullptr,
                     BrokerRead *read_out = nullptr)
{
    BrokerFile file;
    QString error;
    if (!read_broker_file(data, &file, &error))
        return {QStringLiteral("unreadable: ") + error};
    const BrokerMapping mapping = detect_broker_mapping(file);
    const BrokerRead read = read_broker_rows(file, mapping);
    QStringList lines;
    for (const BrokerRow &r : read.rows)
        lines.append(line_of(r));
    if (mapping_out)
        *mapping_out = mapping;
    if (read_out)
        *read_out = read;
    return lines;
}

} // namespace

class TestBrokerCsv : public QObject
{
    Q_OBJECT

private slots:
    // Files of no known broker: headers in any case and their synonyms, the three
    // delimiters, money as people write it.
    void generic_files_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("lower-case import headers")
            << QByteArray("ticker,date,amount\nvusa.l,2024-01-31,100\n")
            << QStringList{"Buy VUSA.L 2024-01-31 u=0 a=100 f=0"};
        QTest::newRow("semicolons and a decimal comma")
            << QByteArray("Symbol;Trade Date;Quantity;Price;Total;Commission\n"
                          "VUSA.L;31/01/2024;10;78,20;1.234,56;1,50\n")
            << QStringList{"Buy VUSA.L 2024-01-31 u=10 a=1234.56 f=1.5"};
        QTest::newRow("tabs, pound signs, thousands, two cost columns")
            << QByteArray("Instrument\tDate\tUnits\tConsideration\tStamp Duty\tCharges\n"
                          "BARC.L\t2024-02-01\t1000\t\xc2\xa3" "1,752.00\t\xc2\xa3" "8.76\t\xc2\xa3" "11.95\n")
            << QStringList{"Buy BARC.L 2024-02-01 u=1000 a=1752 f=20.71"};
        QTest::newRow("a negative in brackets and a UTC timestamp")
            << QByteArray("Ticker,Timestamp,Shares,Value,Fees,Action\n"
                          "AAPL,2024-01-16T10:01:02.811Z,2,(370.00),1.00,Buy\n")
            << QStringList{"Buy AAPL 2024-01-16 u=2 a=370 f=1"};
        QTest::newRow("quoted thousands, Buy / Sell column, price per share")
            << QByteArray("Ticker,Date,Shares,Price per share,Buy / Sell\n"
                          "MSFT,2024-03-01,3,\"1,400.00\",SELL\n")
            << QStringList{"Sell MSFT 2024-03-01 u=3 a=4200 f=0"};
        QTest::newRow("a sale as a negative quantity")
            << QByteArray("Ticker,Date,Quantity,Price\nX.L,2024-01-02,-5,10\n")
            << QStringList{"Sell X.L 2024-01-02 u=5 a=50 f=0"};
        QTest::newRow("month first, decided by a 25 in the middle")
            << QByteArray("Ticker,Date,Amount\nA,03/04/2024,10\nA,12/25/2024,5\n")
            << QStringList{"Buy A 2024-03-04 u=0 a=10 f=0", "Buy A 2024-12-25 u=0 a=5 f=0"};
        QTest::newRow("day first, decided by a 25 in front")
            << QByteArray("Ticker,Date,Amount\nA,03/04/2024,10\nA,25/12/2024,5\n")
            << QStringList{"Buy A 2024-04-03 u=0 a=10 f=0", "Buy A 2024-12-25 u=0 a=5 f=0"};
        QTest::newRow("rows that will fail, with the reason")
            << QByteArray("Ticker,Date,Amount,Type\nA,2024-02-30,10,Buy\n,2024-01-02,5,Buy\n"
                          "B,2024-01-02,ten,Buy\nC,2024-01-02,5,Swap\nD,2024-01-02,5,Deposit\n")
            << QStringList{"error 1: Invalid date format '2024-02-30'", "error 2: Ticker is empty",
                           "error 3: Amount 'ten' is not a number",
                           "error 4: Type 'Swap' is not a buy, a sale or a dividend"};
    }
    void generic_files()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, expected);
        QCOMPARE(lines_of(csv), expected);
    }

    void delimiter_is_found_outside_quotes()
    {
        QCOMPARE(detect_csv_delimiter("a;b;c\n\"1,5\";\"2,5\";3\n"), ';');
        QCOMPARE(detect_csv_delimiter("a\tb\n\"x,y,z\"\t2\n"), '\t');
        QCOMPARE(detect_csv_delimiter("a,b\n1,2\n"), ',');
    }

    // When no value of the file has a 13 or more in either place, the order stays
    // undecided and every ambiguous row says so; the caller's answer then reads them.
    void undecided_date_order_is_never_guessed()
    {
        const QByteArray csv("Ticker,Date,Amount\nA,03/04/2024,10\nA,05/06/2024,5\nA,2024-07-01,1\n");
        BrokerFile file;
        QString error;
        QVERIFY(read_broker_file(csv, &file, &error));
        BrokerMapping mapping = detect_broker_mapping(file);
        QCOMPARE(mapping.date_order, DateOrder::Undecided);
        BrokerRead read = read_broker_rows(file, mapping);
        QCOMPARE(read.rows.at(0).error, QString("Date '03/04/2024': day and month order not chosen"));
        QCOMPARE(read.rows.at(1).error, QString("Date '05/06/2024': day and month order not chosen"));
        QVERIFY(read.rows.at(2).error.isEmpty());  // an ISO date needs no answer

        mapping.date_order = DateOrder::MonthFirst;
        read = read_broker_rows(file, mapping);
        QCOMPARE(read.rows.at(0).date, QDate(2024, 3, 4));
        QCOMPARE(read.rows.at(1).date, QDate(2024, 5, 6));
        mapping.date_order = DateOrder::DayFirst;
        read = read_broker_rows(file, mapping);
        QCOMPARE(read.rows.at(0).date, QDate(2024, 4, 3));
    }

    void conflicting_dates_are_reported()
    {
        BrokerFile file;
        QString error;
        QVERIFY(read_broker_file("Ticker,Date,Amount\nA,13/01/2024,1\nA,01/13/2024,1\n", &file, &error));
        bool conflict = false;
        QCOMPARE(decide_date_order(file, detect_broker_mapping(file).fields, &conflict),
                 DateOrder::Undecided);
        QVERIFY(conflict);
    }

    // A UTC timestamp is dated in the exchange's day: 01:35 UTC is still the
    // evening before in New York.
    void timestamps_take_the_exchange_day_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QDate>("date");
        QTest::newRow("London morning") << "2024-01-16T10:01:02.811Z" << "GBP" << QDate(2024, 1, 16);
        QTest::newRow("New York evening") << "2024-02-02T01:35:10.250Z" << "USD" << QDate(2024, 2, 1);
        QTest::newRow("London summer midnight") << "2024-06-30T23:30:00Z" << "" << QDate(2024, 7, 1);
        QTest::newRow("offset given") << "2024-03-01T23:30:00+01:00" << "GBP" << QDate(2024, 3, 1);
        QTest::newRow("no zone: as written") << "2024-01-16 23:59:59" << "USD" << QDate(2024, 1, 16);
        QTest::newRow("compact") << "20240116;101502" << "" << QDate(2024, 1, 16);
    }
    void timestamps_take_the_exchange_day()
    {
        QFETCH(QString, text);
        QFETCH(QString, currency);
        QFETCH(QDate, date);
        QCOMPARE(parse_broker_date(text, DateOrder::Undecided, currency), date);
    }

    void amounts_as_written_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decimal_comma");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("pound and thousands") << "\u00a31,752.00" << false << true << 1752.0;
        QTest::newRow("brackets") << "(1,234.50)" << false << true << -1234.5;
        QTest::newRow("code in front") << "USD -0.12" << false << true << -0.12;
        QTest::newRow("sign after the symbol") << "\u00a3-50.00" << false << true << -50.0;
        QTest::newRow("decimal comma") << "1.234,56 \u20ac" << true << true << 1234.56;
        QTest::newRow("plain comma decimal") << "78,2" << true << true << 78.2;
        QTest::newRow("comma not grouping") << "12,5" << false << false << 0.0;
        QTest::newRow("words") << "ten" << false << false << 0.0;
        QTest::newRow("infinity") << "1e999" << false << false << 0.0;
    }
    void amounts_as_written()
    {
        QFETCH(QString, text);
        QFETCH(bool, decimal_comma);
        QFETCH(bool, ok);
        QFETCH(double, value);
        double v = 0.0;
        QCOMPARE(parse_broker_amount(text, decimal_comma, &v), ok);
        if (ok)
            QCOMPARE(v, value);
    }

    // Each broker's file, written from its documented columns, recognised from its
    // header with no question: buys, sales and dividends with the costs in Fees, and
    // the rows that are no trades counted.
    void presets_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("skipped");
        QTest::newRow("Trading 212")
            << "trading212.csv" << "Trading 212"
            << QStringList{"Buy VUSA 2024-01-16 u=10 a=750 f=0",
                           "Buy AAPL 2024-01-17 u=2 a=291.78 f=0.44",
                           "Buy BP. 2024-01-18 u=100 a=472.35 f=2.35",
                           "Dividend VUSA 2024-03-28 a=1.98",
                           "Sell VUSA 2024-04-02 u=4 a=312 f=0"}
            << "Skipped 3 row(s) that are not trades: Deposit 1, Interest on cash 1, Withdrawal 1.";
        QTest::newRow("Freetrade")
            << "freetrade.csv" << "Freetrade"
            << QStringList{"Buy LGEN 2024-02-02 u=100.5 a=252.5 f=1.25",
                           "Buy AAPL 2024-02-05 u=1.08 a=160.4 f=1.59",
                           "Dividend LGEN 2024-06-06 a=13.5",
                           "Sell LGEN 2024-07-01 u=50 a=124 f=0"}
            << "Skipped 2 row(s) that are not trades: INTEREST_FROM_CASH 1, TOP_UP 1.";
        QTest::newRow("Hargreaves Lansdown")
            << "hargreaves_lansdown.csv" << "Hargreaves Lansdown"
            << QStringList{"Buy Scottish Mortgage Investment Trust plc Ordinary 5p 2024-05-13 u=100 a=861.95 f=0",
                           "Sell Scottish Mortgage Investment Trust plc Ordinary 5p 2024-06-20 u=40 a=348.05 f=0",
                           "Dividend Scottish Mortgage Investment Trust plc Ordinary 5p dividend 2024-06-30 a=1.8"}
            << "Skipped 2 row(s) that are not trades: Debit card payment 1, Interest on cash 1.";
        QTest::newRow("Interactive Brokers")
            << "interactive_brokers.csv" << "Interactive Brokers"
            << QStringList{"Buy MSFT 2024-01-16 u=5 a=1951.5 f=1",
                           "Buy VUSA 2024-02-20 u=20 a=1567 f=3",
                           "Sell MSFT 2024-03-11 u=2 a=810 f=1"}
            << "Skipped 1 row(s) that are not trades: Forex 1.";
        QTest::newRow("Vanguard UK")
            << "vanguard_uk.csv" << "Vanguard UK"
            << QStringList{"Buy VUSA 2024-01-03 u=10 a=78.2 f=0",
                           "Buy VGLS80A 2024-02-15 u=0.5321 a=20 f=0",
                           "Dividend VUSA 2024-03-28 a=2.35",
                           "Sell VUSA 2024-04-18 u=4 a=320 f=0"}
            << "Skipped 2 row(s) that are not trades: Cash Account Interest 1, Regular Deposit 1.";
        QTest::newRow("interactive investor")
            << "interactive_investor.csv" << "interactive investor"
            << QStringList{"Buy ULVR 2024-03-06 u=50 a=1937.44 f=0",
                           "Dividend ULVR 2024-03-21 a=18.48",
                           "Sell ULVR 2024-05-14 u=20 a=816.01 f=0"}
            << "Skipped 2 row(s) that are not trades: Debit card subscription 1, Total Monthly Fee 1.";
        QTest::newRow("InvestEngine")
            << "investengine.csv" << "InvestEngine"
            << QStringList{"Buy IE00BK5BQT80 2024-02-12 u=3.1234 a=351.23 f=0",
                           "Buy IE00B4L5Y983 2024-02-13 u=5 a=425 f=0",
                           "Sell IE00BK5BQT80 2024-03-20 u=1 a=115 f=0"}
            << "";
        QTest::newRow("Revolut")
            << "revolut.csv" << "Revolut"
            << QStringList{"Buy TSLA 2024-01-16 u=1.5 a=327 f=0",
                           "Buy AAPL 2024-02-01 u=1 a=185 f=0",
                           "Dividend AAPL 2024-02-15 a=0.2",
                           "Sell TSLA 2024-03-05 u=0.5 a=90 f=0"}
            << "Skipped 2 row(s) that are not trades: CASH TOP-UP 1, CUSTODY FEE 1.";
        // The cash statement, newest first, with a byte-order mark: the units and the
        // share's name inside the description, a purchase paid with its costs, a sale
        // received after them.
        QTest::newRow("AJ Bell")
            << "aj_bell.csv" << "AJ Bell"
            << QStringList{"Sell Scottish Mortgage Investment Trust PLC 2024-09-02 u=40 a=348.05 f=0",
                           "Dividend Scottish Mortgage Investment Trust PLC 2024-06-28 a=1.8",
                           "Buy Vanguard LifeStrategy 80% Equity Fund A Acc 2024-05-20 u=12.3456 a=250 f=0",
                           "Buy Scottish Mortgage Investment Trust PLC 2024-05-13 u=100 a=861.95 f=0"}
            << "Skipped 4 row(s) that are not trades: * BALANCE B/F 1, Faster Payment In 1, "
               "Gross interest 1, Shares Custody Charge 1.";
    }
    void presets()
    {
        QFETCH(QString, file);
        QFETCH(QString, preset);
        QFETCH(QStringList, expected);
        QFETCH(QString, skipped);
        BrokerMapping mapping;
        BrokerRead read;
        QCOMPARE(lines_of(fixture(file), &mapping, &read), expected);
        QCOMPARE(mapping.preset, preset);
        QVERIFY(missing_broker_fields(mapping).isEmpty());
        QCOMPARE(skipped_rows_text(read), skipped);
    }

    // The currency each row's money is in, which the import converts from: the
    // column of the preset that names it (Trading 212's Total, Freetrade's account,
    // the trade's at Interactive Brokers and Revolut), the one currency of a UK-only
    // broker, else a code with the amount, else the Currency column, else none.
    void money_currency_of_the_rows_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("currencies");  // per row read, in file order
        QTest::newRow("Trading 212: the Total's, not the price's")
            << fixture("trading212.csv") << QStringList{"GBP", "GBP", "GBP", "GBP", "GBP"};
        QTest::newRow("Freetrade: the account's, not the instrument's")
            << fixture("freetrade.csv") << QStringList{"GBP", "GBP", "GBP", "GBP"};
        QTest::newRow("Interactive Brokers: the trade's")
            << fixture("interactive_brokers.csv") << QStringList{"USD", "GBP", "USD"};
        QTest::newRow("Revolut") << fixture("revolut.csv") << QStringList{"USD", "USD", "USD", "USD"};
        QTest::newRow("Hargreaves Lansdown") << fixture("hargreaves_lansdown.csv")
                                             << QStringList{"GBP", "GBP", "GBP"};
        QTest::newRow("AJ Bell") << fixture("aj_bell.csv") << QStringList{"GBP", "GBP", "GBP", "GBP"};
        QTest::newRow("a code with the amount, before the Currency column")
            << QByteArray("Symbol,Date,Amount,Currency\nA,2024-01-02,USD 100.50,GBP\n"
                          "B,2024-01-02,100.50 EUR,\nC,2024-01-02,100.50,GBp\n"
                          "D,2024-01-02,\xc2\xa3" "100.50,\n")
            << QStringList{"USD", "EUR", "GBp", ""};
    }
    void money_currency_of_the_rows()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, currencies);
        BrokerFile file;
        QString error;
        QVERIFY2(read_broker_file(csv, &file, &error), qPrintable(error));
        QStringList got;
        for (const BrokerRow &r : read_broker_rows(file, detect_broker_mapping(file)).rows)
            got << r.money_currency;
        QCOMPARE(got, currencies);
    }

    void a_file_without_a_usable_header_is_refused()
    {
        BrokerFile file;
        QString error;
        QVERIFY(!read_broker_file("Foo,Bar\n1,2\n", &file, &error));
        QCOMPARE(error, QString("No header line with a date column and a ticker, ISIN or name "
                                "column was found."));
        QVERIFY(!read_broker_file("Ticker,Date\n\"A,2024-01-01\n", &file, &error));
        QVERIFY(error.startsWith("Malformed CSV on line 2"));
    }

    // The rows handed to the import: the file's row numbers kept, in date order with
    // a day's purchases before its sales (a broker's latest-first file included).
    void import_table_is_in_date_order()
    {
        BrokerFile file;
        QString error;
        QVERIFY(read_broker_file("Ticker,Date,Type,Units,Amount\n"
                                 "A.L,2024-03-01,Sell,1,12\n"
                                 "A.L,2024-02-01,Buy,2,20\n"
                                 "A.L,2024-02-01,Dividend,,1\n"
                                 "A.L,2024-01-01,Buy,x,20\n",
                                 &file, &error));
        const BrokerRead read = read_broker_rows(file, detect_broker_mapping(file));
        const ImportTable table = broker_import_table(read.rows);
        QCOMPARE(table.numbers, (QVector<int>{2, 3, 1}));
        QCOMPARE(table.rows.at(0).mid(0, 4), (QStringList{"A.L", "2024-02-01", "Buy", "20"}));
        QCOMPARE(table.rows.at(1).mid(0, 4), (QStringList{"A.L", "2024-02-01", "Dividend", "1"}));
        QCOMPARE(table.rows.at(2).mid(0, 4), (QStringList{"A.L", "2024-03-01", "Sell", "12"}));
    }
};

QTEST_GUILESS_MAIN(TestBrokerCsv)
#include "test_broker_csv.moc"
