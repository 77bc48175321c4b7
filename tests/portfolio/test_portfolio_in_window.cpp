// The Portfolio tab inside the main window: the analytics dialogs the window hands
// it, and closing the window while a Portfolio download is under way, which ends the
// event loop at once (the download's result dropped, nothing written). The closing
// runs under the application's own event loop, as the program runs.

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "analytics/allocation_chart_dialog.h"
#include "analytics/benchmark_comparison_dialog.h"
#include "analytics/capital_gains_dialog.h"
#include "analytics/performance_chart_dialog.h"
#include "analytics/sector_breakdown_dialog.h"
#include "app/main_window.h"
#include "dialog_driver.h"
#include "fake_market_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;

class TestPortfolioInWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void the_analytics_buttons_open_their_dialogs()
    {
        test::TempHome home;
        home.write(".quillmere/portfolio.json",
                   "{\"holdings\": [{\"id\": \"ab12cd34\", \"ticker\": \"VUSA.L\", \"name\": \"ETF\","
                   " \"transactions\": [{\"id\": \"t1\", \"date\": \"2024-04-08\", \"amount\": 100.0,"
                   " \"fees\": 0.0}]}]}");
        auto prompts = std::make_shared<test::FakePrompts>();
        prompts->allow_messages(true);  // the dialogs find no prices in the empty fake
        auto market = std::make_shared<test::FakeMarketClient>();
        MainWindow w(test::window_context(home, prompts, QDate(2024, 4, 10), market));
        PortfolioWidget &tab = *w.portfolio_tab();

        int performance_holdings = -1;
        {
            const auto watch = test::when_shown<PerformanceChartDialog>([&](PerformanceChartDialog &d) {
                performance_holdings = d.holdings().size();
                d.reject();
            });
            tab.btn_chart->click();
            QVERIFY(watch->ran);
        }
        QCOMPARE(performance_holdings, 1);
        {
            const auto watch = test::when_shown<BenchmarkComparisonDialog>(
                [](BenchmarkComparisonDialog &d) { d.reject(); });
            tab.btn_benchmark->click();
            QVERIFY(watch->ran);
        }
        {
            const auto watch = test::when_shown<AllocationChartDialog>([](AllocationChartDialog &d) { d.reject(); });
            tab.btn_allocation->click();
            QVERIFY(watch->ran);
        }
        {
            const auto watch = test::when_shown<SectorBreakdownDialog>([](SectorBreakdownDialog &d) { d.reject(); });
            tab.btn_sectors->click();
            QVERIFY(watch->ran);
        }
        {
            const int calls = market->calls().size();
            const auto watch = test::when_shown<CapitalGainsDialog>([](CapitalGainsDialog &d) { d.reject(); });
            tab.btn_capital_gains->click();
            QVERIFY(watch->ran);
            QCOMPARE(market->calls().size(), calls);  // opening it never downloads
        }
        for (const auto &record : prompts->records())
            QVERIFY2(!record.text.contains("opens here"), qPrintable(record.text));
    }

    void closing_during_a_refresh_ends_at_once()
    {
        test::TempHome home;
        const QByteArray portfolio = R"({"version": "1.0", "currency": "GBP", "holdings": [{"id": "ab12cd34",
            "ticker": "VUSA.L", "name": "S&P 500 ETF", "broker": "B", "account_type": "ISA",
            "transactions": [{"id": "11112222", "date": "2024-04-08", "amount": 100.0, "fees": 0.0}],
            "dividends": []}]})";
        const QString file = home.write(".quillmere/portfolio.json", portfolio);
        auto prompts = std::make_shared<test::FakePrompts>();
        auto market = std::make_shared<test::FakeMarketClient>();
        market->set_history("VUSA.L", {QDate(2024, 4, 8)}, {7500}, "GBp");
        market->close_gate();

        MainWindow w(test::window_context(home, prompts, QDate(2024, 4, 10), market));
        w.show();
        bool refresh_returned = false;
        bool closed = false;
        QTimer::singleShot(0, &w, [&] {
            w.tab_widget->setCurrentIndex(2);  // refreshes, held at the gate
            refresh_returned = true;
        });
        QTimer::singleShot(0, &w, [&] {
            QVERIFY(market->wait_until_blocked());
            closed = w.close();
        });
        QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });  // never hang
        const int rc = QApplication::exec();

        // The loop ended while the download was still held at the gate.
        QCOMPARE(rc, 0);
        QVERIFY(closed);
        QVERIFY(refresh_returned);
        QCOMPARE(market->calls().size(), 1);
        QVERIFY(w.portfolio_tab()->current_prices().isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), portfolio);
        QVERIFY(prompts->records().isEmpty());
        market->release();
    }
};

QTEST_MAIN(TestPortfolioInWindow)
#include "test_portfolio_in_window.moc"
