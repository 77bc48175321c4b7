#include <QAction>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/icons.h"
#include "app/main_window.h"
#include "core/resources.h"
#include "core/theme.h"
#include "support/fake_prompts.h"
#include "support/window_context.h"
#include "support/temp_home.h"

using namespace kelvora;
using Kind = test::FakePrompts::Kind;

namespace {

// Collects Qt's complaints about style sheets it cannot parse.
QStringList g_sheet_warnings;
QtMessageHandler g_previous_handler = nullptr;

void record_sheet_warnings(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (msg.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
        g_sheet_warnings << msg;
    if (g_previous_handler)
        g_previous_handler(type, ctx, msg);
}

QAction *find_entry(QMenuBar *bar, const QString &text)
{
    for (QAction *menu_action : bar->actions()) {
        for (QAction *a : menu_action->menu()->actions()) {
            if (a->text() == text)
                return a;
        }
    }
    return nullptr;
}

QImage render(const QIcon &icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;

    AppContext context() { return test::window_context(*home, prompts, QDate(2024, 5, 6)); }

    static void show_active(MainWindow &w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
    }

    void menu_bar_has_the_three_menus_in_order()
    {
        MainWindow w(context());
        // One line per entry, "text\tshortcut"; "-" stands for a separator.
        QStringList got;
        for (QAction *menu_action : w.menuBar()->actions()) {
            got << QStringLiteral("[%1]").arg(menu_action->text());
            for (QAction *a : menu_action->menu()->actions()) {
                got << (a->isSeparator() ? QStringLiteral("-")
                                         : a->text() + QLatin1Char('\t')
                                               + a->shortcut().toString(QKeySequence::PortableText));
            }
        }
        const QStringList expected = {
            "[&File]",
            "Modify Commodities…\t",
            "-",
            "Load CSV…\t",
            "Export CSV…\t",
            "-",
            "Export Chart as PNG…\tCtrl+E",
            "-",
            "Save Current as Default\t",
            "Restore Original Commodities…\t",
            "-",
            "Quit\t",
            "[&Settings]",
            "Currency…\t",
            "[&Help]",
            "User Guide...\t",
            "Investment Dictionary...\t",
            "-",
            "About Kelvora...\t",
        };
        QCOMPARE(got, expected);
    }

    void ctrl_e_is_one_binding_shared_with_the_export_entry()
    {
        MainWindow w(context());
        const QKeySequence ctrl_e(QStringLiteral("Ctrl+E"));
        QList<QObject *> bindings;
        for (QAction *a : w.findChildren<QAction *>()) {
            if (a->shortcuts().contains(ctrl_e))
                bindings << a;
        }
        for (QShortcut *s : w.findChildren<QShortcut *>()) {
            if (s->key() == ctrl_e)
                bindings << s;
        }
        QAction *entry = find_entry(w.menuBar(), QStringLiteral("Export Chart as PNG…"));
        QVERIFY(entry);
        QCOMPARE(bindings, QList<QObject *>{entry});

        show_active(w);
        QSignalSpy triggered(entry, &QAction::triggered);
        prompts->expect_file(test::FakePrompts::Kind::SaveFile, QString());  // the user cancels
        QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(triggered.count(), 1);
        // one key press asks for one file
        QCOMPARE(prompts->records().size(), 1);
        QCOMPARE(prompts->pending(), 0);
    }

    void alt_f_opens_the_file_menu()
    {
        MainWindow w(context());
        show_active(w);
        QMenu *file_menu = w.menuBar()->actions().at(0)->menu();
        QVERIFY(!file_menu->isVisible());
        QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(file_menu->isVisible());
        file_menu->close();
    }

    void quit_closes_the_window()
    {
        MainWindow w(context());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        find_entry(w.menuBar(), QStringLiteral("Quit"))->trigger();
        QVERIFY(!w.isVisible());
        QVERIFY(prompts->records().isEmpty());
    }

    void dark_theme_reaches_the_window_and_its_dialogs()
    {
        g_sheet_warnings.clear();
        g_previous_handler = qInstallMessageHandler(record_sheet_warnings);
        {
            MainWindow w(context());
            QCOMPARE(w.styleSheet(), QString::fromUtf8(DARK_QSS));
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));

            // roles the sheet leaves alone keep the window palette's colours
            const QPalette pal = w.palette();
            QCOMPARE(pal.color(QPalette::Active, QPalette::Highlight), QColor("#5a99d4"));
            QCOMPARE(pal.color(QPalette::Inactive, QPalette::HighlightedText), QColor("#ffffff"));
            QCOMPARE(pal.color(QPalette::Disabled, QPalette::AlternateBase), QColor("#2d2d30"));

            // the filter box has its own rule, plain line edits the general one
            w.search_box->ensurePolished();
            QCOMPARE(w.search_box->font().pixelSize(), 13);

            // a dialog created with the window as parent wears the same theme
            QDialog dialog(&w);
            auto *layout = new QVBoxLayout(&dialog);
            auto *label = new QLabel(QStringLiteral("Units"));
            auto *edit = new QLineEdit;
            auto *button = new QPushButton(QStringLiteral("OK"));
            layout->addWidget(label);
            layout->addWidget(edit);
            layout->addWidget(button);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#f0f0f1"));
            QCOMPARE(label->font().pixelSize(), 14);
            QCOMPARE(edit->palette().color(QPalette::Text), QColor("#f0f0f1"));
            QCOMPARE(edit->palette().color(QPalette::Base), QColor("#2f2f30"));
            QCOMPARE(button->palette().color(QPalette::ButtonText), QColor("#f5f5f6"));
            QCOMPARE(dialog.palette().color(QPalette::Window), QColor("#1e1e1e"));

            QMenu *file_menu = w.menuBar()->actions().at(0)->menu();
            file_menu->ensurePolished();
            QCOMPARE(file_menu->palette().color(QPalette::Window), QColor("#2f2f30"));
        }
        qInstallMessageHandler(g_previous_handler);
        QVERIFY2(g_sheet_warnings.isEmpty(), qPrintable(g_sheet_warnings.join('\n')));
    }

