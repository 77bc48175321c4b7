#include "portfolio/widgets/import_preview_dialog.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvora {

ImportPreviewDialog::ImportPreviewDialog(const ImportTable &data, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import Preview"));
    resize(800, 500);
    auto *layout = new QVBoxLayout(this);

    const int count = data.rows.size();
    auto *found = new QLabel(QStringLiteral("<b>Found %1 rows to import</b><br>Columns: %2")
                                 .arg(count)
                                 .arg(data.columns.join(QStringLiteral(", ")).toHtmlEscaped()),
                             this);
    found->setTextFormat(Qt::RichText);
    layout->addWidget(found);

    const int shown = std::min(count, 20);
    table = new QTableWidget(shown, data.columns.size(), this);
    table->setHorizontalHeaderLabels(data.columns);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int r = 0; r < shown; ++r) {
        const QStringList &cells = data.rows.at(r);
        for (int c = 0; c < data.columns.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells.value(c)));
    }
    layout->addWidget(table);

    if (count > 20) {
        auto *more = new QLabel(QStringLiteral("<i>Showing first 20 of %1 rows...</i>").arg(count),
                                this);
        more->setTextFormat(Qt::RichText);
        layout->addWidget(more);
    }

    auto *format = new QLabel(
        QStringLiteral("<b>Expected CSV format:</b><br>Required: <code>Ticker, Date, Amount</code>"
                       "<br>Optional: <code>Name, Broker, Account Type, Fees, Units, Price, "
                       "Notes</code><br>Date formats: YYYY-MM-DD, DD/MM/YYYY, DD-MM-YYYY"),
        this);
    format->setTextFormat(Qt::RichText);
    format->setStyleSheet(QStringLiteral("background: #2a2a2b; padding: 10px; border-radius: 5px;"));
    layout->addWidget(format);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

namespace {

const int COL_SYMBOL = 2;
const int COL_PROBLEM = 8;

} // namespace

BrokerPreviewDialog::BrokerPreviewDialog(
    ImportPlan &plan, SymbolCorrections corrections,
    std::function<void(QVector<BrokerRow> &, const SymbolCorrections &)> resolve,
    QString mappings_file, QString corrections_file, QWidget *parent)
    : QDialog(parent), _plan(plan), _corrections(std::move(corrections)),
      _resolve(std::move(resolve)), _mappings_file(std::move(mappings_file)),
      _corrections_file(std::move(corrections_file))
{
    setWindowTitle(QStringLiteral("Import Preview"));
    resize(1000, 640);
    auto *layout = new QVBoxLayout(this);
    summary = new QLabel(this);
    summary->setTextFormat(Qt::RichText);
    summary->setWordWrap(true);
    layout->addWidget(summary);

    auto *middle = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("<b>Columns of the file</b>"), this));
    mapping_table = new QTableWidget(plan.file.header.size(), 2, this);
    mapping_table->setHorizontalHeaderLabels({QStringLiteral("File column"), QStringLiteral("Meaning")});
    mapping_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    mapping_table->verticalHeader()->hide();
    for (int c = 0; c < plan.file.header.size(); ++c) {
        auto *name = new QTableWidgetItem(plan.file.header.at(c));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        mapping_table->setItem(c, 0, name);
        auto *choice = new QComboBox(mapping_table);
        for (BrokerField f : all_broker_fields())
            choice->addItem(broker_field_label(f), static_cast<int>(f));
        choice->setCurrentIndex(all_broker_fields().indexOf(plan.mapping.fields.value(c)));
        connect(choice, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, c, choice](int) {
            set_field(c, static_cast<BrokerField>(choice->currentData().toInt()));
        });
        mapping_table->setCellWidget(c, 1, choice);
    }
    left->addWidget(mapping_table);
    auto *order_row = new QHBoxLayout;
    order_row->addWidget(new QLabel(QStringLiteral("Dates:"), this));
    date_order = new QComboBox(this);
    date_order->addItems({QStringLiteral("Not chosen"), QStringLiteral("Day first (31/01/2024)"),
                          QStringLiteral("Month first (01/31/2024)")});
    date_order->setCurrentIndex(static_cast<int>(plan.mapping.date_order));
    connect(date_order, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        _plan.mapping.date_order = static_cast<DateOrder>(index);
        _reread();
    });
    order_row->addWidget(date_order, 1);
    left->addLayout(order_row);
    auto *save_row = new QHBoxLayout;
    mapping_name = new QLineEdit(this);
    mapping_name->setPlaceholderText(QStringLiteral("Mapping name"));
    save_mapping = new QPushButton(QStringLiteral("Save Mapping"), this);
    connect(save_mapping, &QPushButton::clicked, this, &BrokerPreviewDialog::_save_mapping);
    save_row->addWidget(mapping_name, 1);
    save_row->addWidget(save_mapping);
    left->addLayout(save_row);
    status = new QLabel(this);
    left->addWidget(status);
    middle->addLayout(left, 1);

    rows_table = new QTableWidget(0, 9, this);
    rows_table->setHorizontalHeaderLabels(
        {QStringLiteral("Row"), QStringLiteral("Type"), QStringLiteral("Symbol"), QStringLiteral("Date"),
         QStringLiteral("Units"), QStringLiteral("Amount (paid, or sale proceeds)"),
         QStringLiteral("Fees"), QStringLiteral("Name"), QStringLiteral("Problem")});
    rows_table->horizontalHeaderItem(COL_SYMBOL)
        ->setToolTip(QStringLiteral("The service's symbol chosen for the row; type another to correct "
                                    "it (remembered for the next import)"));
    rows_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    rows_table->horizontalHeader()->setStretchLastSection(true);
    connect(rows_table, &QTableWidget::cellChanged, this, &BrokerPreviewDialog::_symbol_edited);
    middle->addWidget(rows_table, 3);
    layout->addLayout(middle, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    _fill_rows();
}

