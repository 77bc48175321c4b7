// Closing the main window while a Portfolio download is under way ends the event
// loop at once; the download's result is dropped and nothing is written. Run under
// the application's own event loop, as the program runs, so in its own executable.

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/main_window.h"
#include "fake_market_client.h"
#include "portfolio/portfolio_manager.h"
#include "portfolio/portfolio_widget.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;

class TestPortfolioClosing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QVERIFY(w.portfolio_widget->_current_prices.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), portfolio);
        QVERIFY(prompts->records().isEmpty());
        market->release();
    }
};

QTEST_MAIN(TestPortfolioClosing)
#include "test_portfolio_closing.moc"