    void dark_palette_sets_each_role_in_every_group_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("colour");
        QTest::newRow("Window") << int(QPalette::Window) << "#1e1e1e";
        QTest::newRow("WindowText") << int(QPalette::WindowText) << "#e0e0e0";
        QTest::newRow("Base") << int(QPalette::Base) << "#1e1e1e";
        QTest::newRow("AlternateBase") << int(QPalette::AlternateBase) << "#2d2d30";
        QTest::newRow("Text") << int(QPalette::Text) << "#e0e0e0";
        QTest::newRow("Button") << int(QPalette::Button) << "#2d2d30";
        QTest::newRow("ButtonText") << int(QPalette::ButtonText) << "#e0e0e0";
        QTest::newRow("Highlight") << int(QPalette::Highlight) << "#5a99d4";
        QTest::newRow("HighlightedText") << int(QPalette::HighlightedText) << "#ffffff";
    }

    void dark_palette_sets_each_role_in_every_group()
    {
        QFETCH(int, role);
        QFETCH(QString, colour);
        QPalette pal;
        const QColor untouched = pal.color(QPalette::Active, QPalette::Link);
        set_dark_palette_roles(pal);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(pal.color(group, QPalette::ColorRole(role)), QColor(colour));
        QCOMPARE(pal.color(QPalette::Active, QPalette::Link), untouched);
    }

    void icons_are_the_fifteen_distinct_drawings()
    {
        QStringList names;
        QList<QImage> images;
        for (const IconDrawing &icon : ICONS) {
            names << QString::fromLatin1(icon.name);
            const QImage image = render(get_icon(names.last()), 16);
            for (int i = 0; i < images.size(); ++i)
                QVERIFY2(images[i] != image, qPrintable(names[i] + " looks like " + names.last()));
            images << image;
        }
        QCOMPARE(names, (QStringList{"add", "refresh", "chart", "pie", "sectors", "benchmark",
                                     "money", "backup", "restore", "import", "export", "edit",
                                     "delete", "topup", "transactions"}));
    }

    void every_icon_renders_in_the_theme_colour_data()
    {
        QTest::addColumn<QString>("name");
        for (const IconDrawing &icon : ICONS)
            QTest::newRow(icon.name) << QString::fromLatin1(icon.name);
    }

    void every_icon_renders_in_the_theme_colour()
    {
        QFETCH(QString, name);
        const IconDrawing *drawing = nullptr;
        for (const IconDrawing &icon : ICONS) {
            if (name == QLatin1String(icon.name))
                drawing = &icon;
        }
        QVERIFY(drawing);
        QSvgRenderer renderer(QByteArray(drawing->svg));
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 16, 16));

        const QIcon icon = get_icon(name);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
        const QImage image = render(icon, 16);
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 128)
                    continue;
                ++painted;
                // nothing is drawn in any other colour than #e0e0e0
                QVERIFY2(qAbs(c.red() - 0xe0) <= 3 && qAbs(c.green() - 0xe0) <= 3
                             && qAbs(c.blue() - 0xe0) <= 3,
                         qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(c.name())));
            }
        }
        QVERIFY2(painted >= 12, qPrintable(QString::number(painted)));
    }

    void create_icon_from_svg_renders_one_pixmap_of_the_size()
    {
        const QString svg = QString::fromUtf8(ICONS[0].svg);
        const QIcon big = create_icon_from_svg(svg, 32);
        QCOMPARE(big.availableSizes(), QList<QSize>{QSize(32, 32)});
        const QImage image = render(big, 32);
        // the plus sign spans the whole drawing: the centre and both arms are painted,
        // the corners stay transparent
        QVERIFY(image.pixelColor(16, 16).alpha() > 200);
        QVERIFY(image.pixelColor(16, 6).alpha() > 200);
        QVERIFY(image.pixelColor(26, 16).alpha() > 200);
        QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
        QCOMPARE(image.pixelColor(30, 30).alpha(), 0);

        // text that is no drawing gives a fully transparent icon, not a failure
        const QImage blank = render(create_icon_from_svg(QStringLiteral("not svg")), 16);
        QCOMPARE(blank.size(), QSize(16, 16));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                QCOMPARE(blank.pixelColor(x, y).alpha(), 0);
    }

    void get_icon_of_an_unknown_name_is_empty()
    {
        for (const QString &name : {QString(), QStringLiteral("Add"), QStringLiteral("settings")})
            QVERIFY2(get_icon(name).isNull(), qPrintable(name));
        QPushButton button(QStringLiteral("Sectors"));
        button.setIcon(get_icon(QStringLiteral("no-such-icon")));
        QVERIFY(button.icon().isNull());
        QCOMPARE(button.text(), QStringLiteral("Sectors"));
    }

    void resource_path_finds_the_logo_beside_the_program()
    {
        const QString logo = resource_path(QStringLiteral("Logo_Kelvora.png"));
        QVERIFY(QDir::isAbsolutePath(logo));
        QCOMPARE(QFileInfo(logo).absolutePath(), QCoreApplication::applicationDirPath());
        QVERIFY2(!QPixmap(logo).isNull(), qPrintable(logo));

        // it does not depend on the folder the program was started from
        QTemporaryDir elsewhere;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const QString again = resource_path(QStringLiteral("Logo_Kelvora.png"));
        QDir::setCurrent(before);
        QCOMPARE(again, logo);
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
