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

namespace kelvora {

void filter_category_tree(QTreeWidget *tree, const QString &text)
{
    const QString needle = text.toLower().trimmed();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = tree->topLevelItem(i);
        bool any_match = false;
        for (int j = 0; j < category->childCount(); ++j) {
            QTreeWidgetItem *item = category->child(j);
            const bool match = needle.isEmpty() || item->text(0).toLower().contains(needle)
                               || item->data(0, Qt::UserRole).toString().toLower().contains(needle);
            item->setHidden(!match);
            any_match = any_match || match;
        }
        category->setHidden(!any_match && !category->text(0).toLower().contains(needle));
        if (any_match && !needle.isEmpty())
            category->setExpanded(true);
    }
}

std::pair<QStringList, QStringList> ticked_instruments(const QTreeWidget *tree)
{
    QStringList tickers;
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *category = tree->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j) {
            const QTreeWidgetItem *item = category->child(j);
            if (item->checkState(0) == Qt::Checked && !item->isHidden()) {
                tickers << item->data(0, Qt::UserRole).toString();
                names << item->text(0);
            }
        }
    }
    return {tickers, names};
}

} // namespace kelvora
