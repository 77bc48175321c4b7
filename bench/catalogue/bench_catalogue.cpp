// Writing and reading a large categories file: 5,000 instruments in 50 categories.

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "catalogue/categories_file.h"

namespace {

using kelvora::CategoryMap;
using kelvora::CategoryRow;

const CategoryMap &large_catalogue()
{
    static const CategoryMap map = [] {
        QVector<CategoryRow> rows;
        for (int i = 0; i < 5000; ++i)
            rows.append({QStringLiteral("Category %1").arg(i % 50),
                         QStringLiteral("Instrument, number %1").arg(i),
                         QStringLiteral("TICK%1.L").arg(i)});
        return CategoryMap::from_rows(rows);
    }();
    return map;
}

// Through the atomic writer: temporary file, flush, sync, rename.
void BM_CategoriesFileWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("categories.csv"));
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvora::write_categories_file(path, large_catalogue()));
}
BENCHMARK(BM_CategoriesFileWrite)->Unit(benchmark::kMillisecond);

void BM_CategoriesFileRead(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("categories.csv"));
    kelvora::write_categories_file(path, large_catalogue());
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvora::read_categories_file(path));
}
BENCHMARK(BM_CategoriesFileRead)->Unit(benchmark::kMillisecond);

} // namespace
