#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "analytics/benchmark_comparison_dialog.h"
#include "analytics/dialog_download.h"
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

const QDate TODAY(2024, 6, 30);

QVector<QDate> weekdays(const QDate &from, const QDate &to)
{
    QVector<QDate> out;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        if (d.dayOfWeek() <= 5)
            out.push_back(d);
    }
    return out;
}

// Calls `action` as soon as `ready` holds (or after about ten seconds), checking
// from the event loop: from inside a dialog's wait, as a user's click would come.
void when(std::function<bool()> ready, std::function<void()> action, int tries = 10000)
{
    QTimer::singleShot(1, [ready = std::move(ready), action = std::move(action), tries]() mutable {
        if (ready() || tries == 0)
            action();
        else
            when(std::move(ready), std::move(action), tries - 1);
    });
}

// Runs `action` once the download under way is blocked at the market's gate.
void once_blocked(test::FakeMarketClient &market, std::function<void()> action)
{
    when([&market] { return market.wait_until_blocked(0); }, std::move(action));
}

} // namespace

class TestDialogDownload : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::shared_ptr<test::FakeMarketClient> market;
    std::unique_ptr<PortfolioManager> store;

    AppContext context() { return test::window_context(*home, prompts, TODAY, market); }

    void history(double last_close)
    {
        const QVector<QDate> days = weekdays(QDate(2024, 1, 1), QDate(2024, 6, 28));
        QVector<double> closes(days.size(), 10.0);
        closes.last() = last_close;
        market->set_history("A", days, closes, "GBP");
        market->set_history("VWRP.L", days, closes, "GBP");
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
        market = std::make_shared<test::FakeMarketClient>();
        store = std::make_unique<PortfolioManager>(home->path() + "/portfolio.json");
    }

    void cleanup() { market->release(); }

    void holds_the_dialog_and_says_the_outcome_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("priced");
        QTest::addColumn<QString>("title");  // empty: delivered, nothing said
        QTest::addColumn<QString>("text");
        QTest::newRow("an answer") << "" << true << "" << "";
        QTest::newRow("no price at all") << "" << false << "No Data" << "Could not fetch price data.";
        QTest::newRow("a failed download") << "A: connection refused" << true << "Error"
                                           << "It failed: A: connection refused";
    }

    // While the download waits at the gate, the button reads "Fetching..." and the
    // dialog takes no input; afterwards the answer is drawn or the outcome said, and
    // the button is itself again.
    void holds_the_dialog_and_says_the_outcome()
    {
        QFETCH(QString, failure);
        QFETCH(bool, priced);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (priced)
            history(12.0);
        market->fail_with(failure);
        QDialog dialog;
        auto *button = new QPushButton(QStringLiteral("Go"), &dialog);
        dialog.show();
        if (!title.isEmpty())
            prompts->expect(Kind::Warning);

        bool held = false;
        market->close_gate();
        once_blocked(*market, [&] {
            held = market->wait_until_blocked(0) && !dialog.isEnabled() && !button->isEnabled()
                   && button->text() == "Fetching...";
            market->release();
        });
        std::shared_ptr<MarketDataClient> client = market;
        QVector<int> delivered;
        download_while_held<int>(
            &dialog, button, {QStringLiteral("Go"), QStringLiteral("It failed: ")}, prompts,
            [&]() -> DownloadCall<int> {
                return [client]() -> std::optional<int> {
                    const PriceTable table =
                        client->downloadDaily({"A"}, DateWindow::from(QDate(2024, 1, 1)), false);
                    if (table.is_empty())
                        return std::nullopt;
                    return table.row_count();
                };
            },
            [&](int &rows) { delivered << rows; });

        QVERIFY(held);
        QVERIFY(dialog.isEnabled());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QString("Go"));
        if (title.isEmpty()) {
            QCOMPARE(delivered, QVector<int>{int(weekdays(QDate(2024, 1, 1), QDate(2024, 6, 28)).size())});
            QCOMPARE(prompts->records().size(), 0);
        } else {
            QCOMPARE(delivered, QVector<int>{});
            QCOMPARE(prompts->records().size(), 1);
            QCOMPARE(prompts->last().title, title);
            QCOMPARE(prompts->last().text, text);
        }
    }

    void closing_mid_download_leaves_nothing_late_data()
    {
        QTest::addColumn<bool>("benchmark");
        QTest::addColumn<bool>("deleted");   // destroyed on closing, else only closed
        QTest::addColumn<QString>("failure");
        for (const bool benchmark : {false, true}) {
            for (const bool deleted : {false, true}) {
                for (const QString &failure : {QString(), QString("timed out")}) {
                    const QString name = QString("%1, %2, %3")
                                             .arg(benchmark ? "benchmark" : "performance",
                                                  deleted ? "deleted on closing" : "closed",
                                                  failure.isEmpty() ? "an answer" : "a failure");
                    QTest::newRow(qPrintable(name)) << benchmark << deleted << failure;
                }
            }
        }
    }

    // The user closes the dialog while its download runs: whatever the download then
    // brings is neither drawn nor said, and a dialog destroyed on closing is not touched.
    void closing_mid_download_leaves_nothing_late()
    {
        QFETCH(bool, benchmark);
        QFETCH(bool, deleted);
        QFETCH(QString, failure);
        PortfolioHolding h;
        h.id = new_short_id();
        h.ticker = "A";
        h.name = "A";
        test::Holdings::buy(h, "2024-01-10", 1000, 0, 100);
        store->holdings.insert(h);
        history(12.0);

        QDialog *dialog = nullptr;
        QPushButton *button = nullptr;
        QLabel *summary = nullptr;
        PlotCanvas *chart = nullptr;
        if (benchmark) {
            auto *d = new BenchmarkComparisonDialog(context(), store.get());
            dialog = d;
            button = d->btn_compare;
            summary = d->results_label;
            chart = d->chart;
        } else {
            auto *d = new PerformanceChartDialog(context(), store.get());
            dialog = d;
            button = d->btn_refresh;
            summary = d->stats_label;
            chart = d->chart;
        }
        QPointer<QDialog> alive(dialog);
        std::unique_ptr<QDialog> owner(deleted ? nullptr : dialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose, deleted);
        dialog->show();
        QCOMPARE(market->calls().size(), 1);
        const QString shown = summary->text();
        const int lines = chart->lines().size();
        QVERIFY(lines > 0);

        // What a late redraw would show differs from what is shown.
        history(15.0);
        market->fail_with(failure);
        market->close_gate();
        once_blocked(*market, [&] {
            QVERIFY(dialog->close());
            when([&] { return !deleted || !alive; }, [&] { market->release(); });
        });
        button->click();

        QCOMPARE(market->calls().size(), 2);
        QCOMPARE(prompts->records().size(), 0);
        if (deleted) {
            QVERIFY(!alive);
            return;
        }
        QVERIFY(!dialog->isVisible());
        QCOMPARE(summary->text(), shown);
        QCOMPARE(chart->lines().size(), lines);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), benchmark ? QString("\u21bb Compare") : QString("\u21bb Refresh"));
    }
};

QTEST_MAIN(TestDialogDownload)
#include "test_dialog_download.moc"
