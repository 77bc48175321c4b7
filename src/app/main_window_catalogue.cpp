// Catalogue and instrument tree operations of the main window (placeholders until
// the catalogue arrives).
#include "app/main_window.h"

namespace kelvora {

void MainWindow::_load_default_categories() {}

void MainWindow::_rebuild_tree()
{
    _update_portfolio_instruments();
}

void MainWindow::_filter_tree(const QString &) {}

void MainWindow::on_tree_item_changed(QTreeWidgetItem *, int) {}

} // namespace kelvora
