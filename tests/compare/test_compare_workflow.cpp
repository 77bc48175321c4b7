// The Compare tab end to end: the real window and HTTPS client against the loopback fake
// of the service, offscreen. Instruments are ticked in the tree as a user does; the fake
// gives their tickers the first trading dates each case needs.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cmath>

#include "core/clock.h"
#include "app/main_window.h"
#include "core/empty_state.h"
#include "chart/flow_layout.h"
#include "chart/legend_item.h"
#include "chart/modern_chart.h"
#include "chart/plot_canvas.h"
#include "compare/compare_logic.h"
#include "fake_market_server.h"
#include "market_generator.h"
#include "marketdata/fetch_workers.h"
#include "marketdata/yahoo_client.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"

using namespace kelvora;
using namespace std::chrono_literals;
using Kind = test::FakePrompts::Kind;

namespace {

// First trading dates the fake gives the instruments used here. MSFT's falls on a
// Saturday, so its history starts on Monday 2010-01-04.
const QMap<QString, QDate> FIRST_DATES{
    {"AAPL", QDate(2004, 3, 15)},
    {"MSFT", QDate(2010, 1, 2)},
    {"GC=F", QDate(2000, 8, 30)},
    {"^GSPC", QDate(1995, 1, 3)},
};
const QDate FIRST_2010_TRADING_DATE(2010, 1, 4);

// The closes the fake serves for `symbol` from `start` to `end`, as the service reports
// them (single precision).
QVector<std::pair<QDate, double>> served_closes(const QString &symbol, const QDate &start,
                                                const QDate &end)
{
    QVector<std::pair<QDate, double>> out;
    const QDate first = FIRST_DATES.value(symbol);
    for (const GeneratedBar &bar : MarketGenerator::bars(symbol, start, end, first))
        out.push_back({bar.date, double(float(bar.close))});
    return out;
}

bool near(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

} // namespace

class TestCompareWorkflow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::unique_ptr<FakeMarketServer> fake;
    std::unique_ptr<MainWindow> w;
    QDate today;
    // Each case runs on another "today": its windows, and so its keys in the process-wide
    // memory cache, are its own.
    int serial = 0;

    QTreeWidgetItem *item_for(const QString &ticker) const
    {
        for (int i = 0; i < w->tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *category = w->tree->topLevelItem(i);
            for (int j = 0; j < category->childCount(); ++j) {
                if (category->child(j)->data(0, Qt::UserRole).toString() == ticker)
                    return category->child(j);
            }
        }
        return nullptr;
    }

    bool tick(const QStringList &tickers)
    {
        for (const QString &ticker : tickers) {
            QTreeWidgetItem *item = item_for(ticker);
            if (!item)
                return false;
            item->setCheckState(0, Qt::Checked);
        }
        return true;
    }

    QTimer *debounce() const
    {
        return w->findChild<QTimer *>(QStringLiteral("common_start_debounce"));
    }

