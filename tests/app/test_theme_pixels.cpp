// The dark theme as drawn: each check renders a control the way the program shows it
// (Fusion, the application palette, the window's style sheet) and reads the pixels.
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSplashScreen>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/main_window.h"
#include "core/resources.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;

namespace {

int brightest(const QImage &image, const QRect &area)
{
    int best = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

int distinct_colours(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

QImage grab_image(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestThemePixels : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::unique_ptr<MainWindow> window;
    QWidget *page = nullptr; // a themed page inside the window for loose controls

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
        window = std::make_unique<MainWindow>(
            test::window_context(*home, prompts, QDate(2024, 5, 6)));
        window->resize(1200, 760);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        page = new QWidget;
        new QVBoxLayout(page);
        window->tab_widget->addTab(page, QStringLiteral("Probe"));
        window->tab_widget->setCurrentWidget(page);
    }
    void cleanup()
    {
        window.reset();
        home.reset();
    }

    void combo_and_date_fields_draw_their_arrow()
    {
        auto *combo = new QComboBox;
        combo->addItem(QStringLiteral("1M"));
        combo->setFixedWidth(200);
        auto *date = new QDateEdit(QDate(2016, 12, 28));
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setFixedWidth(200);
        page->layout()->addWidget(combo);
        page->layout()->addWidget(date);
        QTest::qWait(20);
        for (QWidget *w : {static_cast<QWidget *>(combo), static_cast<QWidget *>(date)}) {
            const QImage image = grab_image(w);
            // the right end holds nothing but the arrow
            const QRect arrow_area(image.width() - 26, 4, 22, image.height() - 8);
            QVERIFY2(brightest(image, arrow_area) > 170,
                     qPrintable(QString::number(brightest(image, arrow_area))));
        }
    }

    void disabled_controls_look_disabled()
    {
        auto *on = new QComboBox;
        auto *off = new QComboBox;
        for (QComboBox *c : {on, off}) {
            c->addItem(QStringLiteral("Relative"));
            c->setFixedWidth(200);
            page->layout()->addWidget(c);
        }
        off->setEnabled(false);
        QTest::qWait(20);
        const QImage a = grab_image(on);
        const QImage b = grab_image(off);
        const int lit = brightest(a, a.rect());
        const int dim = brightest(b, b.rect());
        QVERIFY2(dim < lit - 60, qPrintable(QString("%1 vs %2").arg(dim).arg(lit)));

        // the Compare controls, as the busy state leaves them
        window->tab_widget->setCurrentIndex(1);
        window->_set_busy(true, QStringLiteral("Fetching market data..."));
        QTest::qWait(20);
        const QImage busy = grab_image(window->range_combo);
        window->_set_busy(false);
        QTest::qWait(20);
        const QImage idle = grab_image(window->range_combo);
        QVERIFY(brightest(busy, busy.rect()) < brightest(idle, idle.rect()) - 60);
    }

    void scroll_bars_are_flat()
    {
        auto *bar = new QScrollBar(Qt::Vertical);
        bar->setRange(0, 100);
        bar->setPageStep(10);
        bar->setValue(0);
        bar->setFixedHeight(300);
        page->layout()->addWidget(bar);
        QTest::qWait(20);
        const QImage image = grab_image(bar);
        // below the handle: one flat colour, no bevel, no checkerboard
        const QRect groove(0, image.height() / 2, image.width(), image.height() / 2 - 1);
        QCOMPARE(distinct_colours(image, groove), 1);
        QVERIFY(qGray(image.pixel(image.width() / 2, image.height() - 20)) < 60);
    }

    void calendar_header_is_readable()
    {
        window->tab_widget->setCurrentIndex(1);
        QCalendarWidget *calendar = window->start_date->calendarWidget();
        QVERIFY(calendar);
        calendar->resize(300, 220);
        calendar->ensurePolished();
        auto *view = calendar->findChild<QTableView *>();
        QVERIFY(view);
        const QImage image = grab_image(calendar);
        // row 0 of the view holds the weekday names
        const QRect header = view->visualRect(view->model()->index(0, 1))
                                 .translated(view->viewport()->mapTo(calendar, QPoint(0, 0)));
        const int background = qGray(image.pixel(header.left() + 1, header.top() + 1));
        const int text = brightest(image, header);
        QVERIFY2(background < 90 && text - background > 100,
                 qPrintable(QString("background %1, text %2").arg(background).arg(text)));
    }

    void busy_dialog_is_one_colour()
    {
        QProgressDialog dialog(window.get());
        dialog.setRange(0, 0);
        dialog.setCancelButton(nullptr);
        dialog.setLabelText(QStringLiteral("Fetching market data..."));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *label = dialog.findChild<QLabel *>();
        QVERIFY(label);
        const QImage image = grab_image(&dialog);
        const QRgb dialog_colour = image.pixel(2, 2);
        const QPoint in_label = label->geometry().topLeft() + QPoint(1, 1);
        QCOMPARE(QColor(image.pixel(in_label)), QColor(dialog_colour));
        QCOMPARE(QColor(dialog_colour), QColor("#2f2f30"));
    }

    void splash_message_is_light()
    {
        QPixmap logo(resource_path(QStringLiteral("Logo_Kelvora.png")));
        QVERIFY(!logo.isNull());
        logo = logo.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QSplashScreen splash(logo);
        const QImage bare = grab_image(&splash);
        show_splash_message(splash, QStringLiteral("Loading categories…"));
        const QImage with_text = grab_image(&splash);
        long sum = 0;
        int changed = 0;
        for (int y = 0; y < bare.height(); ++y)
            for (int x = 0; x < bare.width(); ++x)
                if (bare.pixel(x, y) != with_text.pixel(x, y)) {
                    sum += qGray(with_text.pixel(x, y));
                    ++changed;
                }
        QVERIFY(changed > 50);
        QVERIFY2(sum / changed > 150, qPrintable(QString::number(sum / changed)));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    apply_application_look(app);
    TestThemePixels test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_theme_pixels.moc"
