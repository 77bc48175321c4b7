#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>

#include "core/theme.h"
#include "analytics/allocation_chart_dialog.h"
#include "analytics/sector_breakdown_dialog.h"
#include "marketdata/fake_market_client.h"
#include "portfolio_builder.h"

using namespace kelvora;
using kelvora::test::FakeMarketClient;
using kelvora::test::PortfolioBuilder;
using kelvora::test::sectors_only;

namespace {

QStringList column_texts(const QTableWidget *table, int c)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return out;
}

// F1 worth 600, F2 worth 400 (both funds) and the share S1 worth 1,000.
struct SectorSetup
{
    SectorSetup()
    {
        b.add("F1", "Fund One", 600, 60).add("F2", "Fund Two", 400, 40).add("S1", "Share", 1000, 100);
        client->set_fund_data("F1", sectors_only({{"technology", 0.5}, {"healthcare", 0.5}}));
        client->set_fund_data("F2", sectors_only({{"technology", 1.0}}));
        context.market = client;
    }
    PortfolioBuilder b;
    QMap<QString, double> prices{{"F1", 10.0}, {"F2", 10.0}, {"S1", 10.0}};
    std::shared_ptr<FakeMarketClient> client = std::make_shared<FakeMarketClient>();
    AppContext context;
};

// Every wedge, wedge text and legend entry of the dialog's pie against the groups of
// the portfolio for the dialog's current combos, wedges laid from 12 o'clock.
void expect_pie_of_current_groups(const AllocationChartDialog &dialog, const PortfolioManager &store,
                                  const QMap<QString, double> &prices)
{
    const std::optional<AllocationView> view = allocation_view_from_text(dialog.view_combo->currentText());
    const std::optional<AllocationMeasure> measure =
        allocation_measure_from_text(dialog.value_combo->currentText());
    QVERIFY(view && measure);
    const AllocationChart chart = allocation_chart(allocation_data(store, prices, *view, *measure));
    QVERIFY(dialog.pie->showing_pie());
    const auto slices = dialog.pie->series()->slices();
    const auto markers = dialog.pie->chart()->legend()->markers(dialog.pie->series());
    QCOMPARE(slices.size(), chart.rows.size());
    QCOMPARE(markers.size(), chart.rows.size());
    double before = 0.0;
    for (int i = 0; i < chart.rows.size(); ++i) {
        const AllocationRow &row = chart.rows.at(i);
        QCOMPARE(slices.at(i)->value(), row.value);
        QCOMPARE(slices.at(i)->label(), wedge_percentage_label(row.percentage));
        QCOMPARE(slices.at(i)->isLabelVisible(), row.percentage > 3.0);
        QCOMPARE(slices.at(i)->brush().color(), QColor(row.colour));
        // the label stands out from its wedge: dark on a light one (white on yellow was
        // 1.56:1), white on a dark one; the better of the two is at least 3.5:1 on every
        // colour of the palette
        QVERIFY2(contrast_ratio(slices.at(i)->labelColor(), QColor(row.colour)) >= 3.5,
                 qPrintable(row.colour));
        QCOMPARE(slices.at(i)->startAngle(), -360.0 * before / chart.total);
        QCOMPARE(slices.at(i)->angleSpan(), -360.0 * row.value / chart.total);
        // a legend entry is drawn as rich text: the name in it escaped
        QCOMPARE(markers.at(i)->label(), allocation_legend_label(row, "\u00a3").toHtmlEscaped());
        before += row.value;
    }
}

} // namespace

