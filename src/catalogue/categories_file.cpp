#include "catalogue/categories_file.h"

#include "core/csv_formula.h"
#include "core/csv_io.h"

namespace kelvora {

namespace {

// Names that head the columns of other tables (a broker's transactions, the
// portfolio's exports, a spreadsheet's own categories with a title line); two of
// them in the first line make it a header, which a categories file never has.
bool is_other_header(const QStringList &first)
{
    static const QStringList words{
        "ticker", "symbol", "date", "amount", "name", "category", "label", "units", "quantity",
        "shares", "price", "type", "action", "isin", "broker", "account type", "fees", "notes",
        "total", "value", "time", "timestamp", "trade date", "description", "details", "balance",
        "currency", "instrument", "commission"};
    int hits = 0;
    for (const QString &field : first) {
        if (words.contains(field.trimmed().toLower()))
            ++hits;
    }
    return hits >= 2;
}

// "Category, Label, Ticker" (or "Category, Ticker"), in any case: the file's own
// column names.
bool is_own_header(const QStringList &first)
{
    QStringList names;
    for (const QString &field : first)
        names.append(field.trimmed().toLower());
    return names == QStringList{"category", "label", "ticker"}
           || names == QStringList{"category", "ticker"};
}

CategoriesReadResult from_csv(const CsvReadResult &csv)
{
    CategoriesReadResult result;
    if (!csv.ok) {
        result.error = csv.error;
        return result;
    }
    if (csv.rows.isEmpty()) {
        result.error = QStringLiteral("No valid rows found.");
        return result;
    }
    QVector<QStringList> rows = csv.rows;
    if (is_own_header(rows.front()))
        rows.removeFirst();  // a title line some spreadsheets keep: no instrument
    if (rows.isEmpty()) {
        result.error = QStringLiteral("No valid rows found.");
        return result;
    }
    if (is_other_header(rows.front())) {
        result.error =
            QStringLiteral("This is not a categories file: its first line is a header (%1). A "
                           "categories file has no header and one instrument per line: category, "
                           "label, ticker.")
                .arg(rows.front().join(QStringLiteral(", ")));
        return result;
    }
    // Every record has the width of the first line.
    const int width = rows.front().size();
    if (width < 2) {
        result.error = QStringLiteral("CSV must have 2 or 3 columns.");
        return result;
    }
    CategoryMap map;
    for (const QStringList &fields : rows) {
        const QString category = strip_formula_mark(fields[0]).trimmed();
        const QString ticker = strip_formula_mark(width == 2 ? fields[1] : fields[2]).trimmed();
        QString label = width == 2 ? QString() : strip_formula_mark(fields[1]).trimmed();
        if (category.isEmpty() || ticker.isEmpty())
            continue;
        if (label.isEmpty())
            label = ticker;
        map.insert(category, label, ticker);
    }
    if (map.is_empty()) {
        result.error = QStringLiteral("No valid rows found.");
        return result;
    }
    result.ok = true;
    result.categories = map;
    return result;
}

QVector<QStringList> to_records(const CategoryMap &categories)
{
    QVector<QStringList> records;
    for (const CategoryRow &row : categories.rows())
        records.push_back({neutralise_formula(row.category), neutralise_formula(row.label),
                           neutralise_formula(row.ticker)});
    return records;
}

} // namespace

CategoriesReadResult read_categories_csv(const QByteArray &data)
{
    return from_csv(read_csv(data));
}

CategoriesReadResult read_categories_file(const QString &path)
{
    return from_csv(read_csv_file(path));
}

QByteArray write_categories_csv(const CategoryMap &categories)
{
    return write_csv(to_records(categories));
}

bool write_categories_file(const QString &path, const CategoryMap &categories, QString *error)
{
    return write_csv_file(path, to_records(categories), error);
}

QString categories_file_filter()
{
    return QStringLiteral("CSV Files (*.csv);;All Files (*)");
}

} // namespace kelvora
