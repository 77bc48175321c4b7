#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvora {

// Spreadsheet programs run a CSV cell that begins with "=", "+", "-", "@", a tab or
// a carriage return as a formula (a name "=HYPERLINK(...)" would open as a live
// link). Every CSV Kelvora exports writes such a text cell with a leading "'",
// which spreadsheets read as "text follows"; a cell that is a plain number
// ("-4.5", "+12.3", "1e-05") is written as it is. A text that itself begins with
// "'" before such a character gets one more "'", so the import's taking off one
// always gives back the text exactly.

// The cell as an export writes it.
QString neutralise_formula(const QString &cell);
// Every cell of the rows, as an export writes them.
QVector<QStringList> neutralise_formulas(QVector<QStringList> rows);
// The cell as the import reads it: the one "'" neutralise_formula puts before such
// a cell is taken off again, so an exported text reads back as it was.
QString strip_formula_mark(const QString &cell);

} // namespace kelvora
