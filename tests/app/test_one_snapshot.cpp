// One price snapshot for the whole window: kelvora-portfolio, the Dashboard and the
// Portfolio tab, run on one loopback fake service, show one current value and one
// "Prices as of" date; switching tabs while the snapshot is fresh asks the service
// for nothing.

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include "app/main_window.h"
#include "chart/plot_canvas.h"
#include "core/clock.h"
#include "dashboard/dashboard_widget.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "portfolio/prices/shared_portfolio.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/tool_run.h"
#include "support/window_context.h"

using namespace kelvora;

namespace {

const QDate TODAY(2024, 6, 14);  // a Friday

// A pound portfolio: a dollar share (through USDGBP=X), a pence share, and a top-up
// in the month without units (the refresh fills it from that day's close).
const QByteArray PORTFOLIO = R"({"version": "1.0", "currency": "GBP", "holdings": [
 {"id": "a0000001", "ticker": "AAPL", "name": "Apple", "broker": "B", "account_type": "ISA",
  "transactions": [{"id": "t0000001", "date": "2024-03-01", "amount": 1000.0, "fees": 5.0,
                    "units": 6.0, "price_at_purchase": 165.8},
                   {"id": "t0000002", "date": "2024-06-05", "amount": 300.0, "fees": 0.0,
                    "units": 0.0, "price_at_purchase": 0.0}], "dividends": []},
 {"id": "a0000002", "ticker": "VOD.L", "name": "Vodafone", "broker": "B", "account_type": "GIA",
  "transactions": [{"id": "t0000003", "date": "2024-01-10", "amount": 500.0, "fees": 0.0,
                    "units": 700.0, "price_at_purchase": 0.714}], "dividends": []}]})";

QString card_text(QFrame *card)
{
    return card->findChild<QLabel *>(QStringLiteral("value_label"))->text();
}

} // namespace

class TestOneSnapshot : public QObject
{
    Q_OBJECT

    FakeMarketServer fake;

private Q_SLOTS:
    void initTestCase()
    {
        fake.set_today(TODAY);
        QVERIFY(fake.start());
    }

    void every_view_shows_one_value_and_date_and_a_visit_asks_for_nothing()
    {
        test::TempHome home;
        // The tool on a copy of the file (it saves the units it fills in, as the tab does).
        const QString copy = home.write(QStringLiteral("tool/portfolio.json"), PORTFOLIO);
        home.write(QStringLiteral(".quillmere/portfolio.json"), PORTFOLIO);

        const test::ToolRun run = test::run_tool(QStringLiteral(KELVORA_PORTFOLIO_TOOL),
                                                 {copy, QStringLiteral("--value")}, fake.base_url());
        QCOMPARE(run.status, 0);
        const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Current Value: £")), qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1), QStringLiteral("Prices as of ") + TODAY.toString(Qt::ISODate));
        const QString value = lines.at(0).mid(QStringLiteral("Current Value: ").size());

        auto prompts = std::make_shared<test::FakePrompts>();
        auto market = std::make_shared<YahooClient>(YahooClientOptions::with_base(fake.base_url()));
        AppContext ctx = test::window_context(home, prompts, TODAY, market);
        auto clock = std::static_pointer_cast<FixedClock>(ctx.clock);
        MainWindow w(ctx);
        fake.clear_requests();

        // The Portfolio tab refreshes the shared portfolio once.
        w.tab_widget->setCurrentIndex(2);
        const int after_refresh = fake.request_count(FakeEndpoint::Chart);
        QVERIFY(after_refresh > 0);
        QCOMPARE(w.portfolio_tab()->lbl_current_value->text(), lines.at(0));
        QCOMPARE(w.portfolio_tab()->lbl_prices_as_of->text(), lines.at(1));

        // The Dashboard shows the same snapshot without a download of its own.
        w.tab_widget->setCurrentIndex(0);
        QCOMPARE(card_text(w.dashboard_widget->card_value), value);
        QCOMPARE(w.dashboard_widget->lbl_prices_as_of->text(), lines.at(1));
        // Its chart ends on the same value: each close at its own day's rate.
        const double total = portfolio_totals(*w.portfolio_manager, w.shared_portfolio->current_prices()).value;
        QCOMPARE(w.portfolio_manager->format_currency(total), value);
        QStringList chart_texts;
        for (CanvasItem *item : w.dashboard_widget->mini_chart->items()) {
            if (const auto *text = dynamic_cast<const CanvasTextItem *>(item))
                chart_texts << text->plain_text();
        }
        QCOMPARE(chart_texts, QStringList{w.portfolio_manager->format_currency(total, 0)});

        // Switching tabs while the snapshot is fresh asks for nothing.
        for (int i = 0; i < 3; ++i) {
            w.tab_widget->setCurrentIndex(1);
            w.tab_widget->setCurrentIndex(2);
            w.tab_widget->setCurrentIndex(0);
        }
        QCOMPARE(fake.request_count(FakeEndpoint::Chart), after_refresh);

        // 15 minutes on, the snapshot is still fresh; a minute later a visit refreshes.
        clock->set(QDateTime(TODAY, QTime(10, 15)));
        w.tab_widget->setCurrentIndex(2);
        QCOMPARE(fake.request_count(FakeEndpoint::Chart), after_refresh);
        clock->set(QDateTime(TODAY, QTime(10, 16)));
        w.tab_widget->setCurrentIndex(0);
        QVERIFY(fake.request_count(FakeEndpoint::Chart) > after_refresh);
        QCOMPARE(card_text(w.dashboard_widget->card_value), value);
        QCOMPARE(prompts->pending(), 0);
        QVERIFY(prompts->records().isEmpty());
    }
};

QTEST_MAIN(TestOneSnapshot)
#include "test_one_snapshot.moc"
