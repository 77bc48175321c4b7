#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "catalogue/modify_commodities_dialog.h"
#include "editor_rows.h"
#include "portfolio/dialog_driver.h"
#include "support/fake_prompts.h"
#include "support/widget_driver.h"

using namespace kelvora;
using Kind = test::FakePrompts::Kind;
using test::combo_at;
using test::NO_COMBO;
using test::press_button;
using test::press_ok;

namespace {

Rows shown(const ModifyCommoditiesDialog &d) { return test::shown_rows(d); }

void select_rows(ModifyCommoditiesDialog &d, const QVector<int> &rows)
{
    for (int r : rows)
        d.table->selectionModel()->select(d.table->model()->index(r, 1),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

class TestModifyCommoditiesDialog : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakePrompts> prompts;

private Q_SLOTS:
    void init() { prompts = std::make_shared<test::FakePrompts>(); }

    void shows_one_row_per_record()
    {
        const Rows rows{{"Metals", "Gold", "GC=F"}, {"ETFs", "World", "VWRP.L"}};
        ModifyCommoditiesDialog d(rows, prompts);
        QCOMPARE(d.windowTitle(), QStringLiteral("Kelvora - Modify Commodities"));
        QCOMPARE(d.size(), QSize(900, 520));
        QCOMPARE(d.table->columnCount(), 3);
        QCOMPARE(d.table->horizontalHeaderItem(0)->text(), QStringLiteral("Category"));
        QCOMPARE(d.table->horizontalHeaderItem(1)->text(), QStringLiteral("Label"));
        QCOMPARE(d.table->horizontalHeaderItem(2)->text(), QStringLiteral("Ticker"));
        QVERIFY(d.table->verticalHeader()->isHidden());
        QCOMPARE(d.table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(d.table->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(shown(d), rows);
        QVERIFY(!combo_at(d, 0)->isEditable());
        QCOMPARE(combo_at(d, 0)->count(), 6);
        QVERIFY(d.result_rows().isEmpty());
    }

    void without_records_one_empty_row()
    {
        ModifyCommoditiesDialog d({}, prompts);
        QCOMPARE(shown(d), (Rows{{"Currencies", "", ""}}));
    }

    void rows_outside_the_allowed_categories_keep_theirs()
    {
        const Rows rows{{"Oil & Gas - E&P", "BP", "BP"}, {"Metals", "Gold", "GC=F"}};
        ModifyCommoditiesDialog d(rows, prompts);
        QCOMPARE(combo_at(d, 0)->count(), 7);
        QCOMPARE(combo_at(d, 0)->currentText(), QStringLiteral("Oil & Gas - E&P"));
        QCOMPARE(combo_at(d, 1)->count(), 6);  // offered to its own rows only

        select_rows(d, {0});
        press_button(d, "Duplicate Selected");
        QCOMPARE(shown(d).last(), rows.first());

        press_ok(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.result_rows(), (Rows{rows[0], rows[1], rows[0]}));
    }

    void a_row_moved_by_the_user_takes_the_new_category()
    {
        ModifyCommoditiesDialog d({{"Oil & Gas - Services", "SLB", "SLB"}}, prompts);
        combo_at(d, 0)->setCurrentText(QStringLiteral("Oil & Gas"));
        press_ok(d);
        QCOMPARE(d.result_rows(), (Rows{{"Oil & Gas", "SLB", "SLB"}}));
    }

    void collects_rows_data()
    {
        QTest::addColumn<Rows>("table");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Rows>("collected");

        QTest::newRow("blank rows skipped, label defaults to the ticker")
            << Rows{{"Metals", " ", "  "}, {"ETFs", "", " VWRP.L "}, {"Currencies", " Euro ", "EURUSD=X"},
                    {NO_COMBO, "", ""}}
            << QString() << Rows{{"ETFs", "VWRP.L", "VWRP.L"}, {"Currencies", "Euro", "EURUSD=X"}};
        QTest::newRow("row 3 without a ticker")
            << Rows{{"Metals", "Gold", "GC=F"}, {"Metals", "", ""}, {"Metals", "Silver", " "}}
            << "Row 3: Ticker is required." << Rows{};
        QTest::newRow("row without a category")
            << Rows{{"Metals", "Gold", "GC=F"}, {NO_COMBO, "X", "Y"}} << "Row 2: Invalid category."
            << Rows{};
        QTest::newRow("the first failing row decides")
            << Rows{{"Metals", "Gold", ""}, {NO_COMBO, "X", "Y"}} << "Row 1: Ticker is required."
            << Rows{};
        QTest::newRow("all blank") << Rows{{"Metals", "", ""}} << QString() << Rows{};
    }

    void collects_rows()
    {
        QFETCH(Rows, table);
        QFETCH(QString, error);
        QFETCH(Rows, collected);
        ModifyCommoditiesDialog d(table, prompts);
        for (int r = 0; r < table.size(); ++r) {
            if (table[r].category == NO_COMBO)
                d.table->removeCellWidget(r, 0);
        }
        const Rows before = shown(d);
        if (!error.isEmpty())
            prompts->expect(Kind::Warning);

        press_ok(d);

        if (error.isEmpty()) {
            QCOMPARE(prompts->records().size(), 0);
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(d.result_rows(), collected);
        } else {
            QCOMPARE(prompts->records().size(), 1);
            QCOMPARE(prompts->last().title, QStringLiteral("Invalid input"));
            QCOMPARE(prompts->last().text, error);
            QVERIFY(d.result() != QDialog::Accepted);
            QVERIFY(d.result_rows().isEmpty());
            QCOMPARE(shown(d), before);  // everything as the user left it
        }
    }

    void delete_selected_rows()
    {
        ModifyCommoditiesDialog d({{"Metals", "A", "1"}, {"Metals", "B", "2"}, {"ETFs", "C", "3"}}, prompts);
        prompts->expect(Kind::Information);
        press_button(d, "Delete Selected");
        QCOMPARE(prompts->last().title, QStringLiteral("Nothing selected"));
        QCOMPARE(prompts->last().text, QStringLiteral("Select rows to delete."));
        QCOMPARE(d.table->rowCount(), 3);

        select_rows(d, {2, 0});
        press_button(d, "Delete Selected");
        QCOMPARE(shown(d), (Rows{{"Metals", "B", "2"}}));

        select_rows(d, {0});
        press_button(d, "Delete Selected");
        QCOMPARE(shown(d), (Rows{{"Currencies", "", ""}}));
        press_ok(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(d.result_rows().isEmpty());
    }

    void duplicate_appends_copies_in_row_order()
    {
        ModifyCommoditiesDialog d({{"Metals", "A", "1"}, {"Metals", "B", "2"}, {"ETFs", "C", "3"}}, prompts);
        prompts->expect(Kind::Information);
        press_button(d, "Duplicate Selected");
        QCOMPARE(prompts->last().text, QStringLiteral("Select rows to duplicate."));

        d.table->item(2, 1)->setText("C edited");
        select_rows(d, {2, 0});
        press_button(d, "Duplicate Selected");
        QCOMPARE(shown(d), (Rows{{"Metals", "A", "1"},
                                 {"Metals", "B", "2"},
                                 {"ETFs", "C edited", "3"},
                                 {"Metals", "A", "1"},
                                 {"ETFs", "C edited", "3"}}));
    }

    void buttons_run_their_operations()
    {
        ModifyCommoditiesDialog d({{"Metals", "A", "1"}}, prompts);
        for (QPushButton *b : d.findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Add Row"))
                b->click();
        }
        QCOMPARE(shown(d), (Rows{{"Metals", "A", "1"}, {"Currencies", "", ""}}));
        auto *box = d.findChild<QDialogButtonBox *>();
        QVERIFY(box);
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        box->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.result_rows(), (Rows{{"Metals", "A", "1"}}));
    }

    // Shown as the user meets it: nothing is selected, so "Delete Selected" pressed at
    // once deletes nothing.
    void opens_shown_with_nothing_selected()
    {
        const Rows rows{{"Metals", "Gold", "GC=F"}, {"ETFs", "World", "VWRP.L"}};
        ModifyCommoditiesDialog d(rows, prompts);
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QApplication::processEvents();
        QVERIFY(d.table->selectionModel()->selectedIndexes().isEmpty());

        prompts->expect(Kind::Information);
        QPushButton *remove = nullptr;
        for (QPushButton *b : d.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Delete Selected"))
                remove = b;
        QVERIFY(remove);
        remove->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Nothing selected"));
        QCOMPARE(shown(d), rows);
    }

    void add_row_scrolls_to_it_and_edits_its_label()
    {
        Rows rows;
        for (int i = 0; i < 60; ++i)
            rows.push_back({"Metals", QStringLiteral("Metal %1").arg(i), QStringLiteral("M%1").arg(i)});
        ModifyCommoditiesDialog d(rows, prompts);
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));

        press_button(d, "Add Row");
        QApplication::processEvents();
        const int last = d.table->rowCount() - 1;
        QCOMPARE(last, 60);
        const QRect cell = d.table->visualRect(d.table->model()->index(last, 1));
        QVERIFY(d.table->viewport()->rect().contains(cell));
        QCOMPARE(d.table->currentRow(), last);
        QCOMPARE(d.table->currentColumn(), 1);
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && d.table->viewport()->isAncestorOf(editor));
        QTest::keyClicks(editor, QStringLiteral("Nickel"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(d.table->item(last, 1)->text(), QStringLiteral("Nickel")); // committed queued
    }
};

QTEST_MAIN(TestModifyCommoditiesDialog)
#include "test_modify_commodities_dialog.moc"
