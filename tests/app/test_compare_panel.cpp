// The Compare tab's left panel as a user sees it: the dates readable in the font in use,
// the common-start text whole, the tree using the panel's height, Ctrl+F from any tab, and
// one last-used folder for both ways of exporting the chart.
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/application.h"
#include "app/main_window.h"
#include "chart/modern_chart.h"
#include "chart/plot_canvas.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/widget_driver.h"
#include "support/window_context.h"

using namespace kelvora;
using Kind = test::FakePrompts::Kind;

class TestComparePanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;

    std::unique_ptr<MainWindow> shown_window()
    {
        auto w = std::make_unique<MainWindow>(
            test::window_context(*home, prompts, QDate(2026, 12, 28)));
        w->post_init();
        w->resize(1400, 860);
        w->show();
        w->tab_widget->setCurrentIndex(1);
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        QApplication::processEvents();
        return w;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
    }
    void cleanup() { QCOMPARE(prompts->pending(), 0); }

    void date_fields_show_the_whole_date()
    {
        auto w = shown_window();
        QVERIFY(w);
        for (QDateEdit *edit : {w->start_date, w->end_date}) {
            auto *line = edit->findChild<QLineEdit *>();
            QVERIFY(line);
            const int text = line->fontMetrics().horizontalAdvance(line->text());
            // QLineEdit keeps 2 pixels free on either side of its text
            QVERIFY2(line->contentsRect().width() - 4 >= text,
                     qPrintable(QString("%1: %2 px for %3 px of text")
                                    .arg(line->text())
                                    .arg(line->contentsRect().width() - 4)
                                    .arg(text)));
            // and the field lies wholly inside the panel
            const QRect in_window(edit->mapTo(w.get(), QPoint(0, 0)), edit->size());
            const QWidget *panel = w->tree->parentWidget()->parentWidget();
            const QRect panel_rect(panel->mapTo(w.get(), QPoint(0, 0)), panel->size());
            QVERIFY(panel_rect.contains(in_window));
        }
    }

    void common_start_text_wraps_and_is_its_own_tooltip()
    {
        auto w = shown_window();
        QVERIFY(w);
        QVERIFY(w->lbl_common->wordWrap());
        const QString reason = QStringLiteral(
            "Common start: n/a (No data for GC=F, SI=F, HG=F, PL=F in the chosen window)");
        w->on_common_failed(QStringLiteral(
            "No data for GC=F, SI=F, HG=F, PL=F in the chosen window"));
        QCOMPARE(w->lbl_common->text(), reason);
        QCOMPARE(w->lbl_common->toolTip(), reason);
        QApplication::processEvents();
        QVERIFY(w->lbl_common->width() <= w->tree->width() + 40);
    }

    void tree_takes_the_spare_height()
    {
        auto w = shown_window();
        QVERIFY(w);
        const QWidget *panel = w->tree->parentWidget()->parentWidget();
        const int buttons_bottom = w->btn_plot->mapTo(panel, QPoint(0, w->btn_plot->height())).y();
        // nothing but the panel's margin below the buttons
        QVERIFY2(panel->height() - buttons_bottom <= 20,
                 qPrintable(QString("%1 px below the buttons").arg(panel->height() - buttons_bottom)));
        QVERIFY(w->tree->height() > 300);
    }

    void ctrl_f_shows_the_compare_filter_from_any_tab_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("Dashboard") << 0;
        QTest::newRow("Portfolio") << 2;
        QTest::newRow("Compare") << 1;
    }

    void ctrl_f_shows_the_compare_filter_from_any_tab()
    {
        QFETCH(int, tab);
        auto w = shown_window();
        QVERIFY(w);
        w->tab_widget->setCurrentIndex(tab);
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(w->tab_widget->currentIndex(), 1);
        QTRY_VERIFY(w->search_box->hasFocus());
    }

    void menu_export_and_ctrl_e_share_the_last_folder()
    {
        auto w = shown_window();
        QVERIFY(w);
        QTemporaryDir dir;
        const QString first = home->paths().documents_or_home();
        // the chart's right-click menu, its "Export as PNG..." chosen
        const auto export_from_menu = [&w] {
            PlotCanvas *canvas = w->chart->plot_widget;
            return test::with_popup_menu(
                [canvas] { QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, canvas->rect().center()); },
                [](QMenu &menu) { test::choose_entry(menu, QStringLiteral("Export as PNG...")); });
        };

        prompts->expect_file(Kind::SaveFile, QString());
        QVERIFY(export_from_menu());
        QCOMPARE(prompts->last().dir, first);

        // a folder chosen from the menu is where Ctrl+E starts next, and back
        prompts->expect_file(Kind::SaveFile, dir.filePath("menu.png"));
        prompts->expect(Kind::Information);
        QVERIFY(export_from_menu());
        prompts->expect_file(Kind::SaveFile, QString());
        w->activateWindow();  // back from the menu, which took the activation
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(prompts->records().size(), 4);
        QCOMPARE(prompts->records().last().dir, dir.path());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    apply_application_look(app);
    TestComparePanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_compare_panel.moc"
