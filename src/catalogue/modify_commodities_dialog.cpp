#include "catalogue/modify_commodities_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/prompts.h"
#include "catalogue/builtin_catalogue.h"

namespace kelvora {

namespace {
const int LABEL_COLUMN = 1;
const int TICKER_COLUMN = 2;
} // namespace

ModifyCommoditiesDialog::ModifyCommoditiesDialog(const QVector<CategoryRow> &rows,
                                                 std::shared_ptr<Prompts> prompts, QWidget *parent)
    : QDialog(parent), _prompts(std::move(prompts))
{
    setWindowTitle(QStringLiteral("Kelvora - Modify Commodities"));
    resize(900, 520);

    for (const CategoryRow &r : rows) {
        if (!r.category.isEmpty() && !ALLOWED_CATEGORIES.contains(r.category))
            _kept_categories.insert(r.category);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral(
        "Edit in place. Columns: Category (required) • Label (optional) • Ticker (required)")));

    table = new QTableWidget(std::max(1, rows.size()), 3, this);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Category"), QStringLiteral("Label"), QStringLiteral("Ticker")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (rows.isEmpty()) {
        _set_category_combo(0, ALLOWED_CATEGORIES.front());
    }
    for (int r = 0; r < rows.size(); ++r) {
        _set_category_combo(r, rows[r].category);
        table->item(r, LABEL_COLUMN)->setText(rows[r].label);
        table->item(r, TICKER_COLUMN)->setText(rows[r].ticker);
    }
    layout->addWidget(table);

    auto *row_buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Add Row"));
    auto *duplicate = new QPushButton(QStringLiteral("Duplicate Selected"));
    auto *remove = new QPushButton(QStringLiteral("Delete Selected"));
    connect(add, &QPushButton::clicked, this, &ModifyCommoditiesDialog::_add_row);
    connect(duplicate, &QPushButton::clicked, this, &ModifyCommoditiesDialog::_duplicate_selected);
    connect(remove, &QPushButton::clicked, this, &ModifyCommoditiesDialog::_delete_selected);
    row_buttons->addWidget(add);
    row_buttons->addWidget(duplicate);
    row_buttons->addWidget(remove);
    row_buttons->addStretch();
    layout->addLayout(row_buttons);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &ModifyCommoditiesDialog::_on_accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // Left to itself the dialog gives the focus to the first row's combo, and a focused
    // cell widget selects its row: "Delete Selected" pressed at once would delete a row
    // the user never chose. The table takes the focus, on a plain cell, selecting nothing.
    table->selectionModel()->setCurrentIndex(table->model()->index(0, LABEL_COLUMN),
                                             QItemSelectionModel::NoUpdate);
    table->setFocus(Qt::OtherFocusReason);
}

void ModifyCommoditiesDialog::_set_category_combo(int row, const QString &category)
{
    auto *combo = new QComboBox(table);
    combo->addItems(ALLOWED_CATEGORIES);
    if (ALLOWED_CATEGORIES.contains(category)) {
        combo->setCurrentIndex(ALLOWED_CATEGORIES.indexOf(category));
    } else if (_kept_categories.contains(category)) {
        combo->addItem(category);
        combo->setCurrentIndex(combo->count() - 1);
    }
    table->setCellWidget(row, 0, combo);
    for (int column : {LABEL_COLUMN, TICKER_COLUMN}) {
        if (!table->item(row, column))
            table->setItem(row, column, new QTableWidgetItem);
    }
}

void ModifyCommoditiesDialog::_append_row(const QString &category, const QString &label,
                                          const QString &ticker)
{
    const int row = table->rowCount();
    table->insertRow(row);
    _set_category_combo(row, category);
    table->item(row, LABEL_COLUMN)->setText(label);
    table->item(row, TICKER_COLUMN)->setText(ticker);
}

void ModifyCommoditiesDialog::_add_row()
{
    _append_row(ALLOWED_CATEGORIES.front(), QString(), QString());
    // The new row is at the end, often out of sight: show it and start on its label.
    QTableWidgetItem *label = table->item(table->rowCount() - 1, LABEL_COLUMN);
    table->scrollToItem(label);
    table->setCurrentItem(label);
    table->editItem(label);
}

QVector<int> ModifyCommoditiesDialog::_selected_row_numbers() const
{
    QVector<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QVector<int> ModifyCommoditiesDialog::_selected_rows_or_tell(const QString &hint)
{
    const QVector<int> rows = _selected_row_numbers();
    if (rows.isEmpty())
        _prompts->information(this, QStringLiteral("Nothing selected"), hint);
    return rows;
}

void ModifyCommoditiesDialog::_delete_selected()
{
    const QVector<int> rows = _selected_rows_or_tell(QStringLiteral("Select rows to delete."));
    if (rows.isEmpty())
        return;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        table->removeRow(*it);
    if (table->rowCount() == 0)
        _add_row();
}

void ModifyCommoditiesDialog::_duplicate_selected()
{
    const QVector<int> rows = _selected_rows_or_tell(QStringLiteral("Select rows to duplicate."));
    if (rows.isEmpty())
        return;
    for (int r : rows) {
        const QString category = table->cellWidget(r, 0) ? _category_at(r) : ALLOWED_CATEGORIES.front();
        _append_row(category, _text_at(r, LABEL_COLUMN), _text_at(r, TICKER_COLUMN));
    }
}

QString ModifyCommoditiesDialog::_category_at(int row) const
{
    const auto *combo = qobject_cast<const QComboBox *>(table->cellWidget(row, 0));
    return combo ? combo->currentText() : QString();
}

QString ModifyCommoditiesDialog::_text_at(int row, int column) const
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

ModifyCommoditiesDialog::Collected ModifyCommoditiesDialog::_collect_rows() const
{
    Collected out;
    for (int r = 0; r < table->rowCount(); ++r) {
        const int n = r + 1;
        const QString category = _category_at(r).trimmed();
        QString label = _text_at(r, LABEL_COLUMN).trimmed();
        const QString ticker = _text_at(r, TICKER_COLUMN).trimmed();
        if (label.isEmpty() && ticker.isEmpty())
            continue;
        if (!ALLOWED_CATEGORIES.contains(category) && !_kept_categories.contains(category)) {
            out.error = QStringLiteral("Row %1: Invalid category.").arg(n);
            return out;
        }
        if (ticker.isEmpty()) {
            out.error = QStringLiteral("Row %1: Ticker is required.").arg(n);
            return out;
        }
        if (label.isEmpty())
            label = ticker;
        out.rows.push_back({category, label, ticker});
    }
    out.ok = true;
    return out;
}

void ModifyCommoditiesDialog::_on_accept()
{
    const Collected collected = _collect_rows();
    if (!collected.ok) {
        _prompts->warning(this, QStringLiteral("Invalid input"), collected.error);
        return;
    }
    _result_rows = collected.rows;
    accept();
}

} // namespace kelvora