class TestAllocationSectorDialogs : public QObject
{
    Q_OBJECT

private slots:
    void allocation_pie_and_details_table()
    {
        PortfolioBuilder b;
        b.store->currency = "EUR";
        b.add("A", "Alpha", 940, 0, 0, "X").add("B", "Beta", 31, 0, 0, "Y").add("C", "Gamma", 29, 0, 0, "X");
        AllocationChartDialog dialog(b.store.get(), {}, nullptr);
        QCOMPARE(dialog.windowTitle(), QString("Portfolio Allocation"));
        QCOMPARE(dialog.view_combo->currentText(), QString("Holding"));
        QCOMPARE(dialog.value_combo->currentText(), QString("Current Value"));
        QVERIFY(dialog.pie && dialog.pie->showing_pie());
        QtCharts::QPieSeries *series = dialog.pie->series();
        QCOMPARE(series->count(), 3);
        QCOMPARE(series->slices().at(0)->label(), QString("94.0%"));
        QVERIFY(series->slices().at(0)->isLabelVisible());
        QCOMPARE(series->slices().at(1)->label(), QString("3.1%"));
        QCOMPARE(series->slices().at(2)->label(), QString());  // 2.9 %: no text on the wedge
        QVERIFY(!series->slices().at(2)->isLabelVisible());
        QCOMPARE(series->slices().at(2)->brush().color(), QColor("#fac858"));
        const auto markers = dialog.pie->chart()->legend()->markers(series);
        QCOMPARE(markers.size(), 3);
        QCOMPARE(markers.at(0)->label(), QString("Alpha: \u20ac940.00"));
        QCOMPARE(dialog.pie->chart()->legend()->alignment(), Qt::AlignRight);
        QCOMPARE(dialog.pie->chart()->animationOptions(), QtCharts::QChart::NoAnimation);

        QCOMPARE(column_texts(dialog.details_table, 0), (QStringList{"Alpha", "Beta", "Gamma"}));
        QCOMPARE(column_texts(dialog.details_table, 1),
                 (QStringList{"\u20ac940.00", "\u20ac31.00", "\u20ac29.00"}));
        QCOMPARE(column_texts(dialog.details_table, 2), (QStringList{"94.0%", "3.1%", "2.9%"}));
        QCOMPARE(dialog.details_table->item(1, 3)->foreground().color(), QColor("#91cc75"));

        dialog.view_combo->setCurrentText("Broker");
        QCOMPARE(column_texts(dialog.details_table, 0), (QStringList{"X", "Y"}));
        QCOMPARE(dialog.pie->series()->count(), 2);
    }

    // The pie is redrawn in place for each change of a combo: more groups, fewer, new
    // values and a new order must each leave exactly the wedges and legend of the view.
    void allocation_pie_redrawn_for_each_view_and_measure()
    {
        PortfolioBuilder b;
        b.add("A", "Alpha", 100, 10, 0, "X", "ISA")
            .add("B", "Beta", 400, 10, 0, "Y", "GIA")
            .add("C", "Gamma", 200, 1, 0, "X", "ISA")
            .add("D", "Delta", 5, 1, 0, "Z", "SIPP");
        const QMap<QString, double> prices{{"A", 30.0}, {"B", 5.0}, {"C", 1000.0}, {"D", 40.0}};
        AllocationChartDialog dialog(b.store.get(), prices, nullptr);
        expect_pie_of_current_groups(dialog, *b.store, prices);
        const QVector<QPair<QString, QString>> steps{{"Holding", "Amount Invested"},
                                                     {"Broker", "Amount Invested"},
                                                     {"Account Type", "Current Value"},
                                                     {"Broker", "Current Value"},
                                                     {"Holding", "Current Value"}};
        for (const auto &[view, measure] : steps) {
            dialog.view_combo->setCurrentText(view);
            dialog.value_combo->setCurrentText(measure);
            expect_pie_of_current_groups(dialog, *b.store, prices);
        }
    }

    void allocation_wedges_run_counter_clockwise_from_twelve()
    {
        PortfolioBuilder b;
        b.add("A", "Alpha", 750, 0).add("B", "Beta", 250, 0);
        AllocationChartDialog dialog(b.store.get(), {}, nullptr);
        const auto slices = dialog.pie->series()->slices();
        // Qt's angles run clockwise from 12 o'clock: the first wedge ends at -270°
        // (three quarters counter-clockwise), the second fills the rest.
        QCOMPARE(slices.at(0)->startAngle(), 0.0);
        QCOMPARE(slices.at(0)->angleSpan(), -270.0);
        QCOMPARE(slices.at(1)->startAngle(), -270.0);
    }

    void sixteenth_group_reuses_the_first_colour_in_pie_and_table()
    {
        PortfolioBuilder b;
        for (int i = 0; i < 16; ++i)
            b.add(QStringLiteral("T%1").arg(i), QStringLiteral("H%1").arg(i), 1000 - i, 0);
        AllocationChartDialog dialog(b.store.get(), {}, nullptr);
        QCOMPARE(dialog.pie->series()->slices().at(15)->brush().color(), QColor("#5470c6"));
        QCOMPARE(dialog.details_table->item(15, 3)->foreground().color(), QColor("#5470c6"));
        QCOMPARE(dialog.details_table->item(15, 3)->text(), QString("\u25a0"));
    }

