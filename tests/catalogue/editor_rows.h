#pragma once

// The catalogue editor's table read the way its user sees it.

#include <QComboBox>
#include <QTableWidget>

#include "catalogue/modify_commodities_dialog.h"
#include "category_rows.h"

namespace kelvora::test {

// A category of "-" stands for a row whose category cell holds no combo.
inline const QString NO_COMBO = QStringLiteral("-");

inline QComboBox *combo_at(const ModifyCommoditiesDialog &d, int row)
{
    return qobject_cast<QComboBox *>(d.table->cellWidget(row, 0));
}

// What the table shows, row by row: the combo's text, the label and the ticker.
inline Rows shown_rows(const ModifyCommoditiesDialog &d)
{
    Rows out;
    for (int r = 0; r < d.table->rowCount(); ++r) {
        QComboBox *combo = combo_at(d, r);
        const QTableWidgetItem *label = d.table->item(r, 1);
        const QTableWidgetItem *ticker = d.table->item(r, 2);
        out.push_back({combo ? combo->currentText() : NO_COMBO, label ? label->text() : QString(),
                       ticker ? ticker->text() : QString()});
    }
    return out;
}

} // namespace kelvora::test
