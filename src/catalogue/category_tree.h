#pragma once

#include <QStringList>

#include <utility>

#include "catalogue/category_map.h"
#include "catalogue/category_order.h"

class QTreeWidget;

namespace kelvora {

// Replaces the content of `tree` with the catalogue: one user-checkable, auto-tristate
// item per category, unticked and collapsed, with one user-checkable, unticked item per
// entry below it, its ticker as the item's Qt::UserRole data in column 0. The tree's
// notifications are blocked meanwhile, so no item-changed handler runs.
void fill_category_tree(QTreeWidget *tree, const CategoryMap &categories);

// Shows the instruments whose display name or ticker contains `text` (case ignored,
// surrounding blanks dropped; empty text shows all) and hides the rest. A category stays
// in view when one of its instruments matches or its own name does, and opens when one
// of its instruments matches a non-empty text; filtering never closes a category.
void filter_category_tree(QTreeWidget *tree, const QString &text);

// The ticked instruments that the filter shows, in tree order: (tickers, display names).
// The same ticker ticked under two names counts twice.
std::pair<QStringList, QStringList> ticked_instruments(const QTreeWidget *tree);

} // namespace kelvora
