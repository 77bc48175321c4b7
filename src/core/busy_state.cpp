#include "core/busy_state.h"

#include <QKeySequence>
#include <QProgressDialog>
#include <QShortcut>

#include "core/background_call.h"

namespace kelvora {

BusyState::BusyState(QWidget *window) : QObject(window), _window(window) {}

BusyState::~BusyState() = default;

QProgressDialog *BusyState::enter(const QList<QWidget *> &controls, const QString &message)
{
    for (QWidget *w : controls)
        w->setEnabled(false);
    if (!_dialog) {
        _dialog = new QProgressDialog(_window);
        _dialog->setWindowTitle(QStringLiteral("Kelvora"));
        _dialog->setWindowModality(Qt::NonModal);
        _dialog->setMinimumDuration(0);
        _dialog->setRange(0, 0);
        _dialog->setCancelButton(nullptr);
        _dialog->setAutoClose(false);
        _dialog->setAutoReset(false);
        // The dialog holds the keyboard while busy: Escape pressed there must reach the
        // window instead of just hiding the dialog.
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), _dialog);
        connect(escape, &QShortcut::activated, this, &BusyState::escape_pressed);
        connect(_dialog, &QProgressDialog::canceled, this, &BusyState::closed);
    }
    _dialog->setLabelText(message.isEmpty() ? QStringLiteral("Please wait...") : message);
    _dialog->show();
    _dialog->raise();
    _dialog->activateWindow();
    if (!_hold)
        _hold = std::make_unique<InputHold>(_dialog);
    return _dialog;
}

void BusyState::leave(const QList<QWidget *> &controls)
{
    for (QWidget *w : controls)
        w->setEnabled(true);
    dismiss();
}

void BusyState::dismiss()
{
    _hold.reset();
    if (_dialog)
        _dialog->hide();
}

} // namespace kelvora
