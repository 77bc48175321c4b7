#pragma once

#include <QDialog>

#include <functional>

#include "portfolio/transfer/import_plan.h"
#include "portfolio/transfer/portfolio_import.h"
#include "portfolio/transfer/symbol_resolver.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kelvora {

// Shows the first 20 rows of an import file with its columns and the expected
// format; accepted by OK, rejected by Cancel. For display only: the import reads
// its rows from the table it was given, never from these cells.
class ImportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ImportPreviewDialog(const ImportTable &table, QWidget *parent = nullptr);

    QTableWidget *table = nullptr;
};

// The preview of a broker's file, before anything is imported: the mapping found
// (file column -> meaning, each a choice the user may change), the day/month order,
// and the first 1,000 rows as they will import, with the symbol chosen for each
// (editable: a correction is remembered for the next import) and the rows that will
// fail marked with their reason. "Save Mapping" keeps the mapping under a name for
// files with the same header. Changes go into the plan it was given; on OK the
// corrections are written (see `corrections_error`).
class BrokerPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    // `resolve` chooses the rows' symbols again after a change of the mapping or a
    // correction (the import's resolver with the corrections given).
    BrokerPreviewDialog(ImportPlan &plan, SymbolCorrections corrections,
                        std::function<void(QVector<BrokerRow> &, const SymbolCorrections &)> resolve,
                        QString mappings_file, QString corrections_file, QWidget *parent = nullptr);

    static constexpr int SHOWN_ROWS = 1000;

    QLabel *summary = nullptr;
    QTableWidget *mapping_table = nullptr;  // one row per file column: name, meaning
    QComboBox *date_order = nullptr;        // "Not chosen", "Day first", "Month first"
    QTableWidget *rows_table = nullptr;     // Row, Type, Symbol, Date, Units, Amount, Fees, Name, Problem
    QLineEdit *mapping_name = nullptr;
    QPushButton *save_mapping = nullptr;
    QLabel *status = nullptr;               // what Save Mapping did
    QString corrections_error;              // why the corrections could not be written

    const SymbolCorrections &corrections() const { return _corrections; }
    // Writes the corrections (a failure in `corrections_error`), then closes Accepted.
    void accept() override;
    // Sets the meaning of file column `column`, as the user's choice does.
    void set_field(int column, BrokerField field);

private:
    void _reread();
    void _fill_rows();
    void _symbol_edited(int row, int column);
    void _save_mapping();

    ImportPlan &_plan;
    SymbolCorrections _corrections;
    std::function<void(QVector<BrokerRow> &, const SymbolCorrections &)> _resolve;
    QString _mappings_file;
    QString _corrections_file;
    bool _filling = false;
};

} // namespace kelvora
