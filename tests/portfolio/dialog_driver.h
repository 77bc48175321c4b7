#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kelvora::test {

// Watches for a dialog while it lives; `ran` turns true once it has acted on one.
struct DialogWatch
{
    QTimer timer;
    bool ran = false;
};

// Acts on the next dialog of type D once it is shown (by exec, which blocks the
// test until the dialog closes): `act` fills it in and accepts or rejects it.
// Keep the watch until the dialog has closed; dropping it stops the watching.
template <typename D>
std::unique_ptr<DialogWatch> when_shown(std::function<void(D &)> act)
{
    auto watch = std::make_unique<DialogWatch>();
    DialogWatch *w = watch.get();
    w->timer.setInterval(5);
    QObject::connect(&w->timer, &QTimer::timeout, [w, act] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<D *>(top);
            if (dialog && dialog->isVisible()) {
                w->timer.stop();
                w->ran = true;
                act(*dialog);
                return;
            }
        }
    });
    w->timer.start();
    return watch;
}

// Presses the OK button of `dialog`, as the user does: the dialog's own check runs,
// and it closes Accepted only when that passes.
inline void press_ok(QDialog &dialog)
{
    auto *box = dialog.findChild<QDialogButtonBox *>();
    QAbstractButton *ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
    QVERIFY2(ok && ok->isEnabled(), qPrintable(dialog.windowTitle()));
    ok->click();
}

} // namespace kelvora::test
