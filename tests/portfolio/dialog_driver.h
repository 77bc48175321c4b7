#pragma once

#include <QApplication>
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

} // namespace kelvora::test
