// The dark theme as drawn: each check renders a control the way the program shows it
// (Fusion, the application palette, the window's style sheet) and reads the pixels.
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QImage>
#include <QLabel>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSplashScreen>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/application.h"
#include "analytics/sector_breakdown_dialog.h"
#include "app/main_window.h"
#include "dashboard/dashboard_widget.h"
#include "core/icons.h"
#include "core/resources.h"
#include "core/theme.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/blocking_client.h"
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

// Pixels within `tolerance` of `colour` in each channel.
int pixels_near(const QImage &image, const QColor &colour, int tolerance = 12)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qAbs(qRed(p) - colour.red()) <= tolerance && qAbs(qGreen(p) - colour.green()) <= tolerance
                 && qAbs(qBlue(p) - colour.blue()) <= tolerance;
        }
    return n;
}

// Saves a picture for a person to look at when KELVORA_TEST_PICTURES names a folder.
void keep_picture(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("KELVORA_TEST_PICTURES");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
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

        // the Compare controls, as the busy state of a held download leaves them
        auto market = std::make_shared<test::BlockingClient>();
        MainWindow busy_window(test::window_context(*home, prompts, QDate(2024, 5, 6), market));
        busy_window.resize(1200, 760);
        busy_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&busy_window));
        busy_window.post_init();
        busy_window.tab_widget->setCurrentIndex(1);
        busy_window.tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
        QTRY_VERIFY(busy_window.busy_dialog() && busy_window.busy_dialog()->isVisible());
        QTest::qWait(20);
        const QImage busy = grab_image(busy_window.range_combo);
        market->release();
        QTRY_VERIFY(!busy_window.busy_dialog()->isVisible());
        QTest::qWait(20);
        const QImage idle = grab_image(busy_window.range_combo);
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

    // A label sitting on a panel shows the panel's colour right up to its edges: no box
    // of its own drawn by a rule meant for the panel, no band of the window's colour.
    void labels_on_panels_have_no_box_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        QTest::newRow("dashboard title") << "dashboard" << "Top Holdings by Value";
        QTest::newRow("dashboard chart title") << "dashboard" << "Portfolio Value (Last 30 Days)";
        QTest::newRow("sector details title") << "sectors" << "<b>Breakdown Details</b>";
        QTest::newRow("sector holdings title") << "sectors" << "<b>Per-Holding Breakdown</b>";
    }

    void labels_on_panels_have_no_box()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        std::unique_ptr<SectorBreakdownDialog> dialog;
        QWidget *root = nullptr;
        if (where == "dashboard") {
            window->tab_widget->setCurrentWidget(window->dashboard_widget);
            root = window->dashboard_widget;
        } else {
            dialog = std::make_unique<SectorBreakdownDialog>(
                window->portfolio_manager.get(), QMap<QString, double>{},
                test::window_context(*home, prompts, QDate(2024, 5, 6)), window.get(),
                PieFacility::Absent);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            root = dialog.get();
        }
        QLabel *label = nullptr;
        for (QLabel *l : root->findChildren<QLabel *>())
            if (l->text() == text)
                label = l;
        QVERIFY(label);
        QTest::qWait(20);
        const QImage image = grab_image(label->parentWidget());
        keep_picture(image, QStringLiteral("panel-") + QString(QTest::currentDataTag()).replace(' ', '-'));
        const QRect r = label->geometry();
        const QColor panel(theme_colour::PANEL);
        // the label's corners and the middle of its left edge
        for (const QPoint &p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(),
                                QPoint(r.left(), r.center().y()), QPoint(r.left() + 2, r.top() + 2)})
            QVERIFY2(QColor(image.pixel(p)) == panel,
                     qPrintable(QStringLiteral("%1,%2 is %3").arg(p.x()).arg(p.y())
                                    .arg(QColor(image.pixel(p)).name())));
    }

    // Every kind of focusable control draws a ring in the focus colour once it has the
    // keyboard focus, and none before; the ring stands 3:1 apart from the control's face
    // and from the window behind it.
    void focus_ring_shows_on_every_control_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"button", "combo", "line edit", "spin box", "double spin box",
                                 "date edit", "check box", "radio button", "table"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void focus_ring_shows_on_every_control()
    {
        QFETCH(QString, kind);
        QWidget *control = nullptr;
        if (kind == "button")
            control = new QPushButton(QStringLiteral("Add Holding"));
        else if (kind == "combo") {
            auto *c = new QComboBox;
            c->addItem(QStringLiteral("1M"));
            control = c;
        } else if (kind == "line edit")
            control = new QLineEdit(QStringLiteral("VWRL.L"));
        else if (kind == "spin box")
            control = new QSpinBox;
        else if (kind == "double spin box")
            control = new QDoubleSpinBox;
        else if (kind == "date edit")
            control = new QDateEdit(QDate(2024, 5, 6));
        else if (kind == "check box")
            control = new QCheckBox(QStringLiteral("Show fees"));
        else if (kind == "radio button")
            control = new QRadioButton(QStringLiteral("Relative"));
        else {
            auto *t = new QTableWidget(3, 2);
            t->setFixedHeight(120);
            control = t;
        }
        control->setFocusPolicy(Qt::StrongFocus);
        auto *elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
        page->layout()->addWidget(control);
        page->layout()->addWidget(elsewhere);
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());
        const QImage before = grab_image(control);
        control->setFocus();
        QTRY_VERIFY(control->hasFocus());
        QTest::qWait(20);
        const QImage after = grab_image(control);
        keep_picture(after, QStringLiteral("focus-") + kind.replace(' ', '-'));
        const QColor ring(theme_colour::FOCUS_RING);
        const int perimeter = after.width() + after.height();
        QVERIFY2(pixels_near(before, ring) < perimeter / 8,
                 qPrintable(QString::number(pixels_near(before, ring))));
        QVERIFY2(pixels_near(after, ring) > perimeter / 2,
                 qPrintable(QStringLiteral("%1 ring pixels, perimeter %2")
                                .arg(pixels_near(after, ring)).arg(perimeter)));
        // the face inside the ring, and the window around the control
        const QColor face(after.pixel(after.width() / 2, after.height() - 6));
        const QColor around(grab_image(page).pixel(2, 2));
        QVERIFY2(contrast_ratio(ring, face) >= 3.0, qPrintable(face.name()));
        QVERIFY2(contrast_ratio(ring, around) >= 3.0, qPrintable(around.name()));
    }

    // The hint in an empty field is muted: dimmer than typed text, in the placeholder colour.
    void placeholder_text_is_muted()
    {
        auto *hint = new QLineEdit;
        hint->setPlaceholderText(QStringLiteral("Filter holdings..."));
        auto *typed = new QLineEdit(QStringLiteral("Filter holdings..."));
        for (QLineEdit *e : {hint, typed}) {
            e->setFixedWidth(240);
            page->layout()->addWidget(e);
        }
        QTest::qWait(20);
        const QImage a = grab_image(hint);
        const QImage b = grab_image(typed);
        keep_picture(a, QStringLiteral("placeholder"));
        const int hint_light = brightest(a, a.rect().adjusted(4, 4, -4, -4));
        const int typed_light = brightest(b, b.rect().adjusted(4, 4, -4, -4));
        QVERIFY2(hint_light < typed_light - 50,
                 qPrintable(QStringLiteral("%1 vs %2").arg(hint_light).arg(typed_light)));
        QVERIFY2(qAbs(hint_light - qGray(QColor(theme_colour::PLACEHOLDER_TEXT).rgb())) < 20,
                 qPrintable(QString::number(hint_light)));
    }

    // Both steps of a spin box show an arrow, enabled and as wide as the dividends
    // dialog's narrow fields; a disabled one shows them dimmed.
    void spin_boxes_draw_both_arrows_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        QTest::newRow("enabled") << true << 170 << 255;
        QTest::newRow("disabled") << false << 80 << 130;
    }

    void spin_boxes_draw_both_arrows()
    {
        QFETCH(bool, enabled);
        QFETCH(int, least);
        QFETCH(int, most);
        auto *spin = new QDoubleSpinBox;
        spin->setRange(0, 1000000);
        spin->setValue(500);   // off both ends: neither arrow is greyed for reaching a limit
        spin->setFixedWidth(120);
        spin->setEnabled(enabled);
        page->layout()->addWidget(spin);
        QTest::qWait(20);
        const QImage image = grab_image(spin);
        keep_picture(image, enabled ? QStringLiteral("spin") : QStringLiteral("spin-disabled"));
        const int h = image.height();
        const QRect up(image.width() - 20, 2, 16, h / 2 - 3);
        const QRect down(image.width() - 20, h / 2 + 1, 16, h / 2 - 3);
        for (const QRect &r : {up, down}) {
            const int light = brightest(image, r);
            QVERIFY2(light >= least && light <= most, qPrintable(QString::number(light)));
        }
    }

    // A checked box shows a light tick on the accent colour, a partly checked one a dash:
    // each is a drawing of its own, unlike the empty box and unlike each other.
    void check_boxes_draw_a_tick_and_a_dash()
    {
        QImage images[3];
        const Qt::CheckState states[3] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
        for (int i = 0; i < 3; ++i) {
            auto *box = new QCheckBox;
            box->setTristate(true);
            box->setCheckState(states[i]);
            page->layout()->addWidget(box);
            QTest::qWait(20);
            box->ensurePolished();
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            images[i] = grab_image(box).copy(indicator);
        }
        keep_picture(images[1], QStringLiteral("check-checked"));
        keep_picture(images[2], QStringLiteral("check-partial"));
        QVERIFY(images[0] != images[1] && images[1] != images[2] && images[0] != images[2]);
        for (int i : {1, 2}) {
            QVERIFY2(pixels_near(images[i], QColor(Qt::white), 40) >= 8,
                     qPrintable(QString::number(pixels_near(images[i], QColor(Qt::white), 40))));
            QVERIFY(pixels_near(images[i], QColor(theme_colour::ACCENT), 20) >= 8);
        }
        // the tick crosses the box's diagonal, the dash only its middle row: a light
        // pixel in the lower left quarter belongs to the tick alone
        const auto lower_left_light = [](const QImage &image) {
            return brightest(image, QRect(image.width() / 4, image.height() * 5 / 8,
                                          image.width() / 4, image.height() / 4));
        };
        QVERIFY(lower_left_light(images[1]) > 200);
        QVERIFY(lower_left_light(images[2]) < 150);
    }

    // One icon set: dialog buttons carry no icon of the platform style, message boxes the
    // project's line drawings.
    void dialogs_use_the_project_icons()
    {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes
                             | QDialogButtonBox::No);
        for (QAbstractButton *b : box.buttons())
            QVERIFY2(b->icon().isNull(), qPrintable(b->text()));
        const struct
        {
            QMessageBox::Icon kind;
            const char *name;
        } boxes[] = {{QMessageBox::Information, "info"},
                     {QMessageBox::Warning, "warning"},
                     {QMessageBox::Critical, "error"},
                     {QMessageBox::Question, "question"}};
        for (const auto &b : boxes) {
            QMessageBox message(b.kind, QStringLiteral("Kelvora"), QStringLiteral("Done."),
                                QMessageBox::Ok, window.get());
            const QImage shown = message.iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!shown.isNull());
            const QImage ours = get_icon(QString::fromLatin1(b.name), shown.width())
                                    .pixmap(shown.size())
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(shown == ours, b.name);
        }
    }

    // Where the logo is clear the card's colour shows, not black.
    void splash_has_no_black_square_behind_the_logo()
    {
        QPixmap logo(resource_path(QStringLiteral("Logo_Kelvora.png")));
        QVERIFY(!logo.isNull());
        logo = logo.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QImage alpha = logo.toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage card = splash_picture(logo).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(card.width() > logo.width() && card.height() > logo.height());
        // the logo sits centred across, with the band below it
        const int left = (card.width() - logo.width()) / 2;
        const int top = left;
        int clear = 0;
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x)
                if (qAlpha(alpha.pixel(x, y)) == 0) {
                    ++clear;
                    QCOMPARE(QColor(card.pixel(left + x, top + y)), QColor(theme_colour::WINDOW));
                }
        QVERIFY2(clear > 100, qPrintable(QString::number(clear)));
    }

    void splash_message_is_light()
    {
        QPixmap logo(resource_path(QStringLiteral("Logo_Kelvora.png")));
        QVERIFY(!logo.isNull());
        logo = logo.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QSplashScreen splash(splash_picture(logo));
        const QImage bare = grab_image(&splash);
        show_splash_message(splash, QStringLiteral("Loading categories…"));
        const QImage with_text = grab_image(&splash);
        keep_picture(with_text, QStringLiteral("splash"));
        const int band_top = with_text.height() - splash_text_band_height();
        long sum = 0;
        int changed = 0;
        for (int y = 0; y < bare.height(); ++y)
            for (int x = 0; x < bare.width(); ++x)
                if (bare.pixel(x, y) != with_text.pixel(x, y)) {
                    sum += qGray(with_text.pixel(x, y));
                    ++changed;
                    // the text stays in the band below the logo, off its edge
                    QVERIFY2(y >= band_top, qPrintable(QStringLiteral("text at y %1").arg(y)));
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
