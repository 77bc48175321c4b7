#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "marketdata/price_table.h"

// The CSV form of a cached price table: a header (index name, then one field per
// ticker), then one line per date "yyyy-MM-dd" with each price in its shortest
// round-trip form, or an empty field where it is missing.
namespace kelvora {

QByteArray write_cache_csv(const PriceTable &table, const QString &index_name = QStringLiteral("Date"));

// The table back; nothing when the text is not such a table (any damage counts).
std::optional<PriceTable> read_cache_csv(const char *data, std::size_t size);

} // namespace kelvora
