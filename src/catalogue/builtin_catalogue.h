#pragma once

#include <QStringList>

#include "catalogue/category_map.h"

namespace kelvora {

// The catalogue the program carries: 36 instruments in 7 categories. Never changed;
// every use takes a copy.
extern const CategoryMap CATEGORIES_BUILTIN;

// The category names the catalogue editor offers, in its order. The built-in
// "Oil & Gas - E&P" and "Oil & Gas - Services" are not among them.
extern const QStringList ALLOWED_CATEGORIES;

} // namespace kelvora