    void allocation_total_of_zero_and_the_text_table()
    {
        PortfolioBuilder b;
        b.add("A", "Alpha", 500, 0).add("B", "Beta", 300, 0);
        const QMap<QString, double> prices{{"A", 10.0}, {"B", 20.0}};  // priced, but no units
        AllocationChartDialog drawn(b.store.get(), prices, nullptr);
        QVERIFY(!drawn.pie->showing_pie());
        QCOMPARE(drawn.pie->message_label()->text(), QString("Nothing to show"));
        QCOMPARE(column_texts(drawn.details_table, 2), (QStringList{"0.0%", "0.0%"}));
        drawn.value_combo->setCurrentText("Amount Invested");
        QVERIFY(drawn.pie->showing_pie());

        AllocationChartDialog text(b.store.get(), prices, nullptr, PieFacility::Absent);
        QVERIFY(!text.pie);
        QVERIFY(text.text_table->text().startsWith("<h3>Portfolio Allocation</h3><table><tr><td>Alpha</td>"
                                                   "<td>\u00a30.00</td><td>0.0%</td></tr>"));
        text.value_combo->setCurrentText("Amount Invested");
        QVERIFY(text.text_table->text().contains("<td>Alpha</td><td>\u00a3500.00</td><td>62.5%</td>"));
    }

    void sector_view_before_any_fetch_changes_nothing()
    {
        SectorSetup s;
        SectorBreakdownDialog dialog(s.b.store.get(), s.prices, s.context, nullptr);
        QCOMPARE(dialog.windowTitle(), QString("Sector Breakdown"));
        // The hint names the button as it reads.
        QVERIFY(dialog.info_label->text().contains("'" + dialog.fetch_button->text() + "'"));
        dialog.view_combo->setCurrentText("Top Holdings");
        QCOMPARE(dialog.details_title->text(), QString("<b>Breakdown Details</b>"));
        QCOMPARE(dialog.details_table->rowCount(), 0);
        QCOMPARE(dialog.holdings_table->rowCount(), 0);
        QVERIFY(s.client->fund_calls().isEmpty());
    }

    void sector_fetch_fills_both_tables_and_the_pie()
    {
        SectorSetup s;
        SectorBreakdownDialog dialog(s.b.store.get(), s.prices, s.context, nullptr);
        dialog.fetch_button->click();

        QCOMPARE(column_texts(dialog.holdings_table, 0), (QStringList{"Fund One", "Fund Two", "Share"}));
        QCOMPARE(column_texts(dialog.holdings_table, 1),
                 (QStringList{"\u00a3600.00", "\u00a3400.00", "\u00a31,000.00"}));
        QCOMPARE(column_texts(dialog.holdings_table, 2), (QStringList{"\u2713 Data", "\u2713 Data", "\u2717 No data"}));
        QCOMPARE(dialog.holdings_table->item(0, 2)->foreground().color(), QColor("#4ade80"));
        QCOMPARE(dialog.holdings_table->item(2, 2)->foreground().color(), QColor("#f87171"));
        QCOMPARE(column_texts(dialog.holdings_table, 3),
                 (QStringList{"Technology (50.0%)", "Technology (100.0%)", "\u2014"}));

        QCOMPARE(dialog.details_title->text(),
                 QString("<b>Sector Weights</b> <span style='color:#a0a0a3;'>(covers 50% of portfolio)</span>"));
        QCOMPARE(column_texts(dialog.details_table, 0), (QStringList{"Technology", "Healthcare"}));
        QCOMPARE(column_texts(dialog.details_table, 1), (QStringList{"70.00%", "30.00%"}));
        QCOMPARE(column_texts(dialog.details_table, 2), (QStringList{"\u00a3700", "\u00a3300"}));
        QCOMPARE(dialog.info_label->text(), QString("Fetched data for 2/3 holdings."));
        QVERIFY(dialog.fetch_button->isEnabled());
        QCOMPARE(dialog.fetch_button->text(), QString("\u21bb Fetch Data"));

        QVERIFY(dialog.pie->showing_pie());
        QCOMPARE(dialog.pie->series()->count(), 2);
        QCOMPARE(dialog.pie->series()->slices().at(0)->label(), QString("70.0%"));
        QCOMPARE(dialog.pie->chart()->title(), QString("Sector Weights"));
        // the sector pie has a key: each wedge named with its share
        QVERIFY(dialog.pie->chart()->legend()->isVisible());
        const auto markers = dialog.pie->chart()->legend()->markers(dialog.pie->series());
        QCOMPARE(markers.size(), 2);
        QCOMPARE(markers.at(0)->label(), QString("Technology (70.0%)"));
        QCOMPARE(markers.at(1)->label(), QString("Healthcare (30.0%)"));

        // No fund has top holdings: that view says so and empties its table and pie.
        dialog.view_combo->setCurrentText("Top Holdings");
        QCOMPARE(dialog.details_title->text(), QString("<b>Top Holdings</b> - No data available for this view"));
        QCOMPARE(dialog.details_table->rowCount(), 0);
        QVERIFY(!dialog.pie->showing_pie());
        QCOMPARE(dialog.pie->message_label()->text(), QString("No data available"));

        // A second fetch asks again, once per ticker.
        dialog.fetch_button->click();
        QCOMPARE(s.client->fund_calls().size(), 6);
        QCOMPARE(s.client->fund_calls().count("F1"), 2);
    }

