#include <QtTest>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <atomic>

#include "analytics/capital_gains_dialog.h"
#include "analytics/capital_gains_view.h"
#include "core/csv_io.h"
#include "core/clock.h"
#include "marketdata/market_data_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/tool_run.h"

using namespace kelvora;
using kelvora::test::FakePrompts;

namespace {

// The fixture: CG51590's example 1 (Ms Davy) spread over two brokers, a GIA and an
// account of no type, beside an ISA holding of the same ticker whose cheap shares
// would change the pool's cost if they counted, and a ticker held only in a
// "Stocks & Shares ISA".
const QString FIXTURE = QStringLiteral(KELVORA_PORTFOLIO_TEST_DATA "/capital_gains.json");

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList column_texts(const QTableWidget *table, int c)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return out;
}

// Counts every request: the report must make none.
class CountingClient final : public MarketDataClient
{
public:
    PriceTable downloadDaily(const QStringList &, const DateWindow &, bool) override
    {
        ++calls;
        return {};
    }
    std::optional<FundData> fundData(const QString &) override
    {
        ++calls;
        return std::nullopt;
    }
    std::atomic<int> calls{0};
};

} // namespace

class TestCapitalGainsReport : public QObject
{
    Q_OBJECT

    test::TempHome home;
    std::shared_ptr<FakePrompts> prompts = std::make_shared<FakePrompts>();
    std::shared_ptr<CountingClient> client = std::make_shared<CountingClient>();

    AppContext context() const
    {
        AppContext c;
        c.clock = std::make_shared<FixedClock>(QDateTime(QDate(2025, 1, 15), QTime(10, 0)));
        c.prompts = prompts;
        c.paths = home.paths();
        c.market = client;
        return c;
    }

    // The fixture with its currency replaced.
    QString fixture_in(const QString &currency)
    {
        QByteArray json = read_file(FIXTURE);
        json.replace("\"currency\": \"GBP\"", "\"currency\": \"" + currency.toLatin1() + "\"");
        return home.write(QStringLiteral("portfolio_%1.json").arg(currency), json);
    }

private Q_SLOTS:
    void init()
    {
        prompts->reset();
        client->calls = 0;
    }

    void histories_pool_brokers_and_leave_out_wrappers()
    {
        PortfolioManager store(FIXTURE);
        QVERIFY2(store.load_error().isEmpty(), qPrintable(store.load_error()));
        const QVector<CgtTickerHistory> histories = cgt_histories(store.holdings);
        QCOMPARE(histories.size(), 1);
        QCOMPARE(histories[0].ticker, QStringLiteral("DAVY.L"));
        QCOMPARE(histories[0].acquisitions.size(), 4);  // two brokers, not the ISA's
        QCOMPARE(histories[0].disposals.size(), 2);
    }

