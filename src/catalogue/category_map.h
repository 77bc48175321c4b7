#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvora {

// One row of the catalogue in tabular form.
struct CategoryRow
{
    QString category;
    QString label;
    QString ticker;
    bool operator==(const CategoryRow &o) const
    {
        return category == o.category && label == o.label && ticker == o.ticker;
    }
};

// One instrument of the catalogue: its display name and its ticker.
struct Instrument
{
    QString name;
    QString ticker;
    bool operator==(const Instrument &o) const { return name == o.name && ticker == o.ticker; }
    bool operator!=(const Instrument &o) const { return !(*this == o); }
};
// The catalogue's instruments as the Portfolio tab and the import are offered them.
using InstrumentList = QVector<Instrument>;

// The instrument catalogue: category -> (display name -> ticker). Both levels keep
// first-insertion order; a later entry with the same category and display name
// replaces the ticker and keeps its place. Categories and entries are indexed by name,
// so an insert costs the same in a catalogue of a hundred thousand entries as in one
// of ten.
class CategoryMap
{
public:
    using Entry = Instrument;
    struct Category
    {
        QString name;
        QVector<Entry> entries;
    };

    void insert(const QString &category, const QString &label, const QString &ticker);
    void clear();

    bool is_empty() const { return _categories.isEmpty(); }
    int category_count() const { return _categories.size(); }
    int entry_count() const;
    const QVector<Category> &categories() const { return _categories; }
    QStringList category_names() const;
    // The entries of one category, or nothing when there is no such category.
    QVector<Entry> entries(const QString &category) const;
    // The first display name whose ticker is exactly `ticker` (categories and entries in
    // their order), or the ticker itself when no entry has it.
    QString display_name_of(const QString &ticker) const;

    // Every entry as a row, categories and entries in their order.
    QVector<CategoryRow> rows() const;
    // Every entry as a row, sorted by category and then by label (code_point_less).
    QVector<CategoryRow> sorted_rows() const;
    static CategoryMap from_rows(const QVector<CategoryRow> &rows);

    bool operator==(const CategoryMap &o) const;
    bool operator!=(const CategoryMap &o) const { return !(*this == o); }

private:
    QVector<Category> _categories;
    QHash<QString, int> _category_index;        // name -> place in _categories
    QVector<QHash<QString, int>> _entry_index;  // per category: label -> place in entries
};

// Plain character-code order of two texts, case-sensitive (upper case before lower
// case), comparing whole code points rather than UTF-16 units.
bool code_point_less(const QString &a, const QString &b);

} // namespace kelvora