void BrokerPreviewDialog::accept()
{
    corrections_error.clear();
    if (!_corrections_file.isEmpty()
        && !save_symbol_corrections(_corrections_file, _corrections, &corrections_error))
        status->setText(corrections_error);
    QDialog::accept();
}

void BrokerPreviewDialog::set_field(int column, BrokerField field)
{
    if (column < 0 || column >= _plan.mapping.fields.size())
        return;
    _plan.mapping.fields[column] = field;
    _plan.mapping.preset.clear();  // the user's own mapping from now on
    if (_plan.mapping.date_order == DateOrder::Undecided)
        _plan.mapping.date_order = decide_date_order(_plan.file, _plan.mapping.fields);
    {
        const QSignalBlocker block(date_order);
        date_order->setCurrentIndex(static_cast<int>(_plan.mapping.date_order));
    }
    if (auto *choice = qobject_cast<QComboBox *>(mapping_table->cellWidget(column, 1))) {
        const QSignalBlocker block(choice);
        choice->setCurrentIndex(all_broker_fields().indexOf(field));
    }
    _reread();
}

void BrokerPreviewDialog::_reread()
{
    read_plan_rows(_plan);
    if (_resolve)
        _resolve(_plan.read.rows, _corrections);
    _fill_rows();
}

void BrokerPreviewDialog::_fill_rows()
{
    _filling = true;
    const ImportTable shown = plan_preview_table(_plan, SHOWN_ROWS);
    rows_table->setRowCount(shown.rows.size());
    int failing = 0;
    for (const BrokerRow &r : _plan.read.rows)
        failing += r.error.isEmpty() ? 0 : 1;
    const QBrush bad(QColor(QStringLiteral("#f87171")));
    for (int r = 0; r < shown.rows.size(); ++r) {
        const QStringList &cells = shown.rows.at(r);
        const bool fails = !cells.value(COL_PROBLEM).isEmpty();
        for (int c = 0; c < shown.columns.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.value(c));
            if (c != COL_SYMBOL)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (fails)
                item->setForeground(bad);
            rows_table->setItem(r, c, item);
        }
    }
    const QStringList missing = missing_broker_fields(_plan.mapping);
    QString text = QStringLiteral("<b>Found %1 rows to import</b>").arg(_plan.read.rows.size());
    text += !_plan.saved_mapping.isEmpty()
                ? QStringLiteral("<br>Read with your saved mapping \"%1\"; change any meaning on the left.")
                      .arg(_plan.saved_mapping.toHtmlEscaped())
            : _plan.mapping.preset.isEmpty()
                ? QStringLiteral("<br>Columns mapped by their names; change any meaning on the left.")
                : QStringLiteral("<br>Recognised as a %1 file.").arg(_plan.mapping.preset.toHtmlEscaped());
    if (failing > 0)
        text += QStringLiteral("<br><span style=\"color:#f87171\">%1 row(s) will fail: the reason is "
                               "in their Problem column.</span>")
                    .arg(failing);
    const QString skipped = skipped_rows_text(_plan.read);
    if (!skipped.isEmpty())
        text += QStringLiteral("<br>") + skipped.toHtmlEscaped();
    for (const QString &note : _plan.money_notes)
        text += QStringLiteral("<br>") + note.toHtmlEscaped();
    if (!missing.isEmpty())
        text += QStringLiteral("<br><span style=\"color:#f87171\">No column is chosen for: %1.</span>")
                    .arg(missing.join(QStringLiteral(", ")));
    if (_plan.read.rows.size() > SHOWN_ROWS)
        text += QStringLiteral("<br><i>Showing first %1 of %2 rows...</i>")
                    .arg(SHOWN_ROWS)
                    .arg(_plan.read.rows.size());
    summary->setText(text);
    _filling = false;
}

void BrokerPreviewDialog::_symbol_edited(int row, int column)
{
    if (_filling || column != COL_SYMBOL || row < 0 || row >= _plan.read.rows.size())
        return;
    const QString symbol = rows_table->item(row, column)->text().trimmed().toUpper();
    const QString key = symbol_key(_plan.read.rows.at(row));
    if (symbol.isEmpty())
        _corrections.by_key.remove(key);
    else
        _corrections.by_key.insert(key, symbol);
    // Every row of that share takes the correction, and a row that failed for want
    // of a symbol is read again.
    _reread();
}

void BrokerPreviewDialog::_save_mapping()
{
    const QString name = mapping_name->text().trimmed();
    if (name.isEmpty()) {
        status->setText(QStringLiteral("Give the mapping a name first."));
        return;
    }
    QVector<SavedMapping> saved;
    QString error;
    if (!load_saved_mappings(_mappings_file, &saved, &error)) {
        status->setText(error);
        return;
    }
    for (int i = saved.size() - 1; i >= 0; --i) {
        if (saved.at(i).name == name)
            saved.removeAt(i);
    }
    const QString order = _plan.mapping.date_order == DateOrder::DayFirst     ? QStringLiteral("dmy")
                          : _plan.mapping.date_order == DateOrder::MonthFirst ? QStringLiteral("mdy")
                                                                              : QString();
    saved.append({name, _plan.file.header, _plan.mapping.fields, order});
    if (!save_saved_mappings(_mappings_file, saved, &error)) {
        status->setText(error);
        return;
    }
    status->setText(QStringLiteral("Saved as \"%1\": offered again for files with this header.").arg(name));
}

} // namespace kelvora