    void tool_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("currency");  // empty: the fixture as it is
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        // The published figures: a gain of £60 under the 30-day rule in 2009-10; in
        // 2010-11 the pool of 2,500 shares at £3,700 from both brokers gives a cost
        // of £3,256 and a gain of £4,444. With the ISA's shares in the pool the cost
        // would be £2,640.
        QTest::newRow("2009-10 rows") << QStringList{"--capital-gains", "2009-10"} << QString() << 0
                                      << QByteArray("date,ticker,units,proceeds,cost,gain,rule\n"
                                                    "2010-03-16,DAVY.L,2000,6850.00,6790.00,60.00,30-day\n");
        QTest::newRow("2010-11 rows") << QStringList{"--capital-gains", "2010-11"} << QString() << 0
                                      << QByteArray("date,ticker,units,proceeds,cost,gain,rule\n"
                                                    "2010-12-10,DAVY.L,2200,7700.00,3256.00,4444.00,pool\n");
        QTest::newRow("2010-11 summary")
            << QStringList{"--capital-gains", "2010-11", "--summary"} << QString() << 0
            << QByteArray("tax_year,disposals,proceeds,gains,losses,net_gain,exempt_amount,taxable_gain\n"
                          "2010-11,1,7700.00,4444.00,0.00,4444.00,10100.00,0.00\n");
        QTest::newRow("a year without sales")
            << QStringList{"--capital-gains", "2023-24", "--summary"} << QString() << 0
            << QByteArray("tax_year,disposals,proceeds,gains,losses,net_gain,exempt_amount,taxable_gain\n"
                          "2023-24,0,0.00,0.00,0.00,0.00,6000.00,0.00\n");
        QTest::newRow("not in GBP") << QStringList{"--capital-gains", "2010-11"} << "EUR" << 3 << QByteArray();
        QTest::newRow("year with a slash") << QStringList{"--capital-gains", "2010/11"} << QString() << 64
                                           << QByteArray();
        QTest::newRow("years that do not follow") << QStringList{"--capital-gains", "2010-12"} << QString()
                                                  << 64 << QByteArray();
        QTest::newRow("no year") << QStringList{"--capital-gains"} << QString() << 64 << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--capital-gains", "2010-11", "--all"} << QString()
                                        << 64 << QByteArray();
    }

    void tool()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, currency);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        const QString file = currency.isEmpty() ? FIXTURE : fixture_in(currency);
        const QByteArray before = read_file(file);
        const test::ToolRun run = test::run_tool(QStringLiteral(KELVORA_PORTFOLIO_TOOL), QStringList{file} + options);
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, out);
        if (status == 3)
            QVERIFY2(run.err.contains("need sterling"), run.err);
        if (status == 64)
            QVERIFY2(run.err.contains("usage:"), run.err);
        QCOMPARE(read_file(file), before);
    }

    void dialog_shows_a_year_and_its_totals()
    {
        PortfolioManager store(FIXTURE);
        CapitalGainsDialog dialog(&store, context());
        QVERIFY(!dialog.sterling_label);
        // Latest first, with the year of today's date though it has no sales.
        QCOMPARE(dialog.year_combo->count(), 3);
        QCOMPARE(dialog.year_combo->itemText(0), QStringLiteral("2024-25"));
        QCOMPARE(dialog.rows_table->rowCount(), 0);

        dialog.year_combo->setCurrentText(QStringLiteral("2009-10"));
        QCOMPARE(column_texts(dialog.rows_table, 0), QStringList{"2010-03-16"});
        QCOMPARE(column_texts(dialog.rows_table, 5), QStringList{"£60.00"});
        QCOMPARE(column_texts(dialog.rows_table, 6), QStringList{"30 days"});
        QCOMPARE(column_texts(dialog.rows_table, 7), QStringList{"2010-04-07"});

        dialog.year_combo->setCurrentText(QStringLiteral("2010-11"));
        QCOMPARE(column_texts(dialog.rows_table, 2), QStringList{"2200"});
        QCOMPARE(column_texts(dialog.rows_table, 3), QStringList{"£7,700.00"});
        QCOMPARE(column_texts(dialog.rows_table, 4), QStringList{"£3,256.00"});
        QCOMPARE(column_texts(dialog.rows_table, 6), QStringList{"Pool"});
        QCOMPARE(column_texts(dialog.rows_table, 7), QStringList{"pool average"});
        const QStringList labels = column_texts(dialog.totals_table, 0);
        const QStringList figures = column_texts(dialog.totals_table, 1);
        auto figure = [&](const QString &start) {
            for (int i = 0; i < labels.size(); ++i) {
                if (labels[i].startsWith(start))
                    return figures[i];
            }
            return QStringLiteral("missing");
        };
        QCOMPARE(figure("Disposals"), QStringLiteral("1"));
        QCOMPARE(figure("Net gain"), QStringLiteral("£4,444.00"));
        QCOMPARE(figure("Annual exempt amount 2010-11"), QStringLiteral("£10,100.00"));
        QCOMPARE(figure("Gain above the exempt amount"), QStringLiteral("£0.00"));
        QCOMPARE(figure("Net gain of disposals before"), QStringLiteral("missing"));  // 2024-25 only

        QVERIFY(dialog.note_label->text().contains(QLatin1String("notional distributions")));
        QVERIFY(dialog.note_label->text().contains(QLatin1String("corporate actions")));
        QVERIFY(dialog.note_label->text().contains(QLatin1String("no tax advice")));
        QVERIFY(dialog.warnings_label->isHidden());
        QCOMPARE(client->calls.load(), 0);
    }

    void dialog_outside_sterling_shows_only_the_note()
    {
        PortfolioManager store(fixture_in(QStringLiteral("USD")));
        CapitalGainsDialog dialog(&store, context());
        QVERIFY(dialog.sterling_label);
        QVERIFY(dialog.sterling_label->text().contains(QLatin1String("need sterling")));
        QVERIFY(dialog.sterling_label->text().contains(QLatin1String("USD")));
        QVERIFY(!dialog.year_combo && !dialog.rows_table && !dialog.totals_table && !dialog.btn_export);
        QCOMPARE(client->calls.load(), 0);
    }

    void export_writes_the_year_and_neutralises_formulas()
    {
        // A ticker that a spreadsheet would run as a formula.
        QByteArray json = read_file(FIXTURE);
        json.replace("DAVY.L", "=DAVY.L");
        PortfolioManager store(home.write(QStringLiteral("formula.json"), json));
        CapitalGainsDialog dialog(&store, context());
        dialog.year_combo->setCurrentText(QStringLiteral("2010-11"));
        const QString path = home.path() + QStringLiteral("/out.csv");
        prompts->expect_file(FakePrompts::Kind::SaveFile, path);
        prompts->expect(FakePrompts::Kind::Information);
        dialog.btn_export->click();
        QCOMPARE(prompts->pending(), 0);
        QVERIFY(prompts->records()[0].dir.endsWith(QLatin1String("capital_gains_2010-11.csv")));
        const CsvReadResult csv = read_csv_file(path, CsvHeader::FirstLine);
        QVERIFY2(csv.ok, qPrintable(csv.error));
        QCOMPARE(csv.header.size(), 8);
        QCOMPARE(csv.rows[0],
                 (QStringList{"2010-12-10", "'=DAVY.L", "2200", "7700.00", "3256.00", "4444.00", "Pool", "pool"}));
        bool exempt = false;
        for (const QStringList &row : csv.rows)
            exempt = exempt || (row.value(0) == QLatin1String("Annual exempt amount 2010-11")
                                && row.value(1) == QLatin1String("10100.00"));
        QVERIFY(exempt);
    }

    void failed_export_is_told()
    {
        PortfolioManager store(FIXTURE);
        CapitalGainsDialog dialog(&store, context());
        const QString path = home.path() + QStringLiteral("/no/such/dir/out.csv");
        prompts->expect_file(FakePrompts::Kind::SaveFile, path);
        prompts->expect(FakePrompts::Kind::Critical);
        dialog.btn_export->click();
        QCOMPARE(prompts->pending(), 0);
        QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
        QVERIFY(prompts->last().text.contains(path));
        QVERIFY(!QFile::exists(path));
    }

    void totals_of_2024_25_show_the_rate_change_apart()
    {
        CgtTickerHistory h{QStringLiteral("AAA"),
                           {{QDate(2023, 1, 3), 300, 3000}},
                           {{QDate(2024, 10, 29), 100, 1510, 10}, {QDate(2024, 10, 30), 100, 1800, 0},
                            {QDate(2025, 4, 5), 100, 700, 0}}};
        const QVector<CgtTotalLine> lines =
            capital_gains_total_lines(summarise_tax_year(compute_capital_gains({h}), TaxYear{2024}));
        QStringList shown;
        for (const CgtTotalLine &line : lines)
            shown << line.label + QStringLiteral(": ") + line.shown();
        QCOMPARE(shown, (QStringList{
                            "Disposals (one ticker's sales on one day count as one): 3",
                            "Proceeds (less costs of selling): £4,000.00",
                            "Allowable costs (with costs of buying): £3,000.00",
                            "Gains (the parts sold at a gain): £1,300.00",
                            "Losses (the parts sold at a loss): £300.00",
                            "Net gain (gains less losses): £1,000.00",
                            "Net gain of disposals before 30 October 2024: £500.00",
                            "Net gain of disposals on or after 30 October 2024 (new rates): £500.00",
                            "Annual exempt amount 2024-25: £3,000.00",
                            "Gain above the exempt amount (net gain less the exempt amount, not below £0): £0.00",
                        }));
    }

    void pennies_never_show_minus_zero()
    {
        QCOMPARE(pennies_text(-0.004), QStringLiteral("0.00"));
        QCOMPARE(pennies_text(-163636.3636), QStringLiteral("-163636.36"));
        QCOMPARE(pennies_text(0.125), QStringLiteral("0.12"));  // a tie goes to the even penny
    }
};

QTEST_MAIN(TestCapitalGainsReport)
#include "test_capital_gains_report.moc"
