#include "catalogue/category_order.h"

#include <algorithm>
#include <vector>

namespace kelvora {

namespace {

// Sorts `items` stably by `name_of` in code point order, moving only indices while
// comparing.
template <typename T, typename NameOf> void sort_by_code_points(QVector<T> &items, NameOf name_of)
{
    std::vector<int> order(items.size());
    for (int i = 0; i < items.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return code_point_less(name_of(items.at(a)), name_of(items.at(b)));
    });
    QVector<T> sorted;
    sorted.reserve(items.size());
    for (int i : order)
        sorted.push_back(items.at(i));
    items = std::move(sorted);
}

} // namespace

QVector<CategoryMap::Category> tree_order(const CategoryMap &categories)
{
    QVector<CategoryMap::Category> sorted = categories.categories();
    sort_by_code_points(sorted, [](const CategoryMap::Category &c) { return c.name; });
    for (CategoryMap::Category &category : sorted)
        sort_by_code_points(category.entries, [](const CategoryMap::Entry &e) { return e.name; });
    return sorted;
}

} // namespace kelvora
