#include "catalogue/category_map.h"

#include <algorithm>

namespace kelvora {

void CategoryMap::insert(const QString &category, const QString &label, const QString &ticker)
{
    auto found = _category_index.constFind(category);
    if (found == _category_index.constEnd()) {
        _category_index.insert(category, _categories.size());
        _categories.push_back({category, {{label, ticker}}});
        _entry_index.push_back({{label, 0}});
        return;
    }
    Category &c = _categories[*found];
    QHash<QString, int> &entries = _entry_index[*found];
    auto entry = entries.constFind(label);
    if (entry != entries.constEnd()) {
        c.entries[*entry].ticker = ticker;
        return;
    }
    entries.insert(label, c.entries.size());
    c.entries.push_back({label, ticker});
}

void CategoryMap::clear()
{
    _categories.clear();
    _category_index.clear();
    _entry_index.clear();
}

int CategoryMap::entry_count() const
{
    int n = 0;
    for (const auto &c : _categories)
        n += c.entries.size();
    return n;
}

QStringList CategoryMap::category_names() const
{
    QStringList out;
    for (const auto &c : _categories)
        out << c.name;
    return out;
}

QVector<CategoryMap::Entry> CategoryMap::entries(const QString &category) const
{
    const auto found = _category_index.constFind(category);
    return found == _category_index.constEnd() ? QVector<Entry>() : _categories.at(*found).entries;
}

QString CategoryMap::display_name_of(const QString &ticker) const
{
    for (const Category &category : _categories) {
        for (const Entry &entry : category.entries) {
            if (entry.ticker == ticker)
                return entry.name;
        }
    }
    return ticker;
}

QVector<CategoryRow> CategoryMap::rows() const
{
    QVector<CategoryRow> out;
    for (const auto &c : _categories)
        for (const auto &e : c.entries)
            out.push_back({c.name, e.name, e.ticker});
    return out;
}

QVector<CategoryRow> CategoryMap::sorted_rows() const
{
    QVector<CategoryRow> out = rows();
    std::sort(out.begin(), out.end(), [](const CategoryRow &a, const CategoryRow &b) {
        if (a.category != b.category)
            return code_point_less(a.category, b.category);
        return code_point_less(a.label, b.label);
    });
    return out;
}

CategoryMap CategoryMap::from_rows(const QVector<CategoryRow> &rows)
{
    CategoryMap m;
    for (const auto &r : rows)
        m.insert(r.category, r.label, r.ticker);
    return m;
}

bool CategoryMap::operator==(const CategoryMap &o) const
{
    if (_categories.size() != o._categories.size())
        return false;
    for (int i = 0; i < _categories.size(); ++i) {
        if (_categories[i].name != o._categories[i].name
            || _categories[i].entries != o._categories[i].entries)
            return false;
    }
    return true;
}

bool code_point_less(const QString &a, const QString &b)
{
    // UTF-16 units sort as code points except that surrogates (U+D800..U+DFFF, which
    // carry the code points past U+FFFF) sort below U+E000..U+FFFF; moving them above at
    // the first difference gives code point order without converting either text.
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        ushort x = a.at(i).unicode();
        ushort y = b.at(i).unicode();
        if (x == y)
            continue;
        const auto fix = [](ushort u) -> uint {
            if (u >= 0xE000)
                return u - 0x800u;
            if (u >= 0xD800)
                return u + 0x2000u;
            return u;
        };
        return fix(x) < fix(y);
    }
    return a.size() < b.size();
}

} // namespace kelvora
