#include "portfolio/import_preview_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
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

} // namespace kelvora
