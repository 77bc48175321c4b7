#pragma once

#include <QDialog>

#include "portfolio/portfolio_import.h"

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

} // namespace kelvora
