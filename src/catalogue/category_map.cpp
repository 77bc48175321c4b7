#include "catalogue/category_map.h"

#include <algorithm>

namespace kelvora {

void CategoryMap::insert(const QString &category, const QString &label, const QString &ticker)
{
    for (auto &c : _categories) {
        if (c.name != category)
            continue;
        for (auto &e : c.entries) {
            if (e.first == label) {
                e.second = ticker;
                return;
            }
        }
        c.entries.push_back({label, ticker});
        return;
    }
    _categories.push_back({category, {{label, ticker}}});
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
    for (const auto &c : _categories) {
        if (c.name == category)
            return c.entries;
    }
    return {};
}

QVector<CategoryRow> CategoryMap::rows() const
{
    QVector<CategoryRow> out;
    for (const auto &c : _categories)
        for (const auto &e : c.entries)
            out.push_back({c.name, e.first, e.second});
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
    return a.toUcs4() < b.toUcs4();
}

} // namespace kelvora
