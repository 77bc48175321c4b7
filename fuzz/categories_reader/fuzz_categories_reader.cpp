// Feeds arbitrary bytes to the categories file reader and the CSV reader beneath it.
// Besides surviving every input, the readers must keep these promises:
// - a refused file yields a reason and no entries (the caller keeps its catalogue);
// - every record has the width of the first line;
// - what was read, written again and re-read, comes back unchanged.
#include <cstdint>
#include <cstdlib>

#include "catalogue/categories_file.h"
#include "core/csv_io.h"

using namespace kelvora;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void check_csv(const QByteArray &bytes, CsvHeader header)
{
    const CsvReadResult r = read_csv(bytes, header);
    if (!r.ok) {
        check(!r.error.isEmpty() && r.rows.isEmpty() && r.header.isEmpty());
        return;
    }
    const int width = header == CsvHeader::FirstLine ? r.header.size()
                      : r.rows.isEmpty()             ? 0
                                                     : r.rows.front().size();
    for (const QStringList &row : r.rows)
        check(row.size() == width);

    QVector<QStringList> all = r.rows;
    if (header == CsvHeader::FirstLine && !r.header.isEmpty())
        all.prepend(r.header);
    const CsvReadResult again = read_csv(write_csv(all));
    check(again.ok && again.rows == all);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));

    const CategoriesReadResult r = read_categories_csv(bytes);
    if (r.ok) {
        check(!r.categories.is_empty());
        const CategoriesReadResult again = read_categories_csv(write_categories_csv(r.categories));
        check(again.ok && again.categories == r.categories);
    } else {
        check(!r.error.isEmpty() && r.categories.is_empty());
    }

    check_csv(bytes, CsvHeader::None);
    check_csv(bytes, CsvHeader::FirstLine);
    return 0;
}
