#pragma once

#include <QByteArray>
#include <QString>

#include "catalogue/category_map.h"

namespace kelvora {

// The categories file: CSV in UTF-8 without a header line, one entry per line as
// category, display name (label), ticker.
//
// Reading is tolerant: a file of two fields per line is read as category and ticker
// (the label being the ticker), fields past the third are ignored, fields are trimmed,
// a missing label becomes the ticker, and lines without a category or a ticker are
// dropped. A first line of the file's own column names (Category, Label, Ticker) is
// no entry; a file whose first line is a header of another table (two or more of
// the usual column names: Ticker, Date, Amount, Name, Category, ...) is refused
// with a reason that says so. A later line with the same category and label replaces the earlier line's
// ticker in the earlier line's place.
struct CategoriesReadResult
{
    bool ok = false;
    QString error;  // why the file was refused; empty when read
    CategoryMap categories;
};

CategoriesReadResult read_categories_csv(const QByteArray &data);
CategoriesReadResult read_categories_file(const QString &path);

// Exactly three fields per entry, categories in catalogue order, entries in theirs.
QByteArray write_categories_csv(const CategoryMap &categories);
// Replaces the file at `path` in one step; false and the reason on failure.
bool write_categories_file(const QString &path, const CategoryMap &categories,
                           QString *error = nullptr);

// The filters of the file dialogs that choose a categories file.
QString categories_file_filter();

} // namespace kelvora
