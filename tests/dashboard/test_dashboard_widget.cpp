#include <QDateTime>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

#include "analytics/value_series.h"
#include "chart/plot_canvas.h"
#include "core/clock.h"
#include "core/empty_state.h"
#include "dashboard/dashboard_widget.h"
#include "dashboard_fixture.h"
#include "portfolio/prices/shared_portfolio.h"
#include "marketdata/fake_market_client.h"
#include "portfolio/stdout_capture.h"

using namespace kelvora;
using test::DashboardPortfolio;

namespace {

const QDate TODAY(2024, 5, 10);

QString card_text(QFrame *card)
{
    return card->findChild<QLabel *>(QStringLiteral("value_label"))->text();
}

QString card_style(QFrame *card)
{
    return card->findChild<QLabel *>(QStringLiteral("value_label"))->styleSheet();
}

// The texts the chart shows (the hint, or the last value), as it holds them.
QList<CanvasTextItem *> chart_texts(const PlotCanvas *chart)
{
    QList<CanvasTextItem *> texts;
    for (CanvasItem *item : chart->items()) {
        if (auto *text = dynamic_cast<CanvasTextItem *>(item))
            texts << text;
    }
    return texts;
}

// The chart's one text; null (and the test fails) unless it shows exactly one.
CanvasTextItem *chart_text(const PlotCanvas *chart)
{
    const QList<CanvasTextItem *> texts = chart_texts(chart);
    return texts.size() == 1 ? texts.first() : nullptr;
}

// Weekdays from `from` to `to` with closes start, start + step, ...
void weekday_history(test::FakeMarketClient &market, const QString &symbol, const QDate &from,
                     const QDate &to, double start, double step, const QString &currency = {})
{
    QVector<QDate> dates;
    QVector<double> closes;
    double close = start;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        if (d.dayOfWeek() > 5)
            continue;
        dates << d;
        closes << close;
        close += step;
    }
    market.set_history(symbol, dates, closes, currency);
}

} // namespace

class TestDashboardWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardPortfolio> portfolio;
    std::shared_ptr<test::FakeMarketClient> market;
    std::unique_ptr<DashboardWidget> dashboard;

    void make_dashboard()
    {
        dashboard = std::make_unique<DashboardWidget>(
            &portfolio->manager, market,
            std::make_shared<FixedClock>(QDateTime(TODAY, QTime(10, 0))));
    }

