#pragma once

#include <QString>
#include <QVector>

#include "catalogue/category_map.h"

class QTreeWidget;

namespace kelvora {

// The catalogue in the order the tree shows it: categories by name, and the entries of
// each by label, both in plain character-code order (code_point_less).
QVector<CategoryMap::Category> tree_order(const CategoryMap &categories);

// Replaces the content of `tree` with the catalogue: one user-checkable, auto-tristate
// item per category, unticked and collapsed, with one user-checkable, unticked item per
// entry below it, its ticker as the item's Qt::UserRole data in column 0. The tree's
// notifications are blocked meanwhile, so no item-changed handler runs.
void fill_category_tree(QTreeWidget *tree, const CategoryMap &categories);

} // namespace kelvora
