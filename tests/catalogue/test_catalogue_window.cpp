#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>

#include "core/clock.h"
#include "app/main_window.h"
#include "catalogue/builtin_catalogue.h"
#include "catalogue/categories_file.h"
#include "catalogue/category_tree.h"
#include "marketdata/fetch_workers.h"
#include "app/commodity_actions.h"
#include "catalogue/modify_commodities_dialog.h"
#include "editor_rows.h"
#include "portfolio/dialog_driver.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "support/fake_prompts.h"
#include "support/file_size_limit.h"
#include "support/widget_driver.h"
#include "support/window_context.h"
#include "support/temp_home.h"

using namespace kelvora;
using Kind = test::FakePrompts::Kind;

namespace {

const QString CSV_FILTER = QStringLiteral("CSV Files (*.csv);;All Files (*)");
const QByteArray SMALL_CSV("Metals,Gold,GC=F\nMetals,Silver,SI=F\nCrypto,Bitcoin,BTC-USD\n");

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QTreeWidgetItem *category_item(const MainWindow &w, const QString &name)
{
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) {
        if (w.tree->topLevelItem(i)->text(0) == name)
            return w.tree->topLevelItem(i);
    }
    return nullptr;
}

QTreeWidgetItem *instrument_item(const MainWindow &w, const QString &category, const QString &label)
{
    QTreeWidgetItem *parent = category_item(w, category);
    for (int j = 0; parent && j < parent->childCount(); ++j) {
        if (parent->child(j)->text(0) == label)
            return parent->child(j);
    }
    return nullptr;
}

QStringList top_level_names(const MainWindow &w)
{
    QStringList out;
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i)
        out << w.tree->topLevelItem(i)->text(0);
    return out;
}

// The visible part of the tree: "Category: label|label" per shown category.
QStringList visible_tree(const MainWindow &w)
{
    QStringList out;
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *c = w.tree->topLevelItem(i);
        if (c->isHidden())
            continue;
        QStringList labels;
        for (int j = 0; j < c->childCount(); ++j) {
            if (!c->child(j)->isHidden())
                labels << c->child(j)->text(0);
        }
        out << c->text(0) + ": " + labels.join('|');
    }
    return out;
}

QStringList expanded_categories(const MainWindow &w)
{
    QStringList out;
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) {
        if (w.tree->topLevelItem(i)->isExpanded())
            out << w.tree->topLevelItem(i)->text(0);
    }
    return out;
}

QTimer *debounce(const MainWindow &w)
{
    return w.findChild<QTimer *>(QStringLiteral("common_start_debounce"));
}

int ticked_count(const MainWindow &w)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(w.tree); *it; ++it)
        n += (*it)->checkState(0) != Qt::Unchecked ? 1 : 0;
    return n;
}

// Leaves the window looking as after some use: a preset range, a common start, a tick.
void dirty_compare_controls(MainWindow &w)
{
    if (w.tree->topLevelItemCount() > 0)
        w.tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    {
        const QSignalBlocker block(w.range_combo);
        w.range_combo->setCurrentText(QStringLiteral("5Y"));
    }
    w.dates_row_widget->setVisible(false);
    w.lbl_common->setText(QStringLiteral("Common start: 2020-01-02"));
    debounce(w)->stop();
}

// The catalogue refresh after a replacement: fresh tree, label reset, auto range
// chosen without its handler, the date row shown as for the auto range, common-start
// search pending.
void verify_refreshed(MainWindow &w, const QSignalSpy &range_spy)
{
    QCOMPARE(ticked_count(w), 0);
    QCOMPARE(w.lbl_common->text(), QStringLiteral("Common start: —"));
    QCOMPARE(w.range_combo->currentText(), w.AUTO_LABEL);
    QCOMPARE(range_spy.count(), 0);
    QVERIFY(!w.dates_row_widget->isHidden());
    QVERIFY(debounce(w)->isActive());
}

} // namespace

class TestCatalogueWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;

    AppContext context(bool create_dirs = true)
    {
        return test::window_context(*home, prompts, QDate(2025, 6, 2), {}, create_dirs);
    }

    std::unique_ptr<MainWindow> started(bool create_dirs = true)
    {
        auto w = std::make_unique<MainWindow>(context(create_dirs));
        w->post_init();
        return w;
    }

    QString default_csv() const { return home->paths(false).default_csv; }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
    }

    void without_default_file_the_builtin_set_in_sorted_order()
    {
        auto w = started();
        QVERIFY(prompts->records().isEmpty());
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
        QVERIFY(w->last_csv_path.isEmpty());
        QCOMPARE(top_level_names(*w),
                 (QStringList{"Cryptocurrencies", "Currencies", "ETFs", "Metals", "Oil & Gas - E&P",
                              "Oil & Gas - Services", "Tech Companies"}));
        QTreeWidgetItem *metals = category_item(*w, "Metals");
        QCOMPARE(metals->childCount(), 11);
        QCOMPARE(metals->child(0)->text(0), QStringLiteral("Aluminum (CME futures)"));
        QCOMPARE(metals->child(8)->text(0), QStringLiteral("WisdomTree Physical Platinum (LSE)"));
        QCOMPARE(metals->child(9)->text(0), QStringLiteral("iShares Physical Gold ETC"));  // lower case last
        QCOMPARE(metals->child(9)->data(0, Qt::UserRole).toString(), QStringLiteral("SGLN.L"));
        QVERIFY(metals->flags() & Qt::ItemIsUserCheckable);
        QVERIFY(metals->flags() & Qt::ItemIsAutoTristate);
        QVERIFY(metals->child(0)->flags() & Qt::ItemIsUserCheckable);
        QCOMPARE(ticked_count(*w), 0);
        QVERIFY(expanded_categories(*w).isEmpty());

        // The Portfolio tab gets the catalogue's own order, not the tree's.
        const InstrumentList &offered = w->portfolio_tab()->available_instruments;
        QCOMPARE(offered.size(), 36);
        QCOMPARE(offered.first(), (Instrument{"Gold Dec 25 (COMEX futures)", "GC=F"}));
        QCOMPARE(offered.last().ticker, QStringLiteral("VWRP.AQ"));
    }

    void the_default_file_is_the_startup_catalogue()
    {
        home->write(".quillmere/categories.csv", SMALL_CSV);
        auto w = started();
        QVERIFY(prompts->records().isEmpty());
        QCOMPARE(w->last_csv_path, default_csv());
        QCOMPARE(w->categories.rows(), read_categories_csv(SMALL_CSV).categories.rows());
        QCOMPARE(top_level_names(*w), (QStringList{"Crypto", "Metals"}));
    }

    void an_invalid_default_file_warns_and_uses_the_builtin_set()
    {
        home->write(".quillmere/categories.csv", "just one field\n");
        prompts->expect(Kind::Warning);
        auto w = started();
        QCOMPARE(prompts->records().size(), 1);
        QCOMPARE(prompts->last().title, QStringLiteral("Load Failed"));
        QCOMPARE(prompts->last().text, QStringLiteral("CSV must have 2 or 3 columns.\n\nUsing built-in set."));
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
        QVERIFY(w->last_csv_path.isEmpty());
        QCOMPARE(w->tree->topLevelItemCount(), 7);
    }

    void load_csv_replaces_the_catalogue()
    {
        auto w = started();
        w->portfolio_tab();  // built before the change, so it must take the new catalogue
        const QString path = home->write("files/mine.csv", SMALL_CSV);
        dirty_compare_controls(*w);
        QSignalSpy range_spy(w->range_combo, qOverload<int>(&QComboBox::currentIndexChanged));

        // asked first: "No" keeps the list as it is
        prompts->expect_file(Kind::OpenFile, path);
        prompts->expect(Kind::Question, QMessageBox::No);
        w->on_load_csv();
        QCOMPARE(prompts->last().title, QStringLiteral("Replace Instruments"));
        QCOMPARE(prompts->last().text,
                 "Replace the instrument list (36 instruments) with the 3 instruments of " + path + "?");
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
        QVERIFY(w->last_csv_path.isEmpty());
        QCOMPARE(prompts->records().first().dir, home->path());
        prompts->reset();

        prompts->expect_file(Kind::OpenFile, path);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        w->on_load_csv();

        QCOMPARE(prompts->records().size(), 2);
        QCOMPARE(prompts->records().first().title, QStringLiteral("Load CSV"));
        QCOMPARE(prompts->records().first().dir, home->path() + "/files");  // the folder chosen before
        QCOMPARE(prompts->records().first().filter, CSV_FILTER);
        QCOMPARE(w->last_csv_path, path);
        QCOMPARE(top_level_names(*w), (QStringList{"Crypto", "Metals"}));
        QCOMPARE(w->portfolio_tab()->available_instruments.size(), 3);
        verify_refreshed(*w, range_spy);
        // the folder of the file is offered next
        prompts->expect_file(Kind::OpenFile, QString());
        w->on_load_csv();
        QCOMPARE(prompts->last().dir, home->path() + "/files");
    }

    void a_failed_load_changes_nothing()
    {
        auto w = started();
        const QString path =
            home->write("bad.csv", "Metals,GC=F\nMetals,SI=F\nMetals,Gold,XAU=X\n");
        dirty_compare_controls(*w);

        prompts->expect_file(Kind::OpenFile, path);
        prompts->expect(Kind::Critical);
        w->on_load_csv();

        QCOMPARE(prompts->last().title, QStringLiteral("Load Failed"));
        QCOMPARE(prompts->last().text,
                 QStringLiteral("Line 3 has 3 fields, more than the 2 of the first line."));
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
        QVERIFY(w->last_csv_path.isEmpty());
        QCOMPARE(ticked_count(*w), 3);  // Cryptocurrencies and its two instruments
        QCOMPARE(w->range_combo->currentText(), QStringLiteral("5Y"));

        prompts->expect_file(Kind::OpenFile, QString());  // cancelled
        w->on_load_csv();
        QCOMPARE(prompts->records().size(), 3);
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
    }

    void export_then_load_gives_the_same_catalogue()
    {
        auto w = started();
        w->categories = CategoryMap::from_rows(
            {{"Zeta", "b, \"quoted\"", "B"}, {"Alpha", "a", "A"}, {"Zeta", "a", "A"}});
        const QString path = home->path() + "/export.csv";

        prompts->expect_file(Kind::SaveFile, path);
        prompts->expect(Kind::Information);
        w->on_export_csv();
        QCOMPARE(prompts->records()[0].title, QStringLiteral("Export CSV"));
        QCOMPARE(prompts->records()[0].dir, home->path());
        QCOMPARE(prompts->records()[0].filter, CSV_FILTER);
        QCOMPARE(prompts->last().title, QStringLiteral("Exported"));
        QCOMPARE(prompts->last().text, "Saved to:\n" + path);
        QCOMPARE(w->last_csv_path, path);

        const CategoryMap exported = w->categories;
        w->categories = CATEGORIES_BUILTIN;
        prompts->expect_file(Kind::OpenFile, path);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        w->on_load_csv();
        QCOMPARE(w->categories.rows(), exported.rows());
    }

    // A file of another kind (an import file, the holdings export) is refused and
    // the user told why; nothing is asked and the list stays.
    void a_file_with_a_header_of_its_own_kind_is_refused()
    {
        auto w = started();
        const QString path = home->write("trades.csv", "Ticker,Date,Amount\nVUSA.L,2024-01-02,100\n");
        prompts->expect_file(Kind::OpenFile, path);
        prompts->expect(Kind::Critical);
        w->on_load_csv();
        QCOMPARE(prompts->last().title, QStringLiteral("Load Failed"));
        QCOMPARE(prompts->last().text,
                 QStringLiteral("This is not a categories file: its first line is a header (Ticker, "
                                "Date, Amount). A categories file has no header and one instrument "
                                "per line: category, label, ticker."));
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
    }

    void a_failed_export_is_reported()
    {
        auto w = started();
        const QString path = home->path() + "/missing/dir/export.csv";
        prompts->expect_file(Kind::SaveFile, path);
        prompts->expect(Kind::Critical);
        w->on_export_csv();
        QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
        QVERIFY(prompts->last().text.contains(path));
        QVERIFY(w->last_csv_path.isEmpty());
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
    }

    void save_as_default_creates_the_folder_and_writes()
    {
        auto w = started(false);
        QVERIFY(!QDir(home->paths(false).default_dir).exists());
        prompts->expect(Kind::Information);
        w->on_save_as_default();
        QCOMPARE(prompts->last().title, QStringLiteral("Saved"));
        QCOMPARE(prompts->last().text, "Saved as default:\n" + default_csv());
        QCOMPARE(w->last_csv_path, default_csv());
        QCOMPARE(read_file(default_csv()), write_categories_csv(CATEGORIES_BUILTIN));

        // A folder where the file should be: the write fails and says why.
        QFile::remove(default_csv());
        QVERIFY(QDir().mkpath(default_csv()));
        prompts->expect(Kind::Critical);
        w->on_save_as_default();
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QVERIFY(!prompts->last().text.isEmpty());
    }

    // A full disk, played by a file-size limit, under each of the three ways the
    // catalogue is written, for a file that fits the save file's 16 KiB buffer and
    // one that does not: the old file stays byte for byte and the box says why.
    void a_full_disk_keeps_the_old_file_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("limit");
        for (const char *action : {"export", "save as default", "editor"}) {
            QTest::addRow("%s, under 16 KiB", action) << QString(action) << 0 << 100;
            QTest::addRow("%s, over 16 KiB", action) << QString(action) << 800 << 20000;
        }
    }

    void a_full_disk_keeps_the_old_file()
    {
        QFETCH(QString, action);
        QFETCH(int, entries);
        QFETCH(int, limit);
        auto w = started();
        if (entries > 0) {
            QVector<CategoryRow> rows;
            for (int i = 0; i < entries; ++i)
                rows.append({QString("Category %1").arg(i % 7), QString("Instrument number %1").arg(i),
                             QString("TICK%1.L").arg(i)});
            w->categories = CategoryMap::from_rows(rows);
        }
        QCOMPARE(write_categories_csv(w->categories).size() > 16384, entries > 0);
        const QString path = action == "save as default" ? default_csv() : home->path() + "/cats.csv";
        home->write(QFileInfo(path).absoluteFilePath().mid(home->path().size() + 1), SMALL_CSV);

        if (action == "export")
            prompts->expect_file(Kind::SaveFile, path);
        prompts->expect(Kind::Critical);
        {
            test::FileSizeLimit full(static_cast<rlim_t>(limit));
            if (action == "export") {
                w->on_export_csv();
            } else if (action == "save as default") {
                w->on_save_as_default();
            } else {
                w->last_csv_path = path;
                CommodityActions::modify(w.get(), [](ModifyCommoditiesDialog &d) {
                    test::press_ok(d);
                    return d.result();
                });
            }
        }
        QCOMPARE(prompts->last().kind, Kind::Critical);
        QCOMPARE(prompts->last().title,
                 action == "export" ? QStringLiteral("Export Failed") : QStringLiteral("Save Failed"));
        QVERIFY2(prompts->last().text.contains(path)
                     && prompts->last().text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(prompts->last().text));
        QCOMPARE(read_file(path), SMALL_CSV);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList({"cats.csv*", "categories.csv*"}),
                 QStringList(QFileInfo(path).fileName()));
    }

    void restore_answered_no_touches_no_file()
    {
        home->write(".quillmere/categories.csv", SMALL_CSV);
        auto w = started();
        dirty_compare_controls(*w);
        QSignalSpy range_spy(w->range_combo, qOverload<int>(&QComboBox::currentIndexChanged));

        prompts->expect(Kind::Question, QMessageBox::No);
        w->on_restore_builtin();
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Completed"));
        QCOMPARE(prompts->last().text, QStringLiteral("Save as startup default?"));
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
        QCOMPARE(w->tree->topLevelItemCount(), 7);
        QCOMPARE(w->last_csv_path, default_csv());
        QCOMPARE(read_file(default_csv()), SMALL_CSV);
        verify_refreshed(*w, range_spy);

        // The next start loads the user's file again.
        auto again = started();
        QCOMPARE(top_level_names(*again), (QStringList{"Crypto", "Metals"}));
    }

    void restore_answered_yes_saves_as_default()
    {
        home->write(".quillmere/categories.csv", SMALL_CSV);
        auto w = started();
        prompts->expect(Kind::Question, QMessageBox::Yes);
        prompts->expect(Kind::Information);
        w->on_restore_builtin();
        QCOMPARE(prompts->last().title, QStringLiteral("Saved"));
        QCOMPARE(read_file(default_csv()), write_categories_csv(CATEGORIES_BUILTIN));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QStringList>("expanded");

        QTest::newRow("gold") << "gold"
                              << QStringList{"Metals: Gold Dec 25 (COMEX futures)|iShares Physical Gold ETC"}
                              << QStringList{"Metals"};
        QTest::newRow("case and blanks ignored")
            << "  GoLd " << QStringList{"Metals: Gold Dec 25 (COMEX futures)|iShares Physical Gold ETC"}
            << QStringList{"Metals"};
        QTest::newRow("=f finds futures by ticker")
            << "=f"
            << QStringList{"Metals: Aluminum (CME futures)|Copper (COMEX futures)|"
                           "Gold Dec 25 (COMEX futures)|Palladium (NYMEX futures)|"
                           "Platinum (NYMEX futures)|Silver Dec 25 (COMEX futures)|"
                           "U.S. Midwest HRC Steel (CME futures)"}
            << QStringList{"Metals"};
        QTest::newRow("metals: the category alone") << "metals" << QStringList{"Metals: "} << QStringList{};
        QTest::newRow("oil: two categories by name")
            << "oil" << QStringList{"Oil & Gas - E&P: ", "Oil & Gas - Services: "} << QStringList{};
        QTest::newRow("no match") << "zzz" << QStringList{} << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, visible);
        QFETCH(QStringList, expanded);
        auto w = started();
        w->search_box->setText(text);
        QCOMPARE(visible_tree(*w), visible);
        QCOMPARE(expanded_categories(*w), expanded);

        // Clearing shows everything again and collapses nothing.
        w->search_box->clear();
        QCOMPARE(visible_tree(*w).size(), 7);
        QCOMPARE(visible_tree(*w).join(' ').count('|'), 36 - 7);
        QCOMPARE(expanded_categories(*w), expanded);
    }

    void only_visible_ticks_are_selected()
    {
        auto w = started();
        w->search_box->setText("gold");
        category_item(*w, "Metals")->setCheckState(0, Qt::Checked);
        QCOMPARE(category_item(*w, "Metals")->child(0)->checkState(0), Qt::Checked);  // hidden, ticked

        auto [tickers, names] = ticked_instruments(w->tree);
        QCOMPARE(tickers, (QStringList{"GC=F", "SGLN.L"}));
        QCOMPARE(names, (QStringList{"Gold Dec 25 (COMEX futures)", "iShares Physical Gold ETC"}));
        prompts->expect(Kind::Critical);  // the empty answer
        w->btn_plot->click();
        QVERIFY(w->fetch_thread);
        QCOMPARE(w->fetch_thread->tickers, tickers);  // Plot asks for these alone
        QTRY_COMPARE(prompts->records().size(), 1);

        w->search_box->clear();
        std::tie(tickers, names) = ticked_instruments(w->tree);
        QCOMPARE(tickers.size(), 11);
        QCOMPARE(tickers.first(), QStringLiteral("ALI=F"));
        QCOMPARE(names.first(), QStringLiteral("Aluminum (CME futures)"));
    }

    void the_same_ticker_under_two_names_counts_twice()
    {
        home->write(".quillmere/categories.csv", "A,one,T\nB,two,T\nB,three,U\n");
        auto w = started();
        instrument_item(*w, "A", "one")->setCheckState(0, Qt::Checked);
        instrument_item(*w, "B", "two")->setCheckState(0, Qt::Checked);
        const auto [tickers, names] = ticked_instruments(w->tree);
        QCOMPARE(tickers, (QStringList{"T", "T"}));
        QCOMPARE(names, (QStringList{"one", "two"}));
        QCOMPARE(w->categories.display_name_of("T"), QStringLiteral("one"));
        QCOMPARE(w->categories.display_name_of("U"), QStringLiteral("three"));
        QCOMPARE(w->categories.display_name_of("t"), QStringLiteral("t"));
        QCOMPARE(w->categories.display_name_of("^GSPC"), QStringLiteral("^GSPC"));

        // Plot asks for the ticker once per ticked name
        prompts->expect(Kind::Critical);  // the empty answer
        w->btn_plot->click();
        QVERIFY(w->fetch_thread);
        QCOMPARE(w->fetch_thread->tickers, (QStringList{"T", "T"}));
        QTRY_COMPARE(prompts->records().size(), 1);
    }

    void ticking_puts_the_range_back_to_auto_without_its_handler()
    {
        auto w = started();
        w->range_combo->setCurrentText(QStringLiteral("5Y"));
        w->dates_row_widget->setVisible(false);
        debounce(*w)->stop();
        QSignalSpy range_spy(w->range_combo, qOverload<int>(&QComboBox::currentIndexChanged));

        instrument_item(*w, "Metals", "Copper (COMEX futures)")->setCheckState(0, Qt::Checked);

        QCOMPARE(w->range_combo->currentText(), w->AUTO_LABEL);
        QCOMPARE(range_spy.count(), 0);
        // the automatic window's dates are the ones Plot will use: they show
        QVERIFY(!w->dates_row_widget->isHidden());
        QVERIFY(debounce(*w)->isActive());
        QCOMPARE(category_item(*w, "Metals")->checkState(0), Qt::PartiallyChecked);
    }

    void editing_with_the_startup_file_saves_straight_back()
    {
        home->write(".quillmere/categories.csv", SMALL_CSV);
        auto w = started();
        w->portfolio_tab();  // built before the change, so it must take the new catalogue
        dirty_compare_controls(*w);
        QSignalSpy range_spy(w->range_combo, qOverload<int>(&QComboBox::currentIndexChanged));
        QVector<CategoryRow> offered;

        prompts->expect(Kind::Information);
        CommodityActions::modify(w.get(), [&](ModifyCommoditiesDialog &d) {
            offered = test::shown_rows(d);
            d.table->item(1, 1)->setText("Gold spot");  // Metals/Gold, second after sorting
            d.table->item(1, 2)->setText("XAU=X");
            test::press_ok(d);
            return d.result();
        });

        QCOMPARE(offered, (QVector<CategoryRow>{{"Crypto", "Bitcoin", "BTC-USD"},
                                                {"Metals", "Gold", "GC=F"},
                                                {"Metals", "Silver", "SI=F"}}));
        QCOMPARE(prompts->records().size(), 1);  // no file dialog
        QCOMPARE(prompts->last().title, QStringLiteral("Saved"));
        QCOMPARE(prompts->last().text, "Categories saved to:\n" + default_csv());
        QCOMPARE(read_file(default_csv()),
                 QByteArray("Crypto,Bitcoin,BTC-USD\nMetals,Gold spot,XAU=X\nMetals,Silver,SI=F\n"));
        QVERIFY(instrument_item(*w, "Metals", "Gold spot"));
        QCOMPARE(w->portfolio_tab()->available_instruments.size(), 3);
        verify_refreshed(*w, range_spy);
    }

    void editing_without_a_file_asks_for_one()
    {
        auto w = started();
        const QString chosen = home->path() + "/picked/cats.csv";
        QDir().mkpath(home->path() + "/picked");
        auto add_one = [](ModifyCommoditiesDialog &d) {
            test::press_button(d, "Add Row");
            const int last = d.table->rowCount() - 1;
            d.table->item(last, 2)->setText("NEW");
            test::press_ok(d);
            return d.result();
        };

        prompts->expect_file(Kind::SaveFile, QString());
        prompts->expect(Kind::Information);
        CommodityActions::modify(w.get(), add_one);
        QCOMPARE(prompts->records()[0].title, QStringLiteral("Save Categories CSV"));
        QCOMPARE(prompts->records()[0].dir, home->path() + "/categories.csv");
        QCOMPARE(prompts->records()[0].filter, CSV_FILTER);
        QCOMPARE(prompts->last().title, QStringLiteral("Updated (not saved)"));
        QCOMPARE(prompts->last().text, QStringLiteral("Changes applied but not saved."));
        QVERIFY(w->last_csv_path.isEmpty());
        QVERIFY(instrument_item(*w, "Currencies", "NEW"));
        QVERIFY(QDir(home->paths(false).default_dir).exists());

        // Rows outside the editor's categories came back under their own.
        for (const CategoryRow &r : CATEGORIES_BUILTIN.rows())
            QVERIFY(w->categories.entries(r.category).contains({r.label, r.ticker}));

        prompts->expect_file(Kind::SaveFile, chosen);
        prompts->expect(Kind::Information);
        CommodityActions::modify(w.get(), add_one);
        QCOMPARE(prompts->last().text, "Categories saved to:\n" + chosen);
        QCOMPARE(w->last_csv_path, chosen);
        // the folder of the file chosen is offered next
        prompts->expect_file(Kind::SaveFile, QString());
        w->on_export_csv();
        QCOMPARE(prompts->last().dir, home->path() + "/picked");
        QCOMPARE(read_categories_file(chosen).categories.rows(), w->categories.rows());
        QCOMPARE(w->categories.entry_count(), 37);  // the second NEW row replaced the first
    }

    void cancelled_or_empty_edits_change_nothing()
    {
        auto w = started();
        CommodityActions::modify(w.get(), [](ModifyCommoditiesDialog &d) {
            d.table->item(0, 1)->setText("changed");
            d.reject();
            return d.result();
        });
        QVERIFY(prompts->records().isEmpty());
        QVERIFY(w->categories == CATEGORIES_BUILTIN);

        prompts->expect(Kind::Information);
        CommodityActions::modify(w.get(), [](ModifyCommoditiesDialog &d) {
            d.table->selectAll();
            test::press_button(d, "Delete Selected");
            test::press_ok(d);
            return d.result();
        });
        QCOMPARE(prompts->last().title, QStringLiteral("No changes"));
        QCOMPARE(prompts->last().text, QStringLiteral("No valid rows provided."));
        QVERIFY(w->categories == CATEGORIES_BUILTIN);
    }

    void a_failed_save_keeps_the_edit()
    {
        auto w = started();
        w->last_csv_path = home->path() + "/gone/categories.csv";
        prompts->expect(Kind::Critical);
        CommodityActions::modify(w.get(), [](ModifyCommoditiesDialog &d) {
            test::press_ok(d);
            return d.result();
        });
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QVERIFY(prompts->last().text.contains(w->last_csv_path));
        QCOMPARE(w->last_csv_path, home->path() + "/gone/categories.csv");
        QCOMPARE(w->categories.rows(), CATEGORIES_BUILTIN.sorted_rows());
    }
};

QTEST_MAIN(TestCatalogueWindow)
#include "test_catalogue_window.moc"
