#include <QComboBox>
#include <QPointer>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSet>
#include <QPushButton>
#include <QRadioButton>
#include <QSplashScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/application.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/console_status.h"
#include "app/main_window.h"
#include "core/theme.h"
#include "chart/modern_chart.h"
#include "chart/plot_canvas.h"
#include "core/empty_state.h"
#include "dashboard/dashboard_widget.h"
#include "portfolio/dialog_driver.h"
#include "portfolio/widgets/portfolio_dialogs.h"
#include "portfolio/model/kept_prices.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "portfolio/prices/shared_portfolio.h"
#include "marketdata/fetch_workers.h"
#include "support/blocking_client.h"
#include "support/fake_prompts.h"
#include "support/window_context.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

// Answers every download at once with nothing and counts them.
class CountingClient final : public MarketDataClient
{
public:
    std::atomic<int> calls{0};
    PriceTable downloadDaily(const QStringList &, const DateWindow &, bool) override
    {
        ++calls;
        return {};
    }
    std::optional<FundData> fundData(const QString &) override { return std::nullopt; }
};

const char *const ONE_HOLDING =
    R"({"version": "1.0", "currency": "GBP", "holdings": [{"id": "ab12cd34",
    "ticker": "VUSA.L", "name": "S&P 500 ETF", "broker": "B", "account_type": "ISA",
    "transactions": [], "dividends": []}]})";

} // namespace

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

    // Ticks the first instrument and presses Plot: the price worker stays inside its
    // download until released, under the busy dialog. The common-start search the tick
    // leads to waits longer than any case runs.
    static void start_blocked_fetch(MainWindow &w)
    {
        w.set_common_start_debounce(std::chrono::hours(1));
        w.post_init();
        w.tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
        w.range_combo->setCurrentText(QStringLiteral("1Y"));
        w.btn_plot->click();
        QVERIFY(w.fetch_thread);
        QCOMPARE(w.btn_plot->text(), QStringLiteral("Fetching…"));
        auto *client = static_cast<test::BlockingClient *>(w.context().market.get());
        QTRY_COMPARE(client->calls(), 1);
    }

    static QTimer *debounce(const MainWindow &w)
    {
        return w.findChild<QTimer *>(QStringLiteral("common_start_debounce"));
    }

    // The widgets of the window disabled by name (not only through a disabled parent).
    static QSet<QWidget *> disabled_widgets(const MainWindow &w)
    {
        QSet<QWidget *> out;
        for (QWidget *c : w.findChildren<QWidget *>()) {
            if (c->testAttribute(Qt::WA_ForceDisabled))
                out.insert(c);
        }
        return out;
    }

    // The window's console lines (from any thread) show in its status bar, the latest
    // as the text and the latest 100 in the tooltip; they still reach the sink the
    // window replaced, which is back once the window is gone.
    void console_lines_show_in_the_status_bar()
    {
        QStringList seen;
        const ConsoleSink before = set_console_sink([&seen](const QString &line) { seen << line; });
        {
            MainWindow w(context());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(!w.console_status->label());
            console_line(QStringLiteral("Error loading portfolio: first"));
            std::thread worker([] { console_line(QStringLiteral("from a worker <b>")); });
            worker.join();
            QTRY_VERIFY(w.console_status->label() && w.console_status->label()->text() == QStringLiteral("from a worker <b>"));
            QVERIFY(w.console_status->label()->isVisible());
            QCOMPARE(w.console_status->messages(),
                     (QStringList{"Error loading portfolio: first", "from a worker <b>"}));
            // shown as plain text: the line's own markup is not obeyed
            const QString tip = w.console_status->label()->toolTip();
            QVERIFY(!Qt::mightBeRichText(tip));
            QCOMPARE(tip, QStringLiteral("Messages:\nError loading portfolio: first\nfrom a worker <b>"));
            QCOMPARE(seen, w.console_status->messages());

            for (int i = 0; i < 105; ++i)
                console_line(QStringLiteral("line %1").arg(i));
            QTRY_COMPARE(w.console_status->label()->text(), QStringLiteral("line 104"));
            QCOMPARE(w.console_status->messages().size(), 100);
            QCOMPARE(w.console_status->messages().first(), QStringLiteral("line 5"));
            QVERIFY(!w.console_status->label()->toolTip().contains("first"));
        }
        console_line(QStringLiteral("after the window"));
        QCOMPARE(seen.last(), QStringLiteral("after the window"));
        QCOMPARE(seen.size(), 108);
        set_console_sink(before);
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
        QCOMPARE(market->calls(), 0);
        QCOMPARE(w.dashboard_widget->btn_refresh->text(), QStringLiteral("↻ Refresh"));
        QVERIFY(w.minimumSize() == QSize(900, 600));
    }

    void first_size_fits_the_screen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("first");
        QTest::newRow("full HD") << QSize(1920, 1040) << QSize(1120, 720);
        QTest::newRow("1024x640 screen") << QSize(1024, 610) << QSize(1024, 610);
        QTest::newRow("2x scale of full HD") << QSize(960, 510) << QSize(960, 600);
        QTest::newRow("screen unknown") << QSize() << QSize(1120, 720);
    }

    void first_size_fits_the_screen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, first);
        QCOMPARE(first_window_size(QSize(1120, 720), QSize(900, 600), available), first);
    }

    // At a small window every button of the Portfolio and Dashboard tabs is on screen.
    void every_button_shows_in_a_small_window_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024x640") << QSize(1024, 640);
        QTest::newRow("the minimum") << QSize(900, 600);
    }

    void every_button_shows_in_a_small_window()
    {
        QFETCH(QSize, size);
        MainWindow w(context());
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(w.width() <= size.width() && w.height() <= size.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(w.width()).arg(w.height())));
        for (int index : {2, 0}) {  // Portfolio (built when shown), then Dashboard
            w.tab_widget->setCurrentIndex(index);
            QWidget *tab = w.tab_widget->widget(index);
            QTest::qWait(20);
            for (QPushButton *b : tab->findChildren<QPushButton *>()) {
                if (!b->isVisibleTo(tab))
                    continue;
                const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
                QVERIFY2(w.rect().contains(r), qPrintable(b->text()));
            }
        }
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

        // the modal busy dialog has the keyboard: Escape there cancels the download
        QApplication::setActiveWindow(w.busy_dialog());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w.busy_dialog()));
        QTest::keyClick(w.busy_dialog(), Qt::Key_Escape);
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
        QVERIFY(!w.busy_dialog()->isVisible());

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

    // The busy state disables exactly the Compare controls and shows the busy dialog;
    // whoever leaves it ends it, and the dialog stays for the next use.
    void busy_state_disables_exactly_the_compare_controls()
    {
        MainWindow w(context());
        w.show();
        w.tab_widget->setCurrentIndex(1);
        const QList<QWidget *> controls{w.tree,           w.range_combo,    w.start_date,
                                        w.end_date,       w.radio_relative, w.radio_absolute,
                                        w.btn_plot,       w.btn_clear,      w.search_box,
                                        w.benchmark_combo, w.dates_row_widget};
        const QSet<QWidget *> idle = disabled_widgets(w);
        for (QWidget *c : controls)
            QVERIFY(!idle.contains(c));

        // the common-start search of a tick enters the busy state
        start_blocked_common_start(w);
        for (QWidget *c : controls)
            QVERIFY2(!c->isEnabled(), qPrintable(c->metaObject()->className()));
        QCOMPARE(disabled_widgets(w), idle + QSet<QWidget *>(controls.begin(), controls.end()));
        QVERIFY(w.busy_dialog() && w.busy_dialog()->isVisible());
        QCOMPARE(w.busy_dialog()->windowTitle(), QStringLiteral("Kelvora"));
        QCOMPARE(w.busy_dialog()->labelText(), QStringLiteral("Finding common start date..."));
        // Not modal (a modal dialog makes Qt refuse closing the main window): input is
        // held for the dialog instead.
        QCOMPARE(w.busy_dialog()->windowModality(), Qt::NonModal);
        QVERIFY(w.chart->isEnabled());  // only the listed controls are disabled

        // the search's end leaves it; the dialog stays for the next use
        QProgressDialog *dialog = w.busy_dialog();
        market->release();
        QTRY_VERIFY(!dialog->isVisible());
        for (QWidget *c : controls)
            QVERIFY(c->isEnabled());
        QCOMPARE(disabled_widgets(w), idle);

        // Plot enters it again, with the same dialog
        prompts->expect(test::FakePrompts::Kind::Critical);  // the empty answer
        w.btn_plot->click();
        QCOMPARE(w.busy_dialog(), dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->labelText(), QStringLiteral("Fetching market data..."));
        QVERIFY(!w.tree->isEnabled());
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(prompts->last().title, QStringLiteral("Error"));
        QVERIFY(w.tree->isEnabled());
    }

    // The Dashboard's first steps open the Portfolio tab and its own action there.
    void dashboard_first_steps_open_the_portfolio_actions()
    {
        MainWindow w(context());
        w.show();
        QVERIFY(w.dashboard_widget->empty_state->isVisible());
        int tab_during = -1;
        const auto watch = test::when_shown<AddHoldingDialog>([&](AddHoldingDialog &d) {
            tab_during = w.tab_widget->currentIndex();
            d.reject();
        });
        w.dashboard_widget->btn_first_holding->click();
        QVERIFY(watch->ran);
        QCOMPARE(tab_during, 2);  // the Portfolio tab, shown with its dialog over it
        QVERIFY(w.portfolio_widget && w.portfolio_widget->isVisible());

        w.tab_widget->setCurrentIndex(0);
        prompts->expect_file(test::FakePrompts::Kind::OpenFile, QString());  // cancelled
        w.dashboard_widget->btn_first_import->click();
        QCOMPARE(prompts->last().kind, test::FakePrompts::Kind::OpenFile);
        QCOMPARE(w.tab_widget->currentIndex(), 2);
    }

    // With nothing ticked the empty chart says what to do; ticking takes it away.
    void compare_without_ticks_says_to_tick()
    {
        MainWindow w(context());
        w.post_init();
        w.tab_widget->setCurrentIndex(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.compare_empty_state->isVisible());
        QVERIFY(w.compare_empty_state->text_label()->text().startsWith("Tick instruments in the tree"));
        const QRect shown(w.compare_empty_state->mapTo(w.chart->plot_widget, QPoint(0, 0)),
                          w.compare_empty_state->size());
        QVERIFY(w.chart->plot_widget->rect().contains(shown));
        QTreeWidgetItem *item = w.tree->topLevelItem(0)->child(0);
        item->setCheckState(0, Qt::Checked);
        QVERIFY(!w.compare_empty_state->isVisible());
        item->setCheckState(0, Qt::Unchecked);
        QVERIFY(w.compare_empty_state->isVisible());
    }

    // Plot keeps its width while it reads "Fetching…": the panel does not jump.
    void plot_button_keeps_its_width()
    {
        MainWindow w(context());
        w.post_init();
        w.tab_widget->setCurrentIndex(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QSize before = w.btn_plot->sizeHint();
        w.btn_plot->setText(QStringLiteral("Fetching…"));
        QCOMPARE(w.btn_plot->sizeHint(), before);
        w.btn_plot->setText(QStringLiteral("Plot (Ctrl+P)"));
        QCOMPARE(w.btn_plot->sizeHint(), before);
    }

    void tab_switches_with_an_empty_portfolio_do_nothing()
    {
        MainWindow w(context());
        w.shared_portfolio->set_prices({{"AAA", 1.0}});
        w.tab_widget->setCurrentIndex(2);
        w.tab_widget->setCurrentIndex(1);
        w.tab_widget->setCurrentIndex(0);
        QCOMPARE(market->calls(), 0);  // neither tab asked for prices
        QCOMPARE(w.dashboard_widget->btn_refresh->text(), QStringLiteral("↻ Refresh"));
        QCOMPARE(w.dashboard_widget->current_prices(), (QMap<QString, double>{{"AAA", 1.0}}));
    }

    void tab_switches_with_holdings_refresh_the_tabs()
    {
        home->write(".quillmere/portfolio.json", ONE_HOLDING);
        auto counting = std::make_shared<CountingClient>();
        MainWindow w(test::window_context(*home, prompts, QDate(2024, 2, 29), counting));
        QCOMPARE(w.portfolio_manager->holding_count(), 1);

        // The Portfolio tab refreshes its prices: one download, answered with nothing.
        prompts->expect(test::FakePrompts::Kind::Warning);
        w.tab_widget->setCurrentIndex(2);
        QCOMPARE(counting->calls.load(), 1);
        QCOMPARE(prompts->last().title, QStringLiteral("No Data"));
        w.shared_portfolio->set_prices({{"VUSA.L", 75.5}});
        w.tab_widget->setCurrentIndex(1);  // Compare: nothing
        QCOMPARE(counting->calls.load(), 1);
        w.tab_widget->setCurrentIndex(0);
        QCOMPARE(counting->calls.load(), 2);  // nothing fresh yet: the visit asks again
        QCOMPARE(w.dashboard_widget->current_prices().value("VUSA.L"), 75.5);
        QCOMPARE(w.dashboard_widget->btn_refresh->text(), QStringLiteral("Refresh Dashboard"));
    }

    // The first download is half a second after start-up, and only with holdings.
    void first_dashboard_download_only_with_holdings_data()
    {
        QTest::addColumn<bool>("holdings");
        QTest::newRow("empty portfolio") << false;
        QTest::newRow("one holding") << true;
    }

    void first_dashboard_download_only_with_holdings()
    {
        QFETCH(bool, holdings);
        if (holdings)
            home->write(".quillmere/portfolio.json", ONE_HOLDING);
        auto counting = std::make_shared<CountingClient>();
        MainWindow w(test::window_context(*home, prompts, QDate(2024, 2, 29), counting));
        w.post_init();
        QCOMPARE(counting->calls.load(), 0);  // nothing at once
        if (!holdings) {
            QVERIFY(!w.findChild<QTimer *>(QStringLiteral("first_dashboard_refresh")));
            QTest::qWait(700);
            QCOMPARE(counting->calls.load(), 0);
            QCOMPARE(w.dashboard_widget->btn_refresh->text(), QStringLiteral("↻ Refresh"));
            return;
        }
        const QTimer *first = w.findChild<QTimer *>(QStringLiteral("first_dashboard_refresh"));
        QVERIFY(first && first->isActive());
        QVERIFY(first->isSingleShot());
        QCOMPARE(first->interval(), 500);
        QTRY_COMPARE_WITH_TIMEOUT(counting->calls.load(), 1, 5000);
        QTRY_COMPARE(w.dashboard_widget->btn_refresh->text(), QStringLiteral("Refresh Dashboard"));
        QTest::qWait(100);
        QCOMPARE(counting->calls.load(), 1);  // once
    }

    void an_offline_start_shows_the_kept_prices_as_older_ones()
    {
        const char *const PRICED =
            R"({"version": "1.0", "currency": "GBP", "holdings": [{"id": "ab12cd34",
            "ticker": "VUSA.L", "name": "S&P 500 ETF", "broker": "B", "account_type": "ISA",
            "transactions": [{"id": "t1", "date": "2024-01-05", "amount": 1000.0, "fees": 0.0,
            "units": 10.0, "price_at_purchase": 100.0}], "dividends": []}]})";
        home->write(".quillmere/portfolio.json", PRICED);
        KeptPrices kept;
        kept.prices.insert("VUSA.L", {QDate(2024, 2, 27), 105.0, "GBP"});
        QVERIFY(kept.save(KeptPrices::file_in(home->paths().cache_dir)));
        MainWindow w(context());
        // Before any download both tabs show the kept values, dated and marked as old.
        QCOMPARE(w.portfolio_tab()->lbl_current_value->text(), QStringLiteral("Current Value: £1,050.00"));
        QCOMPARE(w.dashboard_widget->card_value->findChild<QLabel *>("value_label")->text(),
                 QStringLiteral("£1,050.00"));
        for (QLabel *label : {w.portfolio_tab()->lbl_prices_as_of, w.dashboard_widget->lbl_prices_as_of}) {
            QCOMPARE(label->text(), QStringLiteral("Prices as of 2024-02-27"));
            QVERIFY(label->styleSheet().contains("#fac858"));
        }
    }

    void post_init_starts_the_common_start_debounce()
    {
        MainWindow w(context());
        w.post_init();
        QVERIFY(debounce(w) && debounce(w)->isActive());
        QCOMPARE(debounce(w)->interval(), 400);
        QVERIFY(debounce(w)->isSingleShot());
    }

    // Ticks the first instrument in auto mode: the common-start search runs under the
    // busy dialog and stays inside its download until released.
    void start_blocked_common_start(MainWindow &w)
    {
        w.post_init();
        QTreeWidgetItem *leaf = w.tree->topLevelItem(0)->child(0);
        QVERIFY(leaf);
        leaf->setCheckState(0, Qt::Checked);
        QCOMPARE(w.range_combo->currentText(), w.AUTO_LABEL);
        QTRY_VERIFY(w.start_thread && w.start_thread->isRunning());
        QTRY_VERIFY(market->calls() >= 1);
        QVERIFY(w.busy_dialog() && w.busy_dialog()->isVisible());
    }

    // Escape, or closing the busy dialog, lets go of whichever worker it waits for.
    void escape_or_closing_the_busy_dialog_abandons_its_worker_data()
    {
        QTest::addColumn<bool>("common_start");
        QTest::addColumn<bool>("close_dialog");
        QTest::newRow("price download, Escape") << false << false;
        QTest::newRow("price download, dialog closed") << false << true;
        QTest::newRow("common-start search, Escape") << true << false;
        QTest::newRow("common-start search, dialog closed") << true << true;
    }
    void escape_or_closing_the_busy_dialog_abandons_its_worker()
    {
        QFETCH(bool, common_start);
        QFETCH(bool, close_dialog);
        MainWindow w(context());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.tab_widget->setCurrentIndex(1);
        QPointer<QThread> worker;
        if (common_start) {
            start_blocked_common_start(w);
            worker = w.start_thread.data();
        } else {
            start_blocked_fetch(w);
            worker = w.fetch_thread.data();
        }
        QVERIFY(QTest::qWaitForWindowExposed(w.busy_dialog()));

        // Input other than the dialog's is held while busy.
        const QString filter = w.search_box->text();
        QTest::keyClicks(w.search_box, "x");
        QCOMPARE(w.search_box->text(), filter);

        if (close_dialog) {
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                w.busy_dialog()->windowHandle());
        } else {
            QApplication::setActiveWindow(w.busy_dialog());
            QTest::keyClick(w.busy_dialog(), Qt::Key_Escape);
        }
        QVERIFY(!w.busy_dialog()->isVisible());
        QVERIFY(w.tree->isEnabled());
        QVERIFY(w.btn_plot->isEnabled());
        QCOMPARE(w.btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));
        if (common_start) {
            QVERIFY(!w.start_thread);
            QCOMPARE(w.lbl_common->text(), QStringLiteral("Common start: —"));
        } else {
            QVERIFY(w.fetch_thread->is_cancelled());
        }
        QVERIFY(worker && worker->isRunning());

        // Input reaches the window again, and the abandoned worker's end changes nothing.
        QTest::keyClicks(w.search_box, "x");
        QCOMPARE(w.search_box->text(), filter + "x");
        const QString label = w.lbl_common->text();
        market->release();
        QTRY_VERIFY(!worker);
        QCOMPARE(w.lbl_common->text(), label);
        QVERIFY(!w.busy_dialog()->isVisible());

        if (common_start) {
            // The abandoned search no longer counts as running: the next tick starts a
            // new one at once instead of queueing it behind the old.
            const int calls = market->calls();
            w.search_box->clear();
            w.tree->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
            QTRY_COMPARE(w.lbl_common->text(),
                         QStringLiteral("Common start: n/a (No history returned.)"));
            QVERIFY(market->calls() > calls);
        }
    }

    // The window system's close request (the title bar's button) ends the program even
    // while the busy dialog is up: Qt drops that request for a window a modal dialog blocks.
    void a_window_system_close_while_busy_ends_the_program_data()
    {
        QTest::addColumn<bool>("common_start");
        QTest::newRow("price download") << false;
        QTest::newRow("common-start search") << true;
    }
    void a_window_system_close_while_busy_ends_the_program()
    {
        QFETCH(bool, common_start);
        auto w = std::make_unique<MainWindow>(context());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        if (common_start) {
            start_blocked_common_start(*w);
        } else {
            start_blocked_fetch(*w);
        }
        // The close arrives inside the running event loop, as it does in the program;
        // the loop must end by the last window closing, not by the give-up timer.
        bool gave_up = false;
        QTimer give_up;
        give_up.setSingleShot(true);
        connect(&give_up, &QTimer::timeout, qApp, [&gave_up] {
            gave_up = true;
            QCoreApplication::quit();
        });
        give_up.start(5000);
        QTimer::singleShot(0, w.get(), [&w] {
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(w->windowHandle());
        });
        QApplication::exec();
        QVERIFY(!gave_up);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->busy_dialog()->isVisible());
        QVERIFY(w->has_running_workers());  // main then ends the process without waiting
        w.reset();
        market->release();
    }

    // A close that arrives while the splash hands over to the window is handled before
    // any event loop runs; the program must end then rather than run on with no window.
    void a_close_during_the_splash_hand_over_ends_the_program()
    {
        MainWindow w(context());
        QSplashScreen splash(QPixmap(64, 64));
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        w.winId();  // the window's handle, for the window system's close request
        QWindowSystemInterface::handleCloseEvent(w.windowHandle());  // queued
        show_main_window(splash, w);
        QVERIFY(!w.isVisible());

        bool looped = false;
        QTimer give_up;
        give_up.setSingleShot(true);
        connect(&give_up, &QTimer::timeout, qApp, [&looped] {
            looped = true;
            QCoreApplication::quit();
        });
        give_up.start(3000);
        QCOMPARE(run_until_closed(*qApp, w), 0);
        QVERIFY(!looped);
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
