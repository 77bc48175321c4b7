#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include "app/main_window.h"
#include "help/help_dialogs.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;

namespace {

QAction *help_entry(MainWindow &w, const QString &text)
{
    for (QAction *menu : w.menuBar()->actions()) {
        if (menu->text() != QLatin1String("&Help"))
            continue;
        for (QAction *entry : menu->menu()->actions()) {
            if (entry->text() == text)
                return entry;
        }
    }
    return nullptr;
}

} // namespace

class TestHelpMenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
    }

    void help_entries_open_a_new_dialog_each_time_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::newRow("user guide") << "User Guide..." << "Kelvora - User Guide";
        QTest::newRow("dictionary") << "Investment Dictionary..."
                                    << "Kelvora - Investment Dictionary";
    }

    // Each choice of the entry runs a dialog of its own to its end; the first one
    // closed with OK, the second with Escape, and nothing of the first is left.
    void help_entries_open_a_new_dialog_each_time()
    {
        QFETCH(QString, entry);
        QFETCH(QString, title);
        MainWindow w(test::window_context(*home, prompts, QDate(2024, 5, 10)));
        w.show();
        QAction *action = help_entry(w, entry);
        QVERIFY(action);

        QList<QPointer<QDialog>> seen;
        QList<int> results;
        bool first_scrolled = false;
        w.run_help_dialog = [&](QDialog &dialog) {
            seen << &dialog;
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog))
                return -1;
            auto *help = qobject_cast<HelpTextDialog *>(&dialog);
            if (!help || dialog.parent() != &w || dialog.windowTitle() != title)
                return -1;
            if (seen.size() == 1) {
                // Leave the first scrolled down: the next one must not inherit it.
                help->browser->verticalScrollBar()->setValue(200);
                first_scrolled = help->browser->verticalScrollBar()->value() > 0;
                help->buttons->button(QDialogButtonBox::Ok)->click();
            } else {
                if (help->browser->verticalScrollBar()->value() != 0)
                    return -1;
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
            results << dialog.result();
            return dialog.result();
        };

        action->trigger();
        QCOMPARE(seen.size(), 1);
        QVERIFY(!seen[0]);  // created for one use and gone after it
        QVERIFY(first_scrolled);
        action->trigger();
        QCOMPARE(seen.size(), 2);
        QVERIFY(!seen[1]);
        QCOMPARE(results, (QList<int>{QDialog::Accepted, QDialog::Rejected}));
        QVERIFY(prompts->records().isEmpty());
    }

    void about_box()
    {
        MainWindow w(test::window_context(*home, prompts, QDate(2024, 5, 10)));
        QAction *action = help_entry(w, QStringLiteral("About Kelvora..."));
        QVERIFY(action);
        prompts->expect(test::FakePrompts::Kind::Information);
        action->trigger();
        QCOMPARE(prompts->records().size(), 1);
        QCOMPARE(prompts->last().title, QStringLiteral("About Kelvora"));
        QVERIFY(prompts->last().text.contains(QLatin1String("<b>Version:</b> 1.0.0")));
    }
};

QTEST_MAIN(TestHelpMenu)
#include "test_help_menu.moc"
