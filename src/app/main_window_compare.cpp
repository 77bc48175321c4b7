// The Compare workflow of the main window (placeholders until it arrives).
#include "app/main_window.h"

namespace kelvora {

void MainWindow::on_range_changed(int) {}
void MainWindow::on_manual_date_change() {}
void MainWindow::on_plot() {}
void MainWindow::on_clear() {}
void MainWindow::_export_chart_png() {}
void MainWindow::_run_common_start() {}

} // namespace kelvora
