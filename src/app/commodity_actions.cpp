#include "app/commodity_actions.h"

#include <QDir>
#include <QFileInfo>

#include "app/main_window.h"
#include "core/prompts.h"
#include "catalogue/categories_file.h"
#include "catalogue/modify_commodities_dialog.h"

namespace kelvora {

void CommodityActions::modify(MainWindow *window, const DialogRunner &run_dialog)
{
    Prompts &prompts = *window->context().prompts;

    ModifyCommoditiesDialog dialog(window->_categories_to_rowdicts(), window->context().prompts,
                                   window);
    const int code = run_dialog ? run_dialog(dialog) : dialog.exec();
    if (code != QDialog::Accepted)
        return;

    const QVector<CategoryRow> rows = dialog.result_rows();
    if (rows.isEmpty()) {
        prompts.information(window, QStringLiteral("No changes"),
                            QStringLiteral("No valid rows provided."));
        return;
    }
    window->categories = MainWindow::_rows_to_categories(rows);
    window->_refresh_catalogue();

    QString path = window->last_csv_path;
    if (path.isEmpty()) {
        QDir().mkpath(window->context().paths.default_dir);
        path = prompts.save_file_name(
            window, QStringLiteral("Save Categories CSV"),
            QDir(window->_last_csv_dir).filePath(QStringLiteral("categories.csv")),
            categories_file_filter());
        if (path.isEmpty()) {
            prompts.information(window, QStringLiteral("Updated (not saved)"),
                                QStringLiteral("Changes applied but not saved."));
            return;
        }
        window->_last_csv_dir = QFileInfo(path).absolutePath();
    }

    window->last_csv_path = path;
    QString error;
    if (!window->_save_categories_to_csv(path, &error)) {
        prompts.critical(window, QStringLiteral("Save Failed"), error);
        return;
    }
    prompts.information(window, QStringLiteral("Saved"),
                        QStringLiteral("Categories saved to:\n%1").arg(path));
}

} // namespace kelvora
