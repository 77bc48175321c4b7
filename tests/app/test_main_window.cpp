#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/clock.h"
#include "app/main_window.h"
#include "dashboard/dashboard_widget.h"
#include "portfolio/portfolio_widget.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"

using namespace kelvora;

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::shared_ptr<FixedClock> clock;

    AppContext context(const QDate &today = QDate(2024, 2, 29))
    {
        AppContext ctx;
        ctx.paths = home->paths();
        ctx.prompts = prompts;
        clock = std::make_shared<FixedClock>(QDateTime(today, QTime(10, 0)));
        ctx.clock = clock;
        return ctx;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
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
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
