#include "core/console_status.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>

#include "core/plain_text.h"

namespace kelvora {

ConsoleStatus::ConsoleStatus(QMainWindow *window) : QObject(window), _window(window)
{
    QPointer<ConsoleStatus> self(this);
    _sink_before = set_console_sink({});
    set_console_sink([self, before = _sink_before](const QString &line) {
        if (before)
            before(line);
        else
            console_line_to_standard_error(line);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, line] {
                if (self)
                    self->_show(line);
            },
            Qt::QueuedConnection);
    });
}

ConsoleStatus::~ConsoleStatus()
{
    set_console_sink(std::move(_sink_before));
}

void ConsoleStatus::_show(const QString &line)
{
    _messages.append(line);
    while (_messages.size() > 100)
        _messages.removeFirst();
    if (!_label) {
        _label = new QLabel;
        _label->setObjectName(QStringLiteral("console_line"));
        _label->setTextFormat(Qt::PlainText);
        _label->setStyleSheet(QStringLiteral("color: #f0f0f1;"));
        _window->statusBar()->addWidget(_label, 1);
        // The bar is made with the first line, after the window is on screen: a child
        // made then stays hidden until it is shown.
        _window->statusBar()->show();
    }
    _label->setText(line);
    _label->setToolTip(plain_tooltip(QStringLiteral("Messages:\n") + _messages.join(QLatin1Char('\n'))));
}

} // namespace kelvora
