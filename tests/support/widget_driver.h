#pragma once

// Widgets driven as the user drives them: a button pressed by its text, and a popup
// menu, whose opening click waits in the menu's own event loop (QMenu::exec) until the
// menu closes, so the menu is read and answered from inside that wait.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace kelvora::test {

// Presses the one push button inside `parent` that reads `text`; the test fails when
// there is none, or more than one, or it is disabled.
inline void press_button(QWidget &parent, const QString &text)
{
    QList<QPushButton *> found;
    for (QPushButton *button : parent.findChildren<QPushButton *>()) {
        if (button->text() == text)
            found << button;
    }
    QVERIFY2(found.size() == 1, qPrintable(QStringLiteral("%1 buttons \"%2\"").arg(found.size()).arg(text)));
    QVERIFY2(found.first()->isEnabled(), qPrintable(text));
    found.first()->click();
}

// Runs `open` (a click that shows a popup menu and waits in it) and, once the menu is
// shown, `act` on it: it reads the menu, then chooses an entry (choose_entry) or
// leaves it (the menu is closed after it if still open). True when a menu was shown.
inline bool with_popup_menu(const std::function<void()> &open,
                            const std::function<void(QMenu &)> &act)
{
    bool shown = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer.stop();
        shown = true;
        act(*menu);
        if (menu && menu->isVisible())
            menu->close();
    });
    timer.start();
    open();
    timer.stop();
    return shown;
}

// The entries of `menu` as shown, a separator as "-".
inline QStringList menu_entries(const QMenu &menu)
{
    QStringList entries;
    for (const QAction *action : menu.actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

// Chooses the entry titled `text` with the keyboard (the entry made current, then
// Return), as a user does; the menu closes and the entry's action runs.
inline void choose_entry(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (!action->isSeparator() && action->text() == text) {
            menu.setActiveAction(action);
            QTest::keyClick(&menu, Qt::Key_Return);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu entry \"%1\"").arg(text)));
}

} // namespace kelvora::test
