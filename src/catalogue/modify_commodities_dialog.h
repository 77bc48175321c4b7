#pragma once

#include <memory>

#include <QDialog>
#include <QSet>
#include <QVector>

#include "catalogue/category_map.h"

class QTableWidget;

namespace kelvora {

class Prompts;

// The catalogue editor: one table row per entry, the category chosen from a combo,
// label and ticker typed in. Hands back the accepted rows and changes nothing itself.
//
// A row whose category is not one of ALLOWED_CATEGORIES (such as the built-in
// "Oil & Gas - E&P") keeps it: that row's combo offers its own category after the
// allowed ones and shows it selected, so the row comes back under its own category
// unless the user picks another one.
class ModifyCommoditiesDialog : public QDialog
{
    Q_OBJECT
public:
    ModifyCommoditiesDialog(const QVector<CategoryRow> &rows, std::shared_ptr<Prompts> prompts,
                            QWidget *parent = nullptr);

    // The accepted rows, or nothing until the user accepts.
    const QVector<CategoryRow> &result_rows() const { return _result_rows; }

    QTableWidget *table = nullptr;

private:
    struct Collected
    {
        bool ok = false;
        QString error;  // "Row {n}: ..." for the first row that fails
        QVector<CategoryRow> rows;
    };

    void _set_category_combo(int row, const QString &category);
    void _add_row();
    void _delete_selected();
    void _duplicate_selected();
    void _on_accept();
    Collected _collect_rows() const;

    QString _category_at(int row) const;
    QString _text_at(int row, int column) const;
    // The rows holding at least one selected cell, ascending.
    QVector<int> _selected_row_numbers() const;
    // The same, telling the user `hint` when no row is selected.
    QVector<int> _selected_rows_or_tell(const QString &hint);
    void _append_row(const QString &category, const QString &label, const QString &ticker);

    std::shared_ptr<Prompts> _prompts;
    QSet<QString> _kept_categories;  // categories of the given rows the combo does not offer
    QVector<CategoryRow> _result_rows;
};

} // namespace kelvora