    void sector_fetch_keeps_fetch_disabled_until_every_answer_is_in()
    {
        SectorSetup s;
        SectorBreakdownDialog dialog(s.b.store.get(), s.prices, s.context, nullptr);
        s.client->close_gate();
        bool checked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // All three requests are under way at once while the dialog keeps running
            // its event loop.
            if (s.client->fund_calls().size() < 3)
                return;
            poll.stop();
            checked = !dialog.fetch_button->isEnabled()
                      && dialog.fetch_button->text() == QString("Fetching...")
                      && dialog.info_label->text() == QString("Fetching fund data from Yahoo Finance...");
            s.client->release();
        });
        poll.start(5);
        dialog.fetch_button->click();
        QVERIFY(checked);
        QCOMPARE(dialog.holdings_table->rowCount(), 3);
        QVERIFY(dialog.fetch_button->isEnabled());
    }

    void sector_fetch_with_no_fund_data_or_failures()
    {
        SectorSetup s;
        s.client->set_fund_data("F1", {});
        s.client->fail_fund_with("F2", "F2: HTTP 500");
        SectorBreakdownDialog dialog(s.b.store.get(), s.prices, s.context, nullptr);
        dialog.details_title->setText("kept");
        dialog.fetch_button->click();
        // The failed request is said, with its reason, beside the funds without data.
        QCOMPARE(dialog.info_label->text(),
                 QString("Fetched data for 0/3 holdings. Note: Sector data may not be available for all "
                         "fund types. Could not fetch 1 of them: F2: HTTP 500"));
        QCOMPARE(column_texts(dialog.holdings_table, 2),
                 (QStringList{"\u2717 No data", "\u2717 No data", "\u2717 No data"}));
        QStringList tips;
        for (int row = 0; row < dialog.holdings_table->rowCount(); ++row)
            tips << dialog.holdings_table->item(row, 2)->toolTip();
        QCOMPARE(tips.count(QString("Could not fetch: F2: HTTP 500")), 1);
        QCOMPARE(tips.count(QString()), 2);
        QCOMPARE(dialog.details_title->text(), QString("<b>Sector Weights</b> - No data available for this view"));

        // Without a client the whole fetch fails, and Fetch is usable again.
        AppContext none;
        SectorBreakdownDialog broken(s.b.store.get(), s.prices, none, nullptr);
        broken.fetch_button->click();
        QVERIFY(broken.info_label->text().startsWith("Error fetching data: "));
        QVERIFY(broken.fetch_button->isEnabled());
    }

    void sector_placeholder_without_a_pie()
    {
        SectorSetup s;
        SectorBreakdownDialog dialog(s.b.store.get(), s.prices, s.context, nullptr, PieFacility::Absent);
        QVERIFY(!dialog.pie);
        QVERIFY(dialog.chart_placeholder);
        dialog.fetch_button->click();
        QCOMPARE(column_texts(dialog.details_table, 1), (QStringList{"70.00%", "30.00%"}));
        dialog.view_combo->setCurrentText("Asset Classes");
        QCOMPARE(dialog.details_table->rowCount(), 0);
    }
};

QTEST_MAIN(TestAllocationSectorDialogs)
#include "test_allocation_sector_dialogs.moc"