private Q_SLOTS:
    void init()
    {
        portfolio = std::make_unique<DashboardPortfolio>();
        market = std::make_shared<test::FakeMarketClient>();
        make_dashboard();
    }

    void cleanup()
    {
        dashboard.reset();
        portfolio.reset();
    }

    void construction_texts_and_accents()
    {
        const QList<QFrame *> cards{dashboard->card_value, dashboard->card_invested,
                                    dashboard->card_gain, dashboard->card_dividends,
                                    dashboard->card_holdings};
        // Computed from the portfolio at once, before any price.
        const QStringList texts{"£0.00", "£0.00", "No holdings", "£0.00", "0"};
        const QStringList accents{"#4ade80", "#5470c6", "#fac858", "#91cc75", "#ee6666"};
        const QStringList titles{"Current Value", "Total Invested", "Total Gain", "Dividends",
                                 "Holdings"};
        for (int i = 0; i < cards.size(); ++i) {
            QCOMPARE(card_text(cards[i]), texts[i]);
            QVERIFY(cards[i]->styleSheet().contains("border-left: 4px solid " + accents[i]));
            QCOMPARE(cards[i]->findChildren<QLabel *>().first()->text(), titles[i]);
        }
        QCOMPARE(dashboard->btn_refresh->text(), QStringLiteral("↻ Refresh"));
        QVERIFY(dashboard->current_prices().isEmpty());
        QVERIFY(dashboard->price_history().isEmpty());
        QVERIFY(dashboard->mini_chart->minimumHeight() >= 250);
    }

    // Every text uses the portfolio's symbol from the start, without any download.
    void empty_portfolio_before_and_after_a_currency_change()
    {
        const QString gain_style = card_style(dashboard->card_gain);
        portfolio->manager.currency = QStringLiteral("EUR");
        make_dashboard();
        QCOMPARE(card_text(dashboard->card_value), QStringLiteral("€0.00"));
        QCOMPARE(card_text(dashboard->card_invested), QStringLiteral("€0.00"));
        QCOMPARE(card_text(dashboard->card_gain), QStringLiteral("No holdings"));
        QCOMPARE(card_style(dashboard->card_gain), gain_style);
        QCOMPARE(card_text(dashboard->card_dividends), QStringLiteral("€0.00"));
        QCOMPARE(card_text(dashboard->card_holdings), QStringLiteral("0"));
        QCOMPARE(dashboard->top_holdings_list->text(),
                 QStringLiteral("No holdings yet. Add some from the Portfolio tab!"));
        QCOMPARE(dashboard->recent_activity_list->text(), QStringLiteral("No transactions yet."));
        QVERIFY(dashboard->mini_chart->lines().isEmpty());
        QVERIFY(chart_texts(dashboard->mini_chart).isEmpty());
    }

    // Without holdings the cards, chart and lists give way to what to do first; each
    // button asks for its action once, and the first holding brings the figures back.
    void empty_portfolio_says_how_to_begin()
    {
        dashboard->resize(1120, 720);
        dashboard->show();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.get()));
        QVERIFY(dashboard->empty_state->isVisible());
        for (QFrame *card : {dashboard->card_value, dashboard->card_holdings})
            QVERIFY(!card->isVisible());
        QVERIFY(!dashboard->mini_chart->isVisible());
        QVERIFY(!dashboard->top_holdings_list->isVisible());
        QCOMPARE(dashboard->btn_first_holding->text(), QStringLiteral("Add your first holding"));
        QCOMPARE(dashboard->btn_first_import->text(), QStringLiteral("Import a CSV"));
        QVERIFY(dashboard->btn_first_holding->isVisible() && dashboard->btn_first_import->isVisible());
        QVERIFY(dashboard->empty_state->text_label()->text().contains("No holdings yet"));

        QSignalSpy add(dashboard.get(), &DashboardWidget::add_holding_requested);
        QSignalSpy import(dashboard.get(), &DashboardWidget::import_requested);
        dashboard->btn_first_holding->click();
        QCOMPARE(add.count(), 1);
        QCOMPARE(import.count(), 0);
        dashboard->btn_first_import->click();
        QCOMPARE(import.count(), 1);
        QCOMPARE(add.count(), 1);

        DashboardPortfolio::buy(portfolio->add("AAA"), "2024-05-01", 100.0, 0.0, 2.0);
        dashboard->document->mark_store_changed();
        QVERIFY(!dashboard->empty_state->isVisible());
        QVERIFY(dashboard->card_holdings->isVisible() && dashboard->mini_chart->isVisible());
        QCOMPARE(card_text(dashboard->card_holdings), QStringLiteral("1"));
    }

    // A card's text and, when the figure has one, its colour; a text without a colour
    // keeps the colour shown, and a card without a value label is left as it is.
    void update_card()
    {
        delete dashboard->card_realised->findChild<QLabel *>(QStringLiteral("value_label"));
        PortfolioHolding &h = portfolio->add("AAA");
        DashboardPortfolio::buy(h, "2024-05-01", 1000.0, 0.0, 1000.0);
        dashboard->document->set_prices({{"AAA", 1.001}});
        QCOMPARE(card_text(dashboard->card_gain), QStringLiteral("£+1.00 (+0.1%)"));
        QCOMPARE(card_style(dashboard->card_gain),
                 QStringLiteral("color: #4ade80; font-size: 18px; font-weight: bold; border: none;"));
        dashboard->document->set_prices({{"AAA", 0.999}});
        QCOMPARE(card_text(dashboard->card_gain), QStringLiteral("£-1.00 (-0.1%)"));
        QCOMPARE(card_style(dashboard->card_gain),
                 QStringLiteral("color: #f87171; font-size: 18px; font-weight: bold; border: none;"));

        const QString id = h.id;
        QVERIFY(portfolio->manager.holdings.remove(id));
        dashboard->document->mark_store_changed();
        QCOMPARE(card_text(dashboard->card_gain), QStringLiteral("No holdings"));
        QVERIFY(card_style(dashboard->card_gain).contains("#f87171"));  // colour kept

        const QList<QLabel *> left = dashboard->card_realised->findChildren<QLabel *>();
        QCOMPARE(left.size(), 1);  // the title alone: no value label made up
        QCOMPARE(left.first()->text(), QStringLiteral("Realised Gain"));
        QCOMPARE(card_text(dashboard->card_unrealised), QStringLiteral("£0.00"));
    }

    // Names in the lists are cut by the width the window leaves them, not by a count of
    // characters: whole on a wide window, cut with "…" (the whole name in the list's tip)
    // on a narrow one, and whole again when it widens.
    void list_names_fit_the_measured_width()
    {
        const QString name = QStringLiteral("Vanguard FTSE All-World UCITS ETF");
        DashboardPortfolio::buy(portfolio->add("VWRP.L", name), "2024-05-01", 100.0, 0.0, 2.0);
        dashboard->document->set_prices({{"VWRP.L", 60.0}});
        const auto name_cell = [this](const QLabel *list, int column) {
            static const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"));
            auto match = cell.globalMatch(list->text());
            QString text;
            for (int i = 0; i <= column && match.hasNext(); ++i)
                text = match.next().captured(1);
            QTextDocument doc;
            doc.setHtml(text);
            return doc.toPlainText();
        };
        dashboard->resize(1900, 900);
        dashboard->show();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.get()));
        QCOMPARE(name_cell(dashboard->top_holdings_list, 0), name);
        QCOMPARE(name_cell(dashboard->recent_activity_list, 1), name);
        QVERIFY(dashboard->top_holdings_list->toolTip().isEmpty());

        dashboard->resize(700, 900);
        QTRY_VERIFY(name_cell(dashboard->top_holdings_list, 0) != name);
        for (const auto &[list, column] :
             {std::pair{dashboard->top_holdings_list, 0}, std::pair{dashboard->recent_activity_list, 1}}) {
            const QString shown = name_cell(list, column);
            QVERIFY2(shown.endsWith(QStringLiteral("…")) && shown.size() > 4, qPrintable(shown));
            QVERIFY(name.startsWith(shown.chopped(1)));
            QVERIFY(QFontMetrics(list->font()).horizontalAdvance(shown) < list->contentsRect().width());
            QCOMPARE(list->toolTip(), name);
        }

        dashboard->resize(1900, 900);
        QTRY_COMPARE(name_cell(dashboard->top_holdings_list, 0), name);
        QVERIFY(dashboard->recent_activity_list->toolTip().isEmpty());
    }

    // Names the store held before the dashboard was built are fitted when it is first
    // shown: on a narrow first window they are cut in the first frame.
    void list_names_fit_when_first_shown_narrow()
    {
        const QString name = QStringLiteral("Vanguard FTSE All-World UCITS ETF");
        DashboardPortfolio::buy(portfolio->add("VWRP.L", name), "2024-05-01", 100.0, 0.0, 2.0);
        make_dashboard();
        dashboard->document->set_prices({{"VWRP.L", 60.0}});
        dashboard->resize(700, 900);
        dashboard->show();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.get()));
        for (const QLabel *list : {dashboard->top_holdings_list, dashboard->recent_activity_list}) {
            QVERIFY2(list->text().contains(QStringLiteral("…")), qPrintable(list->text()));
            QVERIFY2(!list->text().contains(name), qPrintable(list->text()));
            QCOMPARE(list->toolTip(), name);
        }
    }

    void set_current_prices_replaces_and_refreshes()
    {
        DashboardPortfolio::buy(portfolio->add("AAA"), "2024-05-01", 100.0, 0.0, 2.0);
        dashboard->document->set_prices({{"OLD", 1.0}});
        dashboard->document->set_prices({{"AAA", 60.0}});
        QCOMPARE(dashboard->current_prices(), (QMap<QString, double>{{"AAA", 60.0}}));
        QCOMPARE(card_text(dashboard->card_value), QStringLiteral("£120.00"));
        QCOMPARE(card_text(dashboard->card_gain), QStringLiteral("£+20.00 (+20.0%)"));
        QVERIFY(card_style(dashboard->card_gain).contains("#4ade80"));
        // no download yet: the chart asks for one
        QVERIFY(dashboard->mini_chart->lines().isEmpty());
        QVERIFY(chart_text(dashboard->mini_chart));
        QCOMPARE(chart_text(dashboard->mini_chart)->plain_text(),
                 QStringLiteral("Click 'Refresh Dashboard' to load chart"));
    }

    // The shared portfolio's refresh: one request for every ticker over the last month;
    // the closes become the history, the last close of each the current price, and
    // everything is recomputed.
    void refresh_downloads_the_month_and_redraws()
    {
        PortfolioHolding &a = portfolio->add("AAA", "Alpha");
        DashboardPortfolio::buy(a, "2024-03-01", 1000.0, 10.0, 10.0);
        PortfolioHolding &b = portfolio->add("XYZ.L", "London");
        DashboardPortfolio::buy(b, "2024-05-06", 500.0, 0.0, 50.0);
        DashboardPortfolio::buy(portfolio->add("AAA", "Alpha again"), "2024-05-08", 100.0, 0.0, 1.0);
        portfolio->add("NONE", "Never quoted");
        weekday_history(*market, "AAA", QDate(2024, 3, 1), TODAY, 100.0, 1.0);
        weekday_history(*market, "XYZ.L", QDate(2024, 3, 1), TODAY, 1000.0, 0.5);  // pence
        dashboard->document->set_prices({{"NONE", 3.0}});  // kept: the download has no NONE

        dashboard->btn_refresh->click();

        QCOMPARE(market->calls().size(), 1);
        const auto call = market->calls().first();
        QCOMPARE(QSet<QString>(call.symbols.cbegin(), call.symbols.cend()),
                 (QSet<QString>{"AAA", "XYZ.L", "NONE"}));
        QCOMPARE(call.symbols.size(), 3);
        QCOMPARE(call.window.period, QStringLiteral("1mo"));

        const ClosesByTicker history = dashboard->price_history();
        QCOMPARE(history.size(), 2);
        const DatedSeries &aaa = history["AAA"];
        QCOMPARE(aaa.dates.last(), TODAY);
        const DatedSeries &xyz = history["XYZ.L"];
        QCOMPARE(xyz.closes.last(), dashboard->current_prices().value("XYZ.L"));
        QVERIFY(xyz.closes.last() < 11.0);  // in pounds
        QCOMPARE(dashboard->current_prices().value("NONE"), 3.0);

        const double aaa_price = dashboard->current_prices().value("AAA");
        const double xyz_price = dashboard->current_prices().value("XYZ.L");
        // The refresh gave the purchases of the month their units at their day's close.
        const PortfolioManager &m = portfolio->manager;
        QCOMPARE(m.holdings.at(1).total_units(), 500.0 / xyz.closes.at(xyz.dates.indexOf(QDate(2024, 5, 6))));
        const double value = (m.holdings.at(0).total_units() + m.holdings.at(2).total_units()) * aaa_price
                             + m.holdings.at(1).total_units() * xyz_price;
        QCOMPARE(card_text(dashboard->card_value), portfolio->manager.format_currency(value));
        QCOMPARE(card_text(dashboard->card_holdings), QStringLiteral("4"));
        QCOMPARE(dashboard->btn_refresh->text(), QStringLiteral("Refresh Dashboard"));
        QVERIFY(dashboard->btn_refresh->isEnabled());

        // The chart: one value per bar of the five weeks, the last one written beside it.
        const QList<CanvasLine *> lines = dashboard->mini_chart->lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first()->dataCount(), aaa.dates.size());
        QCOMPARE(lines.first()->pen().color(), QColor("#4ade80"));
        QCOMPARE(lines.first()->pen().widthF(), 2.0);
        const double last = (lines.first()->data()->end() - 1)->value;
        QCOMPARE(last, value);
        // plotted against the dates (00:00 UTC of each), not the sample numbers
        const auto utc = [](const QDate &d) {
            return double(QDateTime(d, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
        };
        QCOMPARE((lines.first()->data()->end() - 1)->key, utc(TODAY));
        QCOMPARE(lines.first()->data()->begin()->key, utc(aaa.dates.first()));
        QVERIFY(lines.first()->fill_level());
        CanvasTextItem *end_label = chart_text(dashboard->mini_chart);
        QVERIFY(end_label);
        QCOMPARE(end_label->plain_text(), portfolio->manager.format_currency(value, 0));
        // the end label sits above and left of the last point, off the line
        QCOMPARE(end_label->anchor(), QPointF(1.0, 1.0));
        // the fill reaches the bottom of the plot, no gap under it
        QCOMPARE(dashboard->mini_chart->yAxis->range().lower, *lines.first()->fill_level());
        QVERIFY(!dashboard->mini_chart->is_zoomed());  // that is the chart's own view
        // the value axis in money
        dashboard->mini_chart->replot();
        const QVector<QString> ticks = dashboard->mini_chart->yAxis->tickVectorLabels();
        QVERIFY(!ticks.isEmpty());
        for (const QString &tick : ticks)
            QVERIFY2(tick.startsWith(QStringLiteral("£")), qPrintable(tick));
        // the date axis: labelled with dates of the month shown
        QVERIFY(dashboard->mini_chart->xAxis->tickLabels());
        const QVector<QString> date_ticks = dashboard->mini_chart->xAxis->tickVectorLabels();
        QVERIFY(!date_ticks.isEmpty());
        for (const QString &tick : date_ticks) {
            const QDate date = QDate::fromString(tick, Qt::ISODate);
            QVERIFY2(date >= aaa.dates.first().addDays(-7) && date <= TODAY.addDays(7), qPrintable(tick));
        }
        QCOMPARE(end_label->pos(), QPointF(utc(TODAY), last));
        // The newest close in use, in the neutral colour.
        QCOMPARE(dashboard->lbl_prices_as_of->text(), QStringLiteral("Prices as of ") + TODAY.toString(Qt::ISODate));
        QVERIFY(dashboard->lbl_prices_as_of->styleSheet().contains("#a0a0a3"));
    }

    void failed_download_keeps_what_was_shown()
    {
        DashboardPortfolio::buy(portfolio->add("AAA"), "2024-05-01", 100.0, 0.0, 2.0);
        dashboard->document->set_prices({{"AAA", 60.0}}, PriceFreshness{QDate(2024, 5, 7), false});
        market->fail_with(QStringLiteral("AAA: connection refused"));
        dashboard->btn_refresh->setText(QStringLiteral("↻ Refresh"));
        portfolio->add("BBB");  // counted although no price comes

        test::StdoutCapture out;
        dashboard->btn_refresh->click();
        QCOMPARE(out.text(), QStringLiteral("Dashboard refresh error: AAA: connection refused\n"));
        QCOMPARE(card_text(dashboard->card_holdings), QStringLiteral("2"));
        QCOMPARE(card_text(dashboard->card_value), QStringLiteral("£120.00"));
        // What stays on show is marked as older prices.
        QCOMPARE(dashboard->lbl_prices_as_of->text(), QStringLiteral("Prices as of 2024-05-07"));
        QVERIFY(dashboard->lbl_prices_as_of->styleSheet().contains("#fac858"));
        QCOMPARE(dashboard->btn_refresh->text(), QStringLiteral("Refresh Dashboard"));
        QVERIFY(dashboard->btn_refresh->isEnabled());
    }

    // An empty answer changes no price and no history; the figures are recomputed.
    void empty_download_changes_no_price()
    {
        DashboardPortfolio::buy(portfolio->add("AAA"), "2024-05-01", 100.0, 0.0, 2.0);
        weekday_history(*market, "AAA", QDate(2024, 5, 1), TODAY, 50.0, 0.0);
        dashboard->btn_refresh->click();
        QCOMPARE(dashboard->current_prices().value("AAA"), 50.0);
        QVERIFY(!dashboard->price_history().isEmpty());

        portfolio->add("CCC");
        market->set_history("AAA", {}, {});
        dashboard->btn_refresh->click();
        QCOMPARE(dashboard->current_prices(), (QMap<QString, double>{{"AAA", 50.0}}));
        QCOMPARE(dashboard->price_history().size(), 1);
        QCOMPARE(card_text(dashboard->card_holdings), QStringLiteral("2"));
        QCOMPARE(dashboard->mini_chart->lines().size(), 1);
    }

    // Before any price the figures that need none are there at once; those that need
    // one read "—", whatever the network does.
    void figures_without_prices_come_at_once()
    {
        PortfolioHolding &a = portfolio->add("AAA");
        DashboardPortfolio::buy(a, "2024-05-01", 100.0, 5.0, 2.0);
        DashboardPortfolio::buy(portfolio->add("BBB"), "2024-05-02", 50.0, 0.0, 1.0);
        a.dividends.push_back(Dividend{new_uuid_text(), "2024-05-03", 7.5, {}});
        market->fail_offline(QStringLiteral("AAA: network error: Could not resolve host"));
        make_dashboard();
        QCOMPARE(card_text(dashboard->card_holdings), QStringLiteral("2"));
        QCOMPARE(card_text(dashboard->card_invested), QStringLiteral("£150.00"));
        QCOMPARE(card_text(dashboard->card_dividends), QStringLiteral("£7.50"));
        QCOMPARE(card_text(dashboard->card_value), QStringLiteral("—"));
        QCOMPARE(card_text(dashboard->card_gain), QStringLiteral("—"));
        QVERIFY(dashboard->recent_activity_list->text().contains("2024-05-02"));

        // A holding added elsewhere shows as soon as the store says it changed.
        DashboardPortfolio::buy(portfolio->add("CCC"), "2024-05-04", 20.0, 0.0, 1.0);
        dashboard->document->mark_store_changed();
        QCOMPARE(card_text(dashboard->card_holdings), QStringLiteral("3"));
        QCOMPARE(card_text(dashboard->card_invested), QStringLiteral("£170.00"));
        test::StdoutCapture out;
        dashboard->btn_refresh->click();
        QCOMPARE(card_text(dashboard->card_holdings), QStringLiteral("3"));
        QCOMPARE(card_text(dashboard->card_value), QStringLiteral("—"));
    }

    void button_reads_refreshing_during_the_download()
    {
        DashboardPortfolio::buy(portfolio->add("AAA"), "2024-05-01", 100.0, 0.0, 2.0);
        weekday_history(*market, "AAA", QDate(2024, 5, 1), TODAY, 50.0, 0.0);
        dashboard->show();
        market->close_gate();
        QString text_during;
        bool enabled_during = true;
        int width_during = -1;
        const int width_before = dashboard->btn_refresh->width();
        // Runs inside the download's wait, once the request has reached the client.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (market->calls().isEmpty())
                return;
            poll.stop();
            text_during = dashboard->btn_refresh->text();
            width_during = dashboard->btn_refresh->width();
            enabled_during = dashboard->btn_refresh->isEnabled();
            // a second request while one runs is not started: the button is held, and a
            // visit of the tab meanwhile asks nothing either
            dashboard->btn_refresh->click();
            dashboard->refresh_if_stale();
            market->release();
        });
        poll.start(5);
        dashboard->btn_refresh->click();
        QCOMPARE(text_during, QStringLiteral("Refreshing..."));
        QVERIFY(!enabled_during);
        QCOMPARE(market->calls().size(), 1);
        QCOMPARE(dashboard->btn_refresh->text(), QStringLiteral("Refresh Dashboard"));
        // The button keeps its width whatever it reads: the layout does not jump.
        QCoreApplication::processEvents();
        QCOMPARE(width_during, width_before);
        QCOMPARE(dashboard->btn_refresh->width(), width_before);
        QFontMetrics metrics(dashboard->btn_refresh->font());
        QVERIFY(width_before > metrics.horizontalAdvance(QStringLiteral("Refresh Dashboard")));
    }
};

QTEST_MAIN(TestDashboardWidget)
#include "test_dashboard_widget.moc"
