// A window's busy state: exactly the controls it is given are disabled, the dialog says
// the message (or "Please wait..."), other input waits, leaving ends it whoever entered
// it, the dialog stays for the next use, and Escape or closing the dialog is the window's
// to handle.

#include <QtTest>

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <qpa/qwindowsysteminterface.h>

#include "core/busy_state.h"

using namespace kelvora;

class TestBusyState : public QObject
{
    Q_OBJECT

    struct Window
    {
        QWidget widget;
        QPushButton *listed = new QPushButton(QStringLiteral("Plot"));
        QLineEdit *field = new QLineEdit;  // listed too
        QPushButton *other = new QPushButton(QStringLiteral("Other"));
        Window()
        {
            auto *layout = new QVBoxLayout(&widget);
            layout->addWidget(listed);
            layout->addWidget(field);
            layout->addWidget(other);
        }
        QList<QWidget *> controls() const { return {listed, field}; }
    };

private Q_SLOTS:
    void entering_and_leaving()
    {
        Window window;
        window.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        BusyState busy(&window.widget);
        QVERIFY(!busy.dialog());

        QProgressDialog *dialog = busy.enter(window.controls(), QString());
        QCOMPARE(busy.dialog(), dialog);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), &window.widget);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Kelvora"));
        QCOMPARE(dialog->labelText(), QStringLiteral("Please wait..."));
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QCOMPARE(dialog->maximum(), 0);  // an endless bar
        QVERIFY(!window.listed->isEnabled());
        QVERIFY(!window.field->isEnabled());
        QVERIFY(window.other->isEnabled());  // only the listed controls
        // the other windows' input waits
        QSignalSpy clicks(window.other, &QPushButton::clicked);
        QTest::mouseClick(window.other, Qt::LeftButton);
        QCOMPARE(clicks.count(), 0);

        // entered again (a second user), then left once: it ends
        QCOMPARE(busy.enter(window.controls(), QStringLiteral("Finding common start date...")), dialog);
        QCOMPARE(dialog->labelText(), QStringLiteral("Finding common start date..."));
        busy.leave(window.controls());
        QVERIFY(!dialog->isVisible());
        QVERIFY(window.listed->isEnabled());
        QVERIFY(window.field->isEnabled());
        QTRY_COMPARE(clicks.count(), 1);  // the click waited, and was not lost

        // the dialog stays for the next use
        QCOMPARE(busy.enter(window.controls(), QStringLiteral("Fetching market data...")), dialog);
        QCOMPARE(dialog->labelText(), QStringLiteral("Fetching market data..."));
        busy.dismiss();  // closing: hidden, the hold over, the controls left as they are
        QVERIFY(!dialog->isVisible());
        QVERIFY(!window.listed->isEnabled());
        QTest::mouseClick(window.other, Qt::LeftButton);
        QCOMPARE(clicks.count(), 2);
    }

    void escape_and_closing_the_dialog_are_the_windows()
    {
        Window window;
        window.widget.show();
        BusyState busy(&window.widget);
        QSignalSpy escapes(&busy, &BusyState::escape_pressed);
        QSignalSpy closes(&busy, &BusyState::closed);
        QProgressDialog *dialog = busy.enter(window.controls(), QString());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        QApplication::setActiveWindow(dialog);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(dialog));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(escapes.count(), 1);
        QCOMPARE(closes.count(), 0);
        QVERIFY(!window.listed->isEnabled());  // the window decides what Escape does

        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            dialog->windowHandle());
        QCOMPARE(closes.count(), 1);
        QCOMPARE(escapes.count(), 1);
    }
};

QTEST_MAIN(TestBusyState)
#include "test_busy_state.moc"
