// The catalogue of the main window: loading, exporting, saving and restoring it, and
// the instrument tree built from it.
#include "app/main_window.h"

#include "chart/modern_chart.h"
#include "compare/compare_panel.h"
#include "core/empty_state.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "core/prompts.h"
#include "catalogue/builtin_catalogue.h"
#include "catalogue/categories_file.h"
#include "catalogue/category_tree.h"

namespace kelvora {

namespace {

QString folder_of(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

// --- the catalogue and its file

CategoryMap MainWindow::_deepcopy_categories(const CategoryMap &catalogue)
{
    return catalogue;  // CategoryMap holds its entries by value
}

std::pair<bool, QString> MainWindow::_load_categories_from_csv(const QString &path)
{
    const CategoriesReadResult result = read_categories_file(path);
    if (result.ok)
        categories = result.categories;
    return {result.ok, result.ok ? QStringLiteral("OK") : result.error};
}

bool MainWindow::_export_categories_to_csv(const QString &path, QString *error) const
{
    return write_categories_file(path, categories, error);
}

bool MainWindow::_save_categories_to_csv(const QString &path, QString *error) const
{
    return _export_categories_to_csv(path, error);
}

QVector<CategoryRow> MainWindow::_categories_to_rowdicts() const
{
    return categories.sorted_rows();
}

CategoryMap MainWindow::_rows_to_categories(const QVector<CategoryRow> &rows)
{
    return CategoryMap::from_rows(rows);
}

void MainWindow::_load_default_categories()
{
    const QString path = _ctx.paths.default_csv;
    if (QFileInfo::exists(path)) {
        const auto [ok, message] = _load_categories_from_csv(path);
        if (ok) {
            last_csv_path = path;
            return;
        }
        _ctx.prompts->warning(this, QStringLiteral("Load Failed"),
                              QStringLiteral("%1\n\nUsing built-in set.").arg(message));
    }
    categories = _deepcopy_categories(CATEGORIES_BUILTIN);
    last_csv_path.clear();
}

void MainWindow::_refresh_catalogue()
{
    _rebuild_tree();
    _update_compare_empty_state();
    _panel->set_common_label(QStringLiteral("Common start: —"));
    _panel->switch_to_auto_range();
    _debounce->start();
}

void MainWindow::_update_compare_empty_state()
{
    compare_empty_state->setVisible(chart->series_data().empty()
                                    && _selected_tickers().first.isEmpty());
}

void MainWindow::on_load_csv()
{
    const QString path = _ctx.prompts->open_file_name(this, QStringLiteral("Load CSV"), _last_csv_dir,
                                                      categories_file_filter());
    if (path.isEmpty())
        return;
    _last_csv_dir = folder_of(path);
    const CategoriesReadResult read = read_categories_file(path);
    if (!read.ok) {
        _ctx.prompts->critical(this, QStringLiteral("Load Failed"), read.error);
        return;
    }
    // The list in the tree is the user's work: it is replaced only when they say so.
    const auto answer = _ctx.prompts->question(
        this, QStringLiteral("Replace Instruments"),
        QStringLiteral("Replace the instrument list (%1 instruments) with the %2 instruments of "
                       "%3?")
            .arg(categories.rows().size())
            .arg(read.categories.rows().size())
            .arg(path),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    categories = read.categories;
    last_csv_path = path;
    _refresh_catalogue();
}

void MainWindow::on_export_csv()
{
    const QString path = _ctx.prompts->save_file_name(this, QStringLiteral("Export CSV"),
                                                      _last_csv_dir, categories_file_filter());
    if (path.isEmpty())
        return;
    _last_csv_dir = folder_of(path);
    QString error;
    if (!_export_categories_to_csv(path, &error)) {
        _ctx.prompts->critical(this, QStringLiteral("Export Failed"), error);
        return;
    }
    last_csv_path = path;
    _ctx.prompts->information(this, QStringLiteral("Exported"),
                              QStringLiteral("Saved to:\n%1").arg(path));
}

void MainWindow::on_save_as_default()
{
    const QString path = _ctx.paths.default_csv;
    QDir().mkpath(_ctx.paths.default_dir);
    QString error;
    if (!_save_categories_to_csv(path, &error)) {
        _ctx.prompts->critical(this, QStringLiteral("Save Failed"), error);
        return;
    }
    last_csv_path = path;
    _ctx.prompts->information(this, QStringLiteral("Saved"),
                              QStringLiteral("Saved as default:\n%1").arg(path));
}

void MainWindow::on_restore_builtin()
{
    categories = _deepcopy_categories(CATEGORIES_BUILTIN);
    _refresh_catalogue();
    const auto answer = _ctx.prompts->question(this, QStringLiteral("Restore Completed"),
                                               QStringLiteral("Save as startup default?"),
                                               QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        on_save_as_default();
}

// --- the instrument tree

void MainWindow::_rebuild_tree()
{
    fill_category_tree(tree, categories);
    _update_portfolio_instruments();
}

void MainWindow::_filter_tree(const QString &text)
{
    filter_category_tree(tree, text);
}

void MainWindow::on_tree_item_changed(QTreeWidgetItem *, int)
{
    _panel->switch_to_auto_range();
    _debounce->start();
    _update_compare_empty_state();
}

std::pair<QStringList, QStringList> MainWindow::_selected_tickers() const
{
    return ticked_instruments(tree);
}

QString MainWindow::_name_from_ticker(const QString &ticker) const
{
    return categories.display_name_of(ticker);
}

} // namespace kelvora
