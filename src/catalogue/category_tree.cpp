#include "catalogue/category_tree.h"

#include <QSignalBlocker>
#include <QTreeWidget>

namespace kelvora {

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
            auto *item = new QTreeWidgetItem(QStringList{entry.name});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
            item->setData(0, Qt::UserRole, entry.ticker);
            children.append(item);
        }
        category_item->addChildren(children);
        top_level.append(category_item);
    }
    tree->addTopLevelItems(top_level);
}

} // namespace kelvora
