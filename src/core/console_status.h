#pragma once

#include <QObject>
#include <QStringList>

#include "core/console.h"

class QLabel;
class QMainWindow;

namespace kelvora {

// Shows the console lines in a window's status bar while the window is open: the latest
// line as the text, the latest 100 in its tooltip. It installs itself as the console
// sink on construction; the sink it replaced still receives every line (standard error
// when there was none) and is put back on destruction. Any thread may write a line: it
// reaches the status bar through the event loop.
class ConsoleStatus : public QObject
{
    Q_OBJECT
public:
    explicit ConsoleStatus(QMainWindow *window);
    ~ConsoleStatus() override;

    // The lines shown so far, oldest first (the latest 100).
    const QStringList &messages() const { return _messages; }
    // The status bar's label, null until the first line arrives.
    QLabel *label() const { return _label; }

private:
    void _show(const QString &line);

    QMainWindow *_window;
    QStringList _messages;
    QLabel *_label = nullptr;
    ConsoleSink _sink_before;
};

} // namespace kelvora
