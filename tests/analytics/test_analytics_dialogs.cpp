#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "analytics/analytics_canvas.h"
#include "analytics/benchmark_comparison_dialog.h"
#include "analytics/performance_chart_dialog.h"
#include "analytics_fixture.h"
#include "chart/plot_canvas.h"
#include "marketdata/fake_market_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;
using Kind = kelvora::test::FakePrompts::Kind;

namespace {

const QDate TODAY(2024, 6, 30);  // a Sunday

QVector<QDate> weekdays(const QDate &from, const QDate &to)
{
    QVector<QDate> out;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        if (d.dayOfWeek() <= 5)
            out.push_back(d);
    }
    return out;
}

struct Line
{
    QString name;
    QString colour;
    double width;
    Qt::PenStyle style;
    int points;
    double first_x;
};

QVector<Line> lines_of(PlotCanvas *canvas)
{
    QVector<Line> out;
    for (CanvasLine *l : canvas->lines()) {
        const auto data = l->data();
        out.push_back({l->name(), l->pen().color().name(), l->pen().widthF(), l->pen().style(),
                       data->size(), data->isEmpty() ? 0.0 : data->begin()->key});
    }
    return out;
}

QStringList names_of(PlotCanvas *canvas)
{
    QStringList out;
    for (const Line &l : lines_of(canvas))
        out << l.name;
    return out;
}

double x_of(const QDate &date)
{
    return dates_as_seconds({date}).first();
}

} // namespace

class TestAnalyticsDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::shared_ptr<test::FakeMarketClient> market;
    std::unique_ptr<PortfolioManager> store;

    AppContext context() { return test::window_context(*home, prompts, TODAY, market); }

    PortfolioHolding &hold(const QString &ticker, const QString &name, const QString &date,
                           double amount, double fees, double units)
    {
        PortfolioHolding h;
        h.id = new_short_id();
        h.ticker = ticker;
        h.name = name;
        test::Holdings::buy(h, date, amount, fees, units);
        return store->holdings.insert(h);
    }

    // Closes of 10 on every weekday of the half-year, 12 on the last one.
    void flat_history(const QString &ticker, const QString &currency = "GBP")
    {
        const QVector<QDate> days = weekdays(QDate(2024, 1, 1), QDate(2024, 6, 28));
        QVector<double> closes(days.size(), 10.0);
        closes.last() = 12.0;
        market->set_history(ticker, days, closes, currency);
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
        market = std::make_shared<test::FakeMarketClient>();
        store = std::make_unique<PortfolioManager>(home->path() + "/portfolio.json");
    }

    void performance_draws_value_cost_and_summary()
    {
        // Bought on a Saturday: the download starts that day, the chart at Monday's bar.
        hold("VWRP.L", "All-World", "2024-01-06", 1000, 10, 99);
        flat_history("VWRP.L");
        PerformanceChartDialog dialog(context(), store.get());
        QCOMPARE(dialog.windowTitle(), QString("Portfolio Performance"));
        QCOMPARE(market->calls().size(), 1);
        QCOMPARE(market->calls().first().window.start, QDate(2024, 1, 6));

        const QVector<Line> lines = lines_of(dialog.chart);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].name, QString("Portfolio Value"));
        QCOMPARE(lines[0].colour, QString("#4ade80"));
        QCOMPARE(lines[0].width, 3.0);
        QCOMPARE(lines[0].first_x, x_of(QDate(2024, 1, 8)));
        QCOMPARE(lines[1].name, QString("Gross Cost"));
        QCOMPARE(lines[1].colour, QString("#fac858"));
        QCOMPARE(lines[2].name, QString("Net Invested"));
        QCOMPARE(lines[2].colour, QString("#5470c6"));
        QCOMPARE(lines[2].style, Qt::DashLine);
        QCOMPARE(dialog.chart->legend->itemCount(), 3);
        // the legend sits under the plot, not over its lines
        QCOMPARE(dialog.chart->legend->layout(), static_cast<QCPLayout *>(dialog.chart->plotLayout()));
        QCOMPARE(dialog.chart->axis_label(PlotCanvas::Axis::Left), QString("Value (\u00a3)"));

        const QString stats = dialog.stats_label->text();
        QVERIFY2(stats.startsWith(
                     QString("<b>Value:</b> £1,188.00 | <b>Gross Cost:</b> £1,000.00 | <b>Fees:</b> £10.00 | "
                             "<span style=\"color: #4ade80;\"><b>Gross Gain: £+188.00 (+18.8%)</b></span> | "
                             "<span style=\"color: #4ade80;\"><b>Net Gain: £+198.00 (+20.0%)</b></span><br>")),
                 qPrintable(stats));
        // The period's returns: £1,000 paid (fee included) became £1,188 over 172 days,
        // shown for the window, not as a yearly rate.
        QVERIFY2(stats.contains("<b>2024-01-08 to 2024-06-28:</b> <b>Time-weighted return:</b> "
                                "<span style=\"color: #4ade80;\">+18.80%</span>"),
                 qPrintable(stats));
        QVERIFY(stats.contains("<b>Money-weighted return:</b> <span style=\"color: #4ade80;\">+18.80% over 172 days</span>"));
        QVERIFY(stats.contains("not annualised"));
        QCOMPARE(dialog.btn_refresh->text(), QString("\u21bb Refresh"));
        QVERIFY(dialog.btn_refresh->isEnabled());
        QCOMPARE(prompts->records().size(), 0);
    }

    void check_boxes_redraw_without_downloading()
    {
        flat_history("A");
        for (int i = 0; i < 11; ++i)
            hold("A", QString("Holding number %1 with a long name").arg(i), "2024-02-01", 100, 0, 10);
        PerformanceChartDialog dialog(context(), store.get());
        QCOMPARE(names_of(dialog.chart).size(), 3);

        dialog.chk_show_invested->setChecked(false);
        QCOMPARE(names_of(dialog.chart), QStringList{"Portfolio Value"});
        dialog.chk_show_individual->setChecked(true);
        const QVector<Line> lines = lines_of(dialog.chart);
        QCOMPARE(lines.size(), 12);
        // cut by width with an ellipsis, not after 20 characters
        QVERIFY2(lines[1].name.startsWith("Holding number 0 with") && lines[1].name.endsWith(QChar(0x2026)),
                 qPrintable(lines[1].name));
        // every holding of the instrument in its colour, the one the Compare chart gives "A"
        for (int i = 1; i <= 11; ++i)
            QCOMPARE(lines[i].colour, QString("#fac858"));
        QCOMPARE(lines[1].width, 1.0);
        dialog.chk_show_invested->setChecked(true);
        QCOMPARE(lines_of(dialog.chart).size(), 14);
        QCOMPARE(market->calls().size(), 1);
    }

    void a_period_takes_effect_when_chosen()
    {
        hold("A", "A", "2024-01-03", 100, 0, 10);
        flat_history("A");
        PerformanceChartDialog dialog(context(), store.get());
        QVERIFY(dialog.stats_label->text().contains("<b>2024-01-03 to 2024-06-28:</b>"));
        dialog.period_combo->setCurrentText("1M");
        QCOMPARE(market->calls().size(), 2);
        QCOMPARE(market->calls().last().window.start, QDate(2024, 5, 31));
        QCOMPARE(lines_of(dialog.chart).first().first_x, x_of(QDate(2024, 5, 31)));
        // The summary follows: the month's returns, the holding as it stood on its first day.
        const QString stats = dialog.stats_label->text();
        QVERIFY2(stats.contains("<b>2024-05-31 to 2024-06-28:</b> <b>Time-weighted return:</b> "
                                "<span style=\"color: #4ade80;\">+20.00%</span>"),
                 qPrintable(stats));

        QTest::mouseClick(dialog.btn_refresh, Qt::LeftButton);
        QCOMPARE(market->calls().size(), 3);
        QCOMPARE(market->calls().last().window.start, QDate(2024, 5, 31));
    }

    void selected_holdings_only()
    {
        flat_history("A");
        flat_history("B");
        const PortfolioHolding &a = hold("A", "A", "2024-03-01", 100, 0, 10);
        hold("B", "B", "2024-01-02", 100, 0, 10);
        PerformanceChartDialog dialog(context(), store.get(), {&a});
        QCOMPARE(dialog.windowTitle(), QString("Portfolio Performance (1 selected)"));
        QCOMPARE(market->calls().first().symbols, QStringList{"A"});
        QCOMPARE(market->calls().first().window.start, QDate(2024, 3, 1));
    }

    // The dialog names the same current value and date as the tabs, for its holdings.
    void selected_holdings_show_the_shared_current_value()
    {
        flat_history("A");
        flat_history("B");
        const PortfolioHolding &a = hold("A", "A", "2024-03-01", 100, 0, 10);
        hold("B", "B", "2024-01-02", 100, 0, 10);
        PerformanceChartDialog dialog(context(), store.get(), {&a});
        dialog.show_current_value({{"A", 12.5}, {"B", 99.0}}, PriceFreshness{QDate(2024, 6, 3), false});
        QCOMPARE(dialog.current_label->text(), QStringLiteral("Current Value: £125.00 · Prices as of 2024-06-03"));
        dialog.show_current_value({}, PriceFreshness{});
        QCOMPARE(dialog.current_label->text(), QStringLiteral("Current Value: —"));
    }

    void performance_no_data_and_failure_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty download") << "" << "No Data" << "Could not fetch price data.";
        QTest::newRow("failed download") << "A: connection refused" << "Error"
                                         << "Failed to fetch data: A: connection refused";
    }

    void performance_no_data_and_failure()
    {
        QFETCH(QString, failure);
        QFETCH(QString, title);
        QFETCH(QString, text);
        hold("A", "A", "2024-01-03", 100, 0, 10);
        market->fail_with(failure);
        prompts->expect(Kind::Warning);
        PerformanceChartDialog dialog(context(), store.get());
        QCOMPARE(prompts->last().title, title);
        QCOMPARE(prompts->last().text, text);
        QCOMPARE(dialog.chart->lines().size(), 0);
        QCOMPARE(dialog.stats_label->text(), QString());
        QVERIFY(dialog.btn_refresh->isEnabled());

        // A later failure keeps what the chart showed.
        flat_history("A");
        market->fail_with(QString());
        QTest::mouseClick(dialog.btn_refresh, Qt::LeftButton);
        QCOMPARE(dialog.chart->lines().size(), 3);
        const QString summary = dialog.stats_label->text();
        market->fail_with(failure.isEmpty() ? QString() : failure);
        if (failure.isEmpty())
            market->set_history("A", {}, {});
        prompts->expect(Kind::Warning);
        QTest::mouseClick(dialog.btn_refresh, Qt::LeftButton);
        QCOMPARE(prompts->last().title, title);
        QCOMPARE(dialog.chart->lines().size(), 3);
        QCOMPARE(dialog.stats_label->text(), summary);
    }

    void benchmark_draws_three_lines_and_results()
    {
        // A purchase as large as the holding half-way, prices flat until the last day:
        // the portfolio's line stays at 0 until then instead of jumping by 100 %.
        flat_history("A");
        PortfolioHolding &h = hold("A", "A", "2024-01-10", 1000, 0, 100);
        PortfolioTransaction top_up = h.transactions.first();
        top_up.id = new_short_id();
        top_up.date = "2024-04-01";
        h.transactions.push_back(top_up);
        const QVector<QDate> days = weekdays(QDate(2023, 12, 1), QDate(2024, 6, 28));
        QVector<double> closes;
        for (int i = 0; i < days.size(); ++i)
            closes << (days[i] < QDate(2024, 6, 1) ? 100.0 : 110.0);
        market->set_history("VWRP.L", days, closes, "GBP");

        BenchmarkComparisonDialog dialog(context(), store.get());
        QCOMPARE(dialog.windowTitle(), QString("Benchmark Comparison"));
        QCOMPARE(market->calls().size(), 1);
        QCOMPARE(market->calls().first().symbols, (QStringList{"A", "VWRP.L"}));
        QCOMPARE(market->calls().first().window.start, QDate(2024, 1, 3));  // a week before

        const QVector<Line> lines = lines_of(dialog.chart);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].name, QString("Your Portfolio"));
        QCOMPARE(lines[0].colour, QString("#4ade80"));
        QCOMPARE(lines[0].width, 3.0);
        QCOMPARE(lines[0].first_x, x_of(QDate(2024, 1, 10)));
        QCOMPARE(lines[1].name, QString("FTSE All-World (VWRP)"));
        QCOMPARE(lines[1].colour, QString("#fac858"));
        QCOMPARE(lines[2].name, QString());
        QCOMPARE(lines[2].colour, QString("#555555"));
        QCOMPARE(lines[2].style, Qt::DashLine);
        QCOMPARE(dialog.chart->legend->itemCount(), 2);
        // the legend sits under the plot, not over its lines
        QCOMPARE(dialog.chart->legend->layout(), static_cast<QCPLayout *>(dialog.chart->plotLayout()));

        const QString html = dialog.results_label->text();
        QVERIFY2(html.contains("<b>Your Portfolio:</b> <span style=\"color: #4ade80;\">+20.00%</span>"),
                 qPrintable(html));
        QVERIFY(html.contains("<b>FTSE All-World (VWRP):</b> <span style=\"color: #4ade80;\">+10.00%</span>"));
        QVERIFY(html.contains("<span style=\"color: #4ade80;\">+10.00%</span> (You beat the benchmark!"));
        QVERIFY(html.contains("Money-weighted return:"));
        QVERIFY(html.contains("Compared from 2024-01-10 to 2024-06-28, the dates both cover; both in GBP"));
        QCOMPARE(dialog.btn_compare->text(), QString("\u21bb Compare"));

        // Choosing another benchmark alone downloads nothing; choosing a period compares.
        dialog.benchmark_combo->setCurrentText("Gold");
        QCOMPARE(market->calls().size(), 1);
        dialog.period_combo->setCurrentText("1M");
        QCOMPARE(market->calls().size(), 2);
        QCOMPARE(market->calls().last().symbols, (QStringList{"A", "GC=F"}));
        QCOMPARE(market->calls().last().window.start, QDate(2024, 5, 31));
        // Gold has no data: no line, no figure and no verdict, but the period said.
        QCOMPARE(names_of(dialog.chart), (QStringList{"Your Portfolio", QString()}));
        const QString none = dialog.results_label->text();
        QVERIFY2(none.contains("<b>Gold:</b> <span style=\"color: #a0a0a3;\">there is no benchmark data for the "
                               "period 2024-05-31 to 2024-06-28</span>"),
                 qPrintable(none));
        QVERIFY(!none.contains("beat the benchmark"));
        QTest::mouseClick(dialog.btn_compare, Qt::LeftButton);
        QCOMPARE(market->calls().size(), 3);
    }

    void benchmark_no_data_and_failure_data()
    {
        QTest::addColumn<bool>("priced");
        QTest::addColumn<double>("units");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty download") << false << 10.0 << "" << "No Data" << "Could not fetch price data.";
        QTest::newRow("no valued date") << true << 0.0 << "" << "No Data" << "No portfolio value data available.";
        QTest::newRow("failed download") << true << 10.0 << "timed out" << "Error" << "Comparison failed: timed out";
    }

    void benchmark_no_data_and_failure()
    {
        QFETCH(bool, priced);
        QFETCH(double, units);
        QFETCH(QString, failure);
        QFETCH(QString, title);
        QFETCH(QString, text);
        hold("A", "A", "2024-01-10", 1000, 0, units);
        if (priced)
            flat_history("A");
        market->fail_with(failure);
        prompts->expect(Kind::Warning);
        BenchmarkComparisonDialog dialog(context(), store.get());
        QCOMPARE(prompts->records().size(), 1);
        QCOMPARE(prompts->last().title, title);
        QCOMPARE(prompts->last().text, text);
        QCOMPARE(dialog.chart->lines().size(), 0);
        QCOMPARE(dialog.results_label->text(), QString());
        QVERIFY(dialog.btn_compare->isEnabled());
        QCOMPARE(dialog.btn_compare->text(), QString("\u21bb Compare"));
    }
};

QTEST_MAIN(TestAnalyticsDialogs)
#include "test_analytics_dialogs.moc"
