// Theme and menu bar of the main window (placeholders until the dark theme and
// the full menus are in place).
#include "app/main_window.h"

#include <QAction>
#include <QKeySequence>

namespace kelvora {

void MainWindow::_build_menubar()
{
    // Until the File menu exists, the export key is bound on the window itself.
    auto *export_action = new QAction(QStringLiteral("Export Chart as PNG…"), this);
    export_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    export_action->setShortcutContext(Qt::WindowShortcut);
    connect(export_action, &QAction::triggered, this, &MainWindow::_export_chart_png);
    addAction(export_action);
}

void MainWindow::_apply_dark_theme() {}

} // namespace kelvora