    // Waits for the debounce and the common-start search it leads to.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !debounce()->isActive() && !w->start_thread; },
                               10000);
    }

    void choose_range(const QString &text)
    {
        w->range_combo->setCurrentIndex(w->range_combo->findText(text));
    }

    // Presses Plot and waits until the price worker has reported and is gone.
    bool plot()
    {
        QTest::mouseClick(w->btn_plot, Qt::LeftButton);
        if (!w->fetch_thread)
            return false;
        return QTest::qWaitFor([this] { return !w->fetch_thread; }, 10000);
    }

    int chart_requests_for(const QString &symbol) const
    {
        int n = 0;
        for (const FakeRequest &r : fake->requests())
            n += r.endpoint == FakeEndpoint::Chart && r.symbol == symbol;
        return n;
    }

    QStringList drawn_names() const { return w->chart->series_data().names(); }

    QList<LegendItem *> legend_chips() const
    {
        QList<LegendItem *> chips;
        for (int i = 0; i < w->chart->legend_layout->count(); ++i)
            chips << qobject_cast<LegendItem *>(w->chart->legend_layout->itemAt(i)->widget());
        return chips;
    }

    // The controls the busy state disables.
    bool controls_enabled() const
    {
        for (QWidget *c : {static_cast<QWidget *>(w->tree), static_cast<QWidget *>(w->range_combo),
                           static_cast<QWidget *>(w->start_date), static_cast<QWidget *>(w->end_date),
                           static_cast<QWidget *>(w->radio_relative),
                           static_cast<QWidget *>(w->radio_absolute),
                           static_cast<QWidget *>(w->btn_plot), static_cast<QWidget *>(w->btn_clear),
                           static_cast<QWidget *>(w->search_box),
                           static_cast<QWidget *>(w->benchmark_combo), w->dates_row_widget}) {
            if (!c->isEnabled())
                return false;
        }
        return true;
    }

    bool busy_shown() const { return w->busy_dialog() && w->busy_dialog()->isVisible(); }

    // Escape where the user presses it while busy: in the busy dialog, which has the keyboard.
    void press_escape_in_the_busy_dialog()
    {
        QApplication::setActiveWindow(w->busy_dialog());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w->busy_dialog()));
        QTest::keyClick(w->busy_dialog(), Qt::Key_Escape);
    }

    // The File menu's "Export Chart as PNG…", the one binding Ctrl+E shares.
    QAction *export_chart_action() const
    {
        for (QAction *action : w->menuBar()->findChildren<QAction *>()) {
            if (action->text() == QStringLiteral("Export Chart as PNG…"))
                return action;
        }
        return nullptr;
    }

    // Plots AAPL and MSFT over 2Y (which fills the memory cache), then starts a 1Y request
    // whose download the fake holds; `older` is that request's worker, inside its download.
    void start_a_held_request_after_a_cached_one(QPointer<FetchThread> &older)
    {
        QVERIFY(tick({"AAPL", "MSFT"}));
        QVERIFY(settle());
        choose_range("2Y");
        QVERIFY(plot());

        choose_range("1Y");
        fake->hold_answers();
        fake->clear_requests();
        QTest::mouseClick(w->btn_plot, Qt::LeftButton);
        older = w->fetch_thread;
        QVERIFY(older);
        QVERIFY(fake->wait_for_requests(2, 5000ms));
    }

