// Catalogue speed on a big categories file: reading and building the catalogue, the
// editor's rows turned back into a catalogue, saving it, and filling the instrument tree.

#include "catalogue/categories_file.h"
#include "catalogue/category_map.h"
#include "catalogue/category_tree.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdlib>

namespace {

using namespace kelvora;

constexpr int ROWS = 100000;

// One category holding every row, as a user's own list of funds might: the case where a
// scan over the entries on every insert costs the most.
QByteArray big_file()
{
    QByteArray csv;
    csv.reserve(ROWS * 40);
    for (int i = 0; i < ROWS; ++i)
        csv += "ETFs,Fund number " + QByteArray::number(i) + ",F" + QByteArray::number(i)
               + ".L\n";
    return csv;
}

struct BigFile
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("categories.csv"));
    BigFile()
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(big_file()) < 0)
            std::abort();
    }
};

void BM_LoadAndBuild100k(benchmark::State &state)
{
    BigFile file;
    for (auto _ : state) {
        CategoriesReadResult result = read_categories_file(file.path);
        if (!result.ok || result.categories.entry_count() != ROWS)
            state.SkipWithError("the file did not load whole");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_LoadAndBuild100k)->Unit(benchmark::kMillisecond);

// The editor's accepted rows back into a catalogue.
void BM_RowsToCatalogue100k(benchmark::State &state)
{
    const QVector<CategoryRow> rows = read_categories_csv(big_file()).categories.sorted_rows();
    for (auto _ : state) {
        CategoryMap map = CategoryMap::from_rows(rows);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(BM_RowsToCatalogue100k)->Unit(benchmark::kMillisecond);

// Through the atomic writer: temporary file, flush, sync, rename.
void BM_SaveFile100k(benchmark::State &state)
{
    const CategoryMap map = read_categories_csv(big_file()).categories;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("categories.csv"));
    for (auto _ : state) {
        if (!write_categories_file(path, map))
            state.SkipWithError("the file was not written");
    }
}
BENCHMARK(BM_SaveFile100k)->Unit(benchmark::kMillisecond);

void BM_TreeFill100k(benchmark::State &state)
{
    const CategoryMap map = read_categories_csv(big_file()).categories;
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(350, 600);
    tree.show();
    QApplication::processEvents();
    for (auto _ : state) {
        fill_category_tree(&tree, map);
        QApplication::processEvents();
        tree.repaint();
    }
    if (tree.topLevelItem(0)->childCount() != ROWS)
        state.SkipWithError("the tree is not whole");
}
BENCHMARK(BM_TreeFill100k)->Unit(benchmark::kMillisecond);

} // namespace
