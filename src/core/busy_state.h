#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace kelvora {

class InputHold;

// The busy state of a window: the controls it names disabled, an endless busy dialog
// titled "Kelvora" in front (made on first use and kept for the next), and every other
// window's input held until the state ends. It is not counted: whoever leaves it ends it.
// The dialog is not modal, since Qt refuses the window system's close request to a window
// that a modal dialog blocks and closing must always end the program; the hold keeps the
// other windows from taking input instead. What Escape in the dialog or closing it means
// is the window's (`escape_pressed`, `closed`).
class BusyState : public QObject
{
    Q_OBJECT
public:
    // `window` is the dialog's parent.
    explicit BusyState(QWidget *window);
    ~BusyState() override;

    // Disables `controls` and shows the dialog with `message` ("Please wait..." when
    // empty). Returns the dialog.
    QProgressDialog *enter(const QList<QWidget *> &controls, const QString &message);
    // Enables `controls`, ends the hold and hides the dialog.
    void leave(const QList<QWidget *> &controls);
    // Ends the hold and hides the dialog, leaving the controls as they are (the window
    // is closing).
    void dismiss();
    // The dialog, null until the state is first entered.
    QProgressDialog *dialog() const { return _dialog; }

Q_SIGNALS:
    void escape_pressed();
    void closed();

private:
    QWidget *_window;
    QProgressDialog *_dialog = nullptr;
    std::unique_ptr<InputHold> _hold;
};

} // namespace kelvora
