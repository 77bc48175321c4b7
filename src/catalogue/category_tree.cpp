#include "catalogue/category_tree.h"

#include <QSignalBlocker>
#include <QTreeWidget>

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
        sort_by_code_points(category.entries, [](const CategoryMap::Entry &e) { return e.first; });
    return sorted;
}

void fill_category_tree(QTreeWidget *tree, const CategoryMap &categories)
{
    const QSignalBlocker block(tree);
    tree->clear();
    QList<QTreeWidgetItem *> top_level;
    for (const CategoryMap::Category &category : tree_order(categories)) {
        auto *category_item = new QTreeWidgetItem(QStringList{category.name});
        category_item->setFlags(category_item->flags() | Qt::ItemIsUserCheckable
                                | Qt::ItemIsAutoTristate);
        category_item->setCheckState(0, Qt::Unchecked);
        QList<QTreeWidgetItem *> children;
        children.reserve(category.entries.size());
        for (const CategoryMap::Entry &entry : category.entries) {
            auto *item = new QTreeWidgetItem(QStringList{entry.first});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
            item->setData(0, Qt::UserRole, entry.second);
            children.append(item);
        }
        category_item->addChildren(children);
        top_level.append(category_item);
    }
    tree->addTopLevelItems(top_level);
}

} // namespace kelvora
