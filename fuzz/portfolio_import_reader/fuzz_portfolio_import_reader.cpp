// Feeds arbitrary bytes to the reader of portfolio import files and reads every row
// as the import does. Besides surviving every input, it must keep these promises:
// - a refused file yields a reason and no table;
// - every row read has a ticker, a real date and only finite numbers (nothing else
//   may reach the portfolio file);
// - every refused row has an error line naming its row number.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "portfolio/transfer/portfolio_import.h"

using namespace kelvora;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    ImportTable table;
    QString error;
    if (!read_import_text(bytes, &table, &error)) {
        check(!error.isEmpty() && table.rows.isEmpty());
        return 0;
    }
    missing_import_columns(table.columns);
    ImportDefaults defaults;
    defaults.catalogue_names.insert(QStringLiteral("AAPL"), QStringLiteral("Apple"));
    for (int i = 0; i < table.rows.size(); ++i) {
        check(table.rows.at(i).size() == table.columns.size());
        const ImportRowReadResult read = read_import_row(table.columns, table.rows.at(i), i + 1, defaults);
        if (!read.ok) {
            check(read.error.startsWith(QStringLiteral("Row %1: ").arg(i + 1)));
            continue;
        }
        const ImportRow *const row = &read.row;
        check(!row->ticker.isEmpty() && row->date.isValid());
        check(std::isfinite(row->amount) && std::isfinite(row->fees) && std::isfinite(row->units)
              && std::isfinite(row->price));
        check(!row->name.isEmpty() && !row->broker.isEmpty() && !row->account_type.isEmpty());
    }
    return 0;
}
