#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSplashScreen>
#include <QTabWidget>
#include <QTest>
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include "app/application.h"
#include "core/clock.h"
#include "app/main_window.h"
#include "chart/modern_chart.h"
#include "dashboard/dashboard_widget.h"
#include "portfolio/portfolio_manager.h"
#include "portfolio/portfolio_widget.h"
#include "marketdata/fetch_workers.h"
#include "support/blocking_client.h"
#include "support/fake_prompts.h"
#include "support/window_context.h"
#include "support/temp_home.h"

using namespace kelvora;

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::shared_ptr<test::BlockingClient> market;

    AppContext context(const QDate &today = QDate(2024, 2, 29))
    {
        market = std::make_shared<test::BlockingClient>();
        return test::window_context(*home, prompts, today, market);
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
    }

    void cleanup()
    {
        if (market)
            market->release();
    }

    // Starts a price worker that stays inside its download until released.
    static void start_blocked_fetch(MainWindow &w)
    {
        PriceSource src{w.context().market, w.context().paths.cache_dir, w.context().clock};
        auto *worker = new FetchThread(src, {"AAA"}, QDate(2020, 1, 1), QDate(2020, 6, 1),
                                       "relative");
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        w.fetch_thread = worker;
        worker->start();
        auto *client = static_cast<test::BlockingClient *>(w.context().market.get());
        QTRY_COMPARE(client->calls(), 1);
    }

    void opens_on_dashboard_with_three_tabs()
    {
        MainWindow w(context());
        QCOMPARE(w.windowTitle(), QStringLiteral("Kelvora"));
        QCOMPARE(w.tab_widget->count(), 3);
        QCOMPARE(w.tab_widget->tabText(0), QStringLiteral("Dashboard"));
        QCOMPARE(w.tab_widget->tabText(1), QStringLiteral("Compare"));
        QCOMPARE(w.tab_widget->tabText(2), QStringLiteral("Portfolio"));
        QCOMPARE(w.tab_widget->currentIndex(), 0);
        QCOMPARE(w.dashboard_widget->refresh_count, 0);
        QVERIFY(w.minimumSize() == QSize(1120, 720));
    }

    // The splash goes once the window is on screen, not before it appears.
    void splash_closes_when_the_window_is_shown()
    {
        MainWindow w(context());
        QPixmap picture(240, 240);
        picture.fill(Qt::darkGray);
        QSplashScreen splash(picture);
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));

        struct HideWatch : QObject
        {
            QWidget *window = nullptr;
            bool hidden = false;
            bool window_shown_then = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Hide && !hidden) {
                    hidden = true;
                    window_shown_then = window->isVisible();
                }
                return false;
            }
        } watch;
        watch.window = &w;
        splash.installEventFilter(&watch);

        show_main_window(splash, w);
        QVERIFY(watch.hidden);
        QVERIFY(watch.window_shown_then);
        QVERIFY(w.isVisible());
        QVERIFY(!splash.isVisible());
    }

    void left_panel_initial_state()
    {
        MainWindow w(context(QDate(2024, 2, 29)));
        QCOMPARE(w.start_date->date(), QDate(2014, 2, 28));
        QCOMPARE(w.end_date->date(), QDate(2024, 2, 29));
        QCOMPARE(w.start_date->displayFormat(), QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(w.search_box->placeholderText(), QStringLiteral("🔍 Filter instruments..."));
        QCOMPARE(w.search_box->objectName(), QStringLiteral("searchBox"));
        QVERIFY(w.tree->isHeaderHidden());
        QCOMPARE(w.tree->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(w.lbl_common->text(), QStringLiteral("Common start: —"));
        QCOMPARE(w.range_combo->count(), 12);
        QCOMPARE(w.range_combo->currentText(), QStringLiteral("Common start → Today (auto)"));
        QCOMPARE(w.range_combo->itemText(11), QStringLiteral("30Y"));
        QVERIFY(w.radio_relative->isChecked());
        QVERIFY(!w.radio_absolute->isChecked());
        QCOMPARE(w.benchmark_combo->count(), 9);
        QCOMPARE(w.benchmark_combo->currentText(), QStringLiteral("(None)"));
        QCOMPARE(w.benchmark_combo->itemText(8), QStringLiteral("Bitcoin (BTC-USD)"));
        QCOMPARE(w.btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));
        QCOMPARE(w.btn_clear->text(), QStringLiteral("Clear (Ctrl+L)"));
    }

    void escape_cancels_then_clears_filter_then_drops_focus_data()
    {
        QTest::addColumn<bool>("download_ends_first");
        QTest::newRow("download ended before the second press") << true;
        QTest::newRow("cancelled download still under way") << false;
    }

    void escape_cancels_then_clears_filter_then_drops_focus()
    {
        QFETCH(bool, download_ends_first);
        MainWindow w(context());
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.tab_widget->setCurrentIndex(1);

        start_blocked_fetch(w);
        w.search_box->setText("gold");
        w._set_busy(true, "Fetching 1 ticker(s)...");
        w.btn_plot->setText("Fetching...");

        // the modal busy dialog has the keyboard: Escape there cancels the download
        QApplication::setActiveWindow(w._busy_dialog);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w._busy_dialog));
        QTest::keyClick(w._busy_dialog, Qt::Key_Escape);
        QVERIFY(w.fetch_thread->is_cancelled());
        QVERIFY(w.btn_plot->isEnabled());
        QCOMPARE(w.btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));
        QVERIFY(w.tree->isEnabled());
        QCOMPARE(w.search_box->text(), QStringLiteral("gold"));  // first press only cancels

        if (download_ends_first) {
            market->release();
            QTRY_VERIFY(!w.fetch_thread || !w.fetch_thread->isRunning());
        } else {
            QVERIFY(w.fetch_thread->isRunning());
        }
        QVERIFY(!w._busy_dialog->isVisible());

        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.search_box->setFocus();
        QTRY_VERIFY(w.search_box->hasFocus());
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(w.search_box->text(), QString());
        QVERIFY(w.search_box->hasFocus());

        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.search_box->hasFocus());
    }

    void busy_state_disables_exactly_the_compare_controls()
    {
        MainWindow w(context());
        w.show();
        const QList<QWidget *> controls = w._collect_ui_controls();
        QCOMPARE(controls,
                 (QList<QWidget *>{w.tree, w.range_combo, w.start_date, w.end_date,
                                   w.radio_relative, w.radio_absolute, w.btn_plot, w.btn_clear,
                                   w.search_box, w.benchmark_combo, w.dates_row_widget}));

        w._set_busy(true, "Finding common start date...");
        for (QWidget *c : controls)
            QVERIFY2(!c->isEnabled(), qPrintable(c->metaObject()->className()));
        QVERIFY(w._busy_dialog && w._busy_dialog->isVisible());
        QCOMPARE(w._busy_dialog->windowTitle(), QStringLiteral("Working…"));
        QCOMPARE(w._busy_dialog->labelText(), QStringLiteral("Finding common start date..."));
        QCOMPARE(w._busy_dialog->windowModality(), Qt::ApplicationModal);
        QVERIFY(w.chart->isEnabled());  // only the listed controls are disabled

        // leaving ends it whoever entered it; the dialog stays for the next use
        QProgressDialog *dialog = w._busy_dialog;
        w._set_busy(false);
        for (QWidget *c : controls)
            QVERIFY(c->isEnabled());
        QVERIFY(!dialog->isVisible());
        w._set_busy(true);
        QCOMPARE(w._busy_dialog, dialog);
        QCOMPARE(dialog->labelText(), QStringLiteral("Please wait..."));
        w._set_busy(false);
    }

    void tab_switches_with_an_empty_portfolio_do_nothing()
    {
        MainWindow w(context());
        w.portfolio_widget->_current_prices.insert("AAA", 1.0);
        w.tab_widget->setCurrentIndex(2);
        w.tab_widget->setCurrentIndex(1);
        w.tab_widget->setCurrentIndex(0);
        QCOMPARE(market->calls(), 0);  // the Portfolio tab asked for no prices
        QCOMPARE(w.dashboard_widget->refresh_count, 0);
        QVERIFY(w.dashboard_widget->current_prices.isEmpty());
    }

    void tab_switches_with_holdings_refresh_the_tabs()
    {
        home->write(".quillmere/portfolio.json",
                    R"({"version": "1.0", "currency": "GBP", "holdings": [{"id": "ab12cd34",
                    "ticker": "VUSA.L", "name": "S&P 500 ETF", "broker": "B", "account_type": "ISA",
                    "transactions": [], "dividends": []}]})");
        MainWindow w(context());
        QCOMPARE(w.portfolio_manager->holding_count(), 1);

        // The Portfolio tab refreshes its prices: one download, answered with nothing.
        market->release();
        prompts->expect(test::FakePrompts::Kind::Warning);
        w.tab_widget->setCurrentIndex(2);
        QCOMPARE(market->calls(), 1);
        QCOMPARE(prompts->last().title, QStringLiteral("No Data"));
        w.portfolio_widget->_current_prices.insert("VUSA.L", 75.5);
        w.tab_widget->setCurrentIndex(1);  // Compare: nothing
        QCOMPARE(market->calls(), 1);
        QCOMPARE(w.dashboard_widget->refresh_count, 0);
        w.tab_widget->setCurrentIndex(0);
        QCOMPARE(w.dashboard_widget->refresh_count, 1);
        QCOMPARE(w.dashboard_widget->current_prices.value("VUSA.L"), 75.5);

        // post_init schedules the dashboard's first download half a second later
        w.post_init();
        QCOMPARE(w.dashboard_widget->refresh_count, 1);
        QTRY_COMPARE_WITH_TIMEOUT(w.dashboard_widget->refresh_count, 2, 2000);
    }

    void post_init_starts_the_common_start_debounce()
    {
        MainWindow w(context());
        w.post_init();
        QVERIFY(w._debounce->isActive());
        QCOMPARE(w._debounce->interval(), 400);
        QVERIFY(w._debounce->isSingleShot());
    }

    void closing_during_a_download_does_not_wait()
    {
        auto w = std::make_unique<MainWindow>(context());
        w->show();
        start_blocked_fetch(*w);
        QPointer<FetchThread> worker = w->fetch_thread;
        QVERIFY(w->close());  // returns while the download is still blocked
        QVERIFY(worker && worker->isRunning());
        QVERIFY(worker->is_cancelled());
        QVERIFY(w->has_running_workers());
        w.reset();
        market->release();
        QTRY_VERIFY(!worker);  // it deletes itself once its run ends
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
