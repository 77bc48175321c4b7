#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kelvora::test {

// Acts on the next dialog of type D once it is shown (by exec, which blocks the
// test until the dialog closes): `act` fills it in and accepts or rejects it.
// Returns a flag that turns true once `act` has run.
template <typename D>
std::shared_ptr<bool> when_shown(std::function<void(D &)> act)
{
    auto ran = std::make_shared<bool>(false);
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ran] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<D *>(top);
            if (dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                *ran = true;
                act(*dialog);
                return;
            }
        }
    });
    timer->start();
    return ran;
}

} // namespace kelvora::test