private Q_SLOTS:
    void init()
    {
        today = QDate(2025, 3, 3).addDays(7 * serial++);  // a Monday
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();

        fake = std::make_unique<FakeMarketServer>();
        fake->set_today(today);
        for (auto it = FIRST_DATES.cbegin(); it != FIRST_DATES.cend(); ++it)
            fake->set_first_date(it.key(), it.value());
        QVERIFY(fake->start());

        YahooClientOptions options = YahooClientOptions::with_base(fake->base_url());
        options.max_retries = 0;
        options.connect_timeout = 2000ms;
        options.request_timeout = 5000ms;

        AppContext ctx;
        ctx.paths = home->paths();
        ctx.prompts = prompts;
        ctx.clock = std::make_shared<FixedClock>(QDateTime(today, QTime(10, 0)));
        ctx.market = std::make_shared<YahooClient>(options);

        w = std::make_unique<MainWindow>(ctx);
        w->set_common_start_debounce(20ms);  // the cases wait for the search, not for the user
        w->post_init();
        w->resize(1280, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->tab_widget->setCurrentIndex(1);
        QVERIFY(settle());
        QCOMPARE(w->lbl_common->text(), QStringLiteral("Common start: —"));
    }

    void cleanup()
    {
        if (fake)
            fake->release_answers();
        w.reset();  // lets go of running workers without waiting
        fake.reset();
        QCOMPARE(prompts->pending(), 0);
    }

    // --- the common start date

    void ticking_finds_the_common_start_with_the_busy_dialog_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("auto range") << QString();
        QTest::newRow("5Y chosen before ticking") << QStringLiteral("5Y");
    }

    void ticking_finds_the_common_start_with_the_busy_dialog()
    {
        QFETCH(QString, preset);
        if (!preset.isEmpty()) {
            choose_range(preset);
            QCOMPARE(w->start_date->date(), today.addYears(-5));
            QVERIFY(!debounce()->isActive());  // a preset never starts the search
        }

        fake->hold_answers();
        QVERIFY(tick({"AAPL", "MSFT"}));
        QCOMPARE(w->range_combo->currentText(), w->AUTO_LABEL);

        QTRY_COMPARE(fake->request_count(FakeEndpoint::Chart), 2);
        QVERIFY(busy_shown());
        QCOMPARE(w->busy_dialog()->labelText(), QStringLiteral("Finding common start date..."));
        QCOMPARE(w->lbl_common->text(), QStringLiteral("Common start: calculating…"));
        QVERIFY(!w->tree->isEnabled());
        QVERIFY(!w->btn_plot->isEnabled());
        for (const FakeRequest &r : fake->requests()) {
            QCOMPARE(r.endpoint, FakeEndpoint::Chart);
            // whole histories, asked as a span from 1900 (range=max brings monthly bars)
            QCOMPARE(r.query.value("period1").toLongLong(),
                     QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
        }

        fake->release_answers();
        QVERIFY(settle());
        QCOMPARE(w->lbl_common->text(), QStringLiteral("Common start: 2010-01-04 (auto)"));
        QCOMPARE(w->start_date->date(), FIRST_2010_TRADING_DATE);
        QCOMPARE(w->end_date->date(), today);
        QCOMPARE(w->range_combo->currentText(), w->AUTO_LABEL);  // not switched to "Custom"
        QVERIFY(!busy_shown());
        QVERIFY(controls_enabled());
    }

    // --- plotting

    void plot_draws_the_ticked_series_and_the_benchmark_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("benchmark_item");
        QTest::addColumn<QStringList>("ordinary");  // display names, in any order
        QTest::addColumn<QString>("benchmark");     // its chart name; empty: none
        QTest::addColumn<QStringList>("fetched");

        QTest::newRow("relative, S&P 500")
            << true << QStringList{"AAPL", "MSFT"} << "S&P 500 (^GSPC)"
            << QStringList{"Apple", "Microsoft"} << "S&P 500"
            << QStringList{"AAPL", "MSFT", "^GSPC"};
        QTest::newRow("absolute, no benchmark")
            << false << QStringList{"AAPL", "MSFT"} << "(None)" << QStringList{"Apple", "Microsoft"}
            << "" << QStringList{"AAPL", "MSFT"};
        QTest::newRow("relative, Gold ticked and benchmark")
            << true << QStringList{"GC=F", "AAPL"} << "Gold (GC=F)" << QStringList{"Apple"}
            << "Gold" << QStringList{"GC=F", "AAPL"};
        QTest::newRow("absolute, Gold ticked and benchmark")
            << false << QStringList{"GC=F", "MSFT"} << "Gold (GC=F)" << QStringList{"Microsoft"}
            << "Gold" << QStringList{"GC=F", "MSFT"};
    }

    void plot_draws_the_ticked_series_and_the_benchmark()
    {
        QFETCH(bool, relative);
        QFETCH(QStringList, ticked);
        QFETCH(QString, benchmark_item);
        QFETCH(QStringList, ordinary);
        QFETCH(QString, benchmark);
        QFETCH(QStringList, fetched);

        QVERIFY(tick(ticked));
        QVERIFY(settle());
        choose_range("2Y");
        (relative ? w->radio_relative : w->radio_absolute)->setChecked(true);
        w->benchmark_combo->setCurrentText(benchmark_item);
        const QDate start = w->start_date->date();
        const QDate end = w->end_date->date();
        QCOMPARE(end, today);
        fake->clear_requests();

        QVERIFY(plot());
        QVERIFY(prompts->records().isEmpty());
        QVERIFY(!busy_shown());
        QVERIFY(controls_enabled());
        QCOMPARE(w->btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));

        // one download per ticker: the benchmark appended unless it is ticked
        for (const QString &symbol : fetched)
            QCOMPARE(chart_requests_for(symbol), 1);
        QCOMPARE(fake->request_count(FakeEndpoint::Chart), fetched.size());

        // the ordinary series, then the benchmark last, dashed grey, in the legend too
        const SeriesMap &drawn = w->chart->series_data();
        QStringList expected_names = ordinary;
        if (!benchmark.isEmpty())
            expected_names << benchmark;
        QStringList got_sorted = drawn_names().mid(0, ordinary.size());
        got_sorted.sort();
        QStringList ordinary_sorted = ordinary;
        ordinary_sorted.sort();
        QCOMPARE(got_sorted, ordinary_sorted);
        QCOMPARE(drawn.size(), expected_names.size());
        const QList<LegendItem *> chips = legend_chips();
        QCOMPARE(chips.size(), drawn.size());
        for (int i = 0; i < drawn.size(); ++i) {
            const SeriesData &s = drawn.at(i);
            QCOMPARE(chips.at(i)->name, s.name);
            const bool is_benchmark = !benchmark.isEmpty() && i == drawn.size() - 1;
            QCOMPARE(s.is_benchmark, is_benchmark);
            QCOMPARE(chips.at(i)->is_benchmark, is_benchmark);
            QCOMPARE(s.plot_item->pen().style(), is_benchmark ? Qt::DashLine : Qt::SolidLine);
            if (is_benchmark) {
                QCOMPARE(s.name, benchmark);
                QCOMPARE(s.color, QStringLiteral("#888888"));
            }

            // the values the fake served over the window, rebased to 100 in relative mode
            const auto closes = served_closes(s.ticker, start, end);
            QVERIFY(closes.size() > 400);
            QCOMPARE(s.x.size(), closes.size());
            QCOMPARE(s.y.size(), closes.size());
            const double base = closes.first().second;
            for (int k = 0; k < closes.size(); ++k) {
                QCOMPARE(s.x.at(k), date_to_x(closes.at(k).first));
                const double want = relative ? closes.at(k).second / base * 100.0
                                             : closes.at(k).second;
                QVERIFY2(near(s.y.at(k), want),
                         qPrintable(QStringLiteral("%1 at %2: %3, want %4")
                                        .arg(s.name).arg(k).arg(s.y.at(k)).arg(want)));
            }
            QVERIFY(near(s.first_value, relative ? 100.0 : base));
            QVERIFY(near(s.pct_change, (closes.last().second - base) / base * 100.0));
        }
        if (!benchmark.isEmpty()) {
            // a ticked benchmark is drawn once, under the benchmark's name
            const QString ticker = benchmark_ticker(benchmark_item);
            int with_ticker = 0;
            for (const SeriesData &s : drawn)
                with_ticker += s.ticker == ticker;
            QCOMPARE(with_ticker, 1);
        }

        PlotCanvas *canvas = w->chart->plot_widget;
        QCOMPARE(canvas->title(), relative ? QStringLiteral("Relative performance (rebased to 100)")
                                           : QStringLiteral("Absolute prices"));
        QCOMPARE(canvas->axis_label(PlotCanvas::Axis::Bottom), QStringLiteral("Date"));
        QCOMPARE(canvas->axis_label(PlotCanvas::Axis::Left),
                 relative ? QStringLiteral("Index (Start = 100)") : QStringLiteral("Price"));
        if (relative) {
            QVERIFY(w->chart->reference_line());
            QCOMPARE(w->chart->reference_line()->orientation(), Qt::Horizontal);
            QCOMPARE(w->chart->reference_line()->value(), 100.0);
            QCOMPARE(w->chart->reference_line()->pen().style(), Qt::DashLine);
        } else {
            QVERIFY(!w->chart->reference_line());
        }
    }

    void plot_refuses_without_selection_or_with_reversed_dates_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("reverse_dates");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing ticked") << QStringList{} << QString() << false << "No selection"
                                        << "Please select at least one item.";
        QTest::newRow("ticked but filtered out")
            << QStringList{"AAPL"} << "gold" << false << "No selection"
            << "Please select at least one item.";
        QTest::newRow("start after end") << QStringList{"AAPL"} << QString() << true
                                         << "Invalid dates" << "Start must be before end.";
    }

    void plot_refuses_without_selection_or_with_reversed_dates()
    {
        QFETCH(QStringList, ticked);
        QFETCH(QString, filter);
        QFETCH(bool, reverse_dates);
        QFETCH(QString, title);
        QFETCH(QString, text);

        QVERIFY(tick(ticked));
        QVERIFY(settle());
        w->search_box->setText(filter);
        if (reverse_dates) {
            w->start_date->setDate(w->end_date->date().addDays(1));  // as typed by the user
            QCOMPARE(w->range_combo->currentText(), QStringLiteral("Custom"));
        }
        fake->clear_requests();

        prompts->expect(Kind::Warning);
        QTest::mouseClick(w->btn_plot, Qt::LeftButton);
        QCOMPARE(prompts->records().size(), 1);
        QCOMPARE(prompts->last().kind, Kind::Warning);
        QCOMPARE(prompts->last().title, title);
        QCOMPARE(prompts->last().text, text);
        QVERIFY(!w->fetch_thread);
        QVERIFY(!busy_shown());
        QVERIFY(controls_enabled());
        QCOMPARE(w->btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));
        QTest::qWait(50);
        QCOMPARE(fake->request_count(FakeEndpoint::Chart), 0);
    }

    void escape_cancels_a_slow_download()
    {
        QVERIFY(tick({"AAPL", "MSFT"}));
        QVERIFY(settle());
        choose_range("1Y");
        fake->hold_answers();
        fake->clear_requests();

        QTest::mouseClick(w->btn_plot, Qt::LeftButton);
        QVERIFY(fake->wait_for_requests(1, 5000ms));
        QVERIFY(busy_shown());
        QVERIFY(!w->btn_plot->isEnabled());
        QCOMPARE(w->btn_plot->text(), QStringLiteral("Fetching…"));
        QVERIFY(!w->tree->isEnabled());
        // the worker's progress text reaches the busy dialog
        QTRY_COMPARE(w->busy_dialog()->labelText(), QStringLiteral("Fetching 2 ticker(s)..."));

        // the modal busy dialog has the keyboard
        QApplication::setActiveWindow(w->busy_dialog());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w->busy_dialog()));
        QTest::keyClick(w->busy_dialog(), Qt::Key_Escape);
        QVERIFY(w->fetch_thread && w->fetch_thread->is_cancelled());
        QVERIFY(!busy_shown());
        QVERIFY(controls_enabled());
        QCOMPARE(w->btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));

        // the download completes after the cancellation: nothing is drawn, nothing reported
        fake->release_answers();
        QTRY_VERIFY(!w->fetch_thread);
        QTest::qWait(100);
        QVERIFY(w->chart->series_data().empty());
        QVERIFY(legend_chips().isEmpty());
        QCOMPARE(w->chart->plot_widget->title(), QString());
        QVERIFY(prompts->records().isEmpty());
        QVERIFY(controls_enabled());
    }

    // Escape pressed after the worker sent its table, before the window has taken it.
    void a_result_sent_as_escape_is_pressed_is_not_drawn()
    {
        QVERIFY(tick({"AAPL", "MSFT"}));
        QVERIFY(settle());
        choose_range("6M");
        fake->hold_answers();
        QTest::mouseClick(w->btn_plot, Qt::LeftButton);
        QVERIFY(w->fetch_thread);
        QSemaphore sent;
        QSemaphore escaped;
        connect(w->fetch_thread.data(), &FetchThread::finished, w->fetch_thread.data(),
                [&] {
                    sent.release();
                    escaped.acquire();  // the worker is still running meanwhile
                },
                Qt::DirectConnection);
        QApplication::setActiveWindow(w->busy_dialog());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w->busy_dialog()));

        fake->release_answers();
        QVERIFY(sent.tryAcquire(1, 10000));  // the table is on its way to the window
        QTest::keyClick(w->busy_dialog(), Qt::Key_Escape);
        QVERIFY(w->fetch_thread->is_cancelled());
        escaped.release();

        QTRY_VERIFY(!w->fetch_thread);
        QTest::qWait(50);
        QVERIFY(w->chart->series_data().empty());
        QCOMPARE(w->chart->plot_widget->title(), QString());
        QVERIFY(!busy_shown());
        QVERIFY(controls_enabled());
        QCOMPARE(w->btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));
    }

    // A price request replaced by a newer one reports nothing when it ends late. Plot is
    // usable again during a download once a common-start search ends: here a tick change
    // in the auto range starts one while the benchmark's download is slow.
    void a_replaced_request_ending_late_is_not_drawn()
    {
        QVERIFY(tick({"AAPL", "MSFT"}));
        QVERIFY(settle());
        w->benchmark_combo->setCurrentText(QStringLiteral("S&P 500 (^GSPC)"));
        choose_range("2Y");
        QVERIFY(plot());  // fills the memory cache
        const QStringList two_year_names = drawn_names();
        QCOMPARE(two_year_names.size(), 3);
        const double two_year_start = w->chart->series_data().at(0).x.first();

        choose_range("1Y");
        fake->set_symbol_latency(QStringLiteral("^GSPC"), 3000ms);
        fake->clear_requests();
        QTest::mouseClick(w->btn_plot, Qt::LeftButton);
        QPointer<FetchThread> older = w->fetch_thread;
        QVERIFY(older);
        QVERIFY(fake->wait_for_requests(3, 5000ms));
        QVERIFY(!w->btn_plot->isEnabled());

        // the tick change: the same instruments, unticked and ticked again
        QTreeWidgetItem *msft = item_for("MSFT");
        msft->setCheckState(0, Qt::Unchecked);
        msft->setCheckState(0, Qt::Checked);
        QCOMPARE(w->range_combo->currentText(), w->AUTO_LABEL);
        QTRY_VERIFY(w->btn_plot->isEnabled());  // the search's end left the busy state
        QVERIFY(settle());
        QVERIFY(older && older->isRunning());
        QCOMPARE(w->btn_plot->text(), QStringLiteral("Fetching…"));  // still the 1Y request's

        choose_range("2Y");
        QVERIFY(plot());  // answered from memory while the 1Y download is slow
        QVERIFY(older && older->isRunning());
        QCOMPARE(drawn_names(), two_year_names);
        QCOMPARE(w->chart->series_data().at(0).x.first(), two_year_start);

        QTRY_VERIFY_WITH_TIMEOUT(!older, 10000);
        QTest::qWait(50);
        QCOMPARE(drawn_names(), two_year_names);
        QCOMPARE(w->chart->series_data().at(0).x.first(), two_year_start);
        QVERIFY(prompts->records().isEmpty());
        QVERIFY(controls_enabled());
        QCOMPARE(w->btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));
    }

    // Closing while a cancelled, already replaced download still runs neither waits for
    // it nor loses track of it: the process knows a worker is still inside its run.
    void closing_with_a_replaced_download_still_running()
    {
        QPointer<FetchThread> older;
        start_a_held_request_after_a_cached_one(older);
        QVERIFY(older);
        press_escape_in_the_busy_dialog();
        QVERIFY(older->is_cancelled());
        choose_range("2Y");
        QVERIFY(plot());  // answered from memory; the cancelled one is still downloading
        QVERIFY(older && older->isRunning());

        QVERIFY(w->close());
        QVERIFY(w->has_running_workers());
        fake->release_answers();
        QTRY_VERIFY(!older);
        QVERIFY(!w->has_running_workers());
    }

    void failing_download_reports_the_worker_text_and_keeps_the_chart()
    {
        QVERIFY(tick({"AAPL", "MSFT"}));
        QVERIFY(settle());
        choose_range("2Y");
        w->radio_absolute->setChecked(true);
        QVERIFY(plot());
        const QStringList before = drawn_names();
        QCOMPARE(before.size(), 2);

        choose_range("1Y");  // another window: not in the memory cache
        fake->add_fault({FakeFault::ServerError, FakeEndpoint::Chart, QStringLiteral("MSFT"), -1});
        fake->hold_answers();
        prompts->expect(Kind::Critical);
        QTest::mouseClick(w->btn_plot, Qt::LeftButton);
        QVERIFY(w->fetch_thread);
        QString reported;
        connect(w->fetch_thread.data(), &FetchThread::failed, this,
                [&reported](const QString &message) { reported = message; });
        fake->release_answers();
        QTRY_COMPARE(prompts->records().size(), 1);

        QVERIFY(reported.contains(QLatin1String("MSFT: the service answered HTTP 500")));
        QCOMPARE(prompts->last().kind, Kind::Critical);
        QCOMPARE(prompts->last().title, QStringLiteral("Error"));
        QCOMPARE(prompts->last().text, reported);
        QVERIFY(!busy_shown());
        QVERIFY(controls_enabled());
        QCOMPARE(w->btn_plot->text(), QStringLiteral("Plot (Ctrl+P)"));
        QCOMPARE(drawn_names(), before);
        QCOMPARE(legend_chips().size(), 2);
        QCOMPARE(w->chart->plot_widget->title(), QStringLiteral("Absolute prices"));
    }

    // The hint to tick comes back once nothing is ticked and Clear empties the chart.
    void clear_after_the_ticks_went_says_to_tick_again()
    {
        QVERIFY(tick({"AAPL"}));
        QVERIFY(settle());
        QVERIFY(plot());
        QVERIFY(!w->chart->series_data().empty());
        item_for("AAPL")->setCheckState(0, Qt::Unchecked);
        QVERIFY(!w->compare_empty_state->isVisible());  // the drawn chart stays in view
        QTest::mouseClick(w->btn_clear, Qt::LeftButton);
        QVERIFY(w->compare_empty_state->isVisible());
    }

    void clear_empties_the_chart_and_the_next_plot_draws_again()
    {
        QVERIFY(tick({"AAPL", "MSFT"}));
        QVERIFY(settle());
        choose_range("2Y");
        w->benchmark_combo->setCurrentText(QStringLiteral("S&P 500 (^GSPC)"));
        QVERIFY(plot());
        const QStringList drawn = drawn_names();
        QCOMPARE(drawn.size(), 3);
        const QDate start = w->start_date->date();

        QTest::mouseClick(w->btn_clear, Qt::LeftButton);
        QVERIFY(w->chart->series_data().empty());
        QVERIFY(legend_chips().isEmpty());
        QVERIFY(w->chart->plot_widget->lines().isEmpty());
        QVERIFY(!w->chart->reference_line());
        QCOMPARE(w->chart->plot_widget->title(), QString());
        // ticks, window, mode and benchmark stay
        for (QTreeWidgetItemIterator it(w->tree, QTreeWidgetItemIterator::NoChildren); *it; ++it) {
            const QString ticker = (*it)->data(0, Qt::UserRole).toString();
            QCOMPARE((*it)->checkState(0) == Qt::Checked, ticker == "AAPL" || ticker == "MSFT");
        }
        QCOMPARE(w->range_combo->currentText(), QStringLiteral("2Y"));
        QCOMPARE(w->start_date->date(), start);
        QVERIFY(w->radio_relative->isChecked());
        QCOMPARE(w->benchmark_combo->currentText(), QStringLiteral("S&P 500 (^GSPC)"));

        fake->clear_requests();
        QVERIFY(plot());
        QCOMPARE(drawn_names(), drawn);
        QVERIFY(w->chart->reference_line());
        QCOMPARE(w->chart->plot_widget->title(),
                 QStringLiteral("Relative performance (rebased to 100)"));
        QCOMPARE(fake->request_count(FakeEndpoint::Chart), 0);  // from the memory cache
    }

    void ctrl_e_exports_the_chart_and_remembers_the_folder()
    {
        QVERIFY(tick({"AAPL"}));
        QVERIFY(settle());
        choose_range("1Y");
        QVERIFY(plot());
        QApplication::setActiveWindow(w.get());
        QTRY_VERIFY(w->isActiveWindow());
        const QString first_dir = home->paths().documents_or_home();

        // cancelled: the folder offered stays
        prompts->expect_file(Kind::SaveFile, QString());
        QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(prompts->records().size(), 1);
        QCOMPARE(prompts->last().dir, first_dir);

        const QString folder = home->path() + "/charts";
        QVERIFY(QDir().mkpath(folder));
        prompts->expect_file(Kind::SaveFile, folder + "/apple");
        prompts->expect(Kind::Information);
        QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(prompts->records().size(), 3);
        QCOMPARE(prompts->records().at(1).dir, first_dir);  // the cancel kept the folder
        QCOMPARE(prompts->last().title, QStringLiteral("Exported"));
        QImage written(folder + "/apple.png");
        QVERIFY(!written.isNull());

        // the folder chosen is offered next time, by the key or the menu entry
        prompts->expect_file(Kind::SaveFile, QString());
        QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(prompts->records().size(), 4);
        QCOMPARE(prompts->last().dir, folder);
        prompts->expect_file(Kind::SaveFile, QString());
        QVERIFY(export_chart_action());
        export_chart_action()->trigger();
        QCOMPARE(prompts->records().size(), 5);
        QCOMPARE(prompts->last().dir, folder);
    }

    void ctrl_p_on_the_portfolio_tab_plots_into_the_hidden_compare_chart()
    {
        QVERIFY(tick({"AAPL", "MSFT"}));
        QVERIFY(settle());
        choose_range("1Y");
        w->tab_widget->setCurrentIndex(2);
        QVERIFY(!w->chart->isVisible());
        // the busy dialog of the common-start search, hidden again, left no window active
        QApplication::setActiveWindow(w.get());
        QTRY_VERIFY(w->isActiveWindow());

        QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(w->fetch_thread);
        QTRY_VERIFY(!w->fetch_thread);
        QCOMPARE(w->tab_widget->currentIndex(), 2);
        QVERIFY(!w->chart->isVisible());
        QStringList names = drawn_names();
        names.sort();
        QCOMPARE(names, (QStringList{"Apple", "Microsoft"}));
        QCOMPARE(w->chart->plot_widget->title(),
                 QStringLiteral("Relative performance (rebased to 100)"));
    }
};

QTEST_MAIN(TestCompareWorkflow)
#include "test_compare_workflow.moc"
