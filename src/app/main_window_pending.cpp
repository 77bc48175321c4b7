// PENDING: empty stand-ins for the catalogue file actions the File menu is wired
// to. Removed when the catalogue's real actions are merged.
#include "app/main_window.h"

namespace kelvora {

void MainWindow::on_load_csv() {}
void MainWindow::on_export_csv() {}
void MainWindow::on_save_as_default() {}
void MainWindow::on_restore_builtin() {}

void CommodityActions::modify(MainWindow *) {}

} // namespace kelvora
