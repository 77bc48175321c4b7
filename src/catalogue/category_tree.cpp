#include "catalogue/category_tree.h"

#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>

namespace kelvora {

namespace {

// Sorts `items` by `name_of`, comparing whole code points; each name is converted once,
// not on every comparison, which matters for a category of a hundred thousand entries.
template <typename T, typename NameOf> void sort_by_code_points(QVector<T> &items, NameOf name_of)
{
    QVector<QPair<QVector<uint>, int>> keys;
    keys.reserve(items.size());
    for (int i = 0; i < items.size(); ++i)
        keys.push_back({name_of(items.at(i)).toUcs4(), i});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QVector<T> sorted;
    sorted.reserve(items.size());
    for (const auto &key : keys)
        sorted.push_back(items.at(key.second));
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
