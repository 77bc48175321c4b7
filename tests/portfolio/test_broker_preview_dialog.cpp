// The preview of a broker's file: the mapping shown and changed, failing rows
// marked before anything is imported, symbols corrected and remembered, a mapping
// saved under a name. Offscreen, nothing modal.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "portfolio/transfer/import_plan.h"
#include "portfolio/widgets/import_preview_dialog.h"
#include "portfolio/transfer/symbol_resolver.h"
#include "support/temp_home.h"

using namespace kelvora;

namespace {

ImportPlan plan_of(const QByteArray &csv)
{
    ImportPlan plan;
    QString error;
    if (!read_import_plan(csv, &plan, &error))
        qFatal("unreadable test file: %s", qPrintable(error));
    resolve_symbols(plan.read.rows, {}, {});
    return plan;
}

auto resolver()
{
    return [](QVector<BrokerRow> &rows, const SymbolCorrections &c) { resolve_symbols(rows, c, {}); };
}

QString cell(const QTableWidget *t, int row, int column)
{
    return t->item(row, column) ? t->item(row, column)->text() : QString();
}

} // namespace

class TestBrokerPreviewDialog : public QObject
{
    Q_OBJECT

    test::TempHome home;

    BrokerPreviewDialog *open(ImportPlan &plan, SymbolCorrections corrections = {})
    {
        const AppPaths paths = home.paths();
        return new BrokerPreviewDialog(plan, std::move(corrections), resolver(),
                                       saved_mappings_path(paths.default_dir),
                                       symbol_corrections_path(paths.default_dir));
    }

private slots:
    void the_mapping_is_shown_and_failing_rows_are_marked()
    {
        ImportPlan plan = plan_of("Symbol,Date,Quantity,Total,Memo\n"
                                  "VUSA.L,2024-01-02,10,750,first\n"
                                  "VUSA.L,2024-01-03,2,abc,second\n");
        std::unique_ptr<BrokerPreviewDialog> d(open(plan));
        QCOMPARE(d->mapping_table->rowCount(), 5);
        QCOMPARE(cell(d->mapping_table, 3, 0), QString("Total"));
        QCOMPARE(qobject_cast<QComboBox *>(d->mapping_table->cellWidget(3, 1))->currentText(),
                 QString("Amount"));
        QCOMPARE(qobject_cast<QComboBox *>(d->mapping_table->cellWidget(4, 1))->currentText(),
                 QString("(not used)"));
        QCOMPARE(d->rows_table->rowCount(), 2);
        QCOMPARE(cell(d->rows_table, 0, 2), QString("VUSA.L"));
        QCOMPARE(cell(d->rows_table, 0, 8), QString());
        QCOMPARE(cell(d->rows_table, 1, 8), QString("Amount 'abc' is not a number"));
        QCOMPARE(d->rows_table->item(1, 0)->foreground().color(), QColor("#f87171"));
        QVERIFY(d->summary->text().contains("1 row(s) will fail"));

        // the user's choice: Memo is the notes, Total unused (the amount from
        // nothing: every row fails, and the summary names what is missing)
        auto *memo = qobject_cast<QComboBox *>(d->mapping_table->cellWidget(4, 1));
        memo->setCurrentIndex(memo->findText("Notes"));
        QCOMPARE(plan.mapping.fields[4], BrokerField::Notes);
        d->set_field(3, BrokerField::Ignore);
        QVERIFY(d->summary->text().contains("No column is chosen for: Amount."));
        QCOMPARE(cell(d->rows_table, 0, 8), QString("Amount is empty"));
        QCOMPARE(qobject_cast<QComboBox *>(d->mapping_table->cellWidget(3, 1))->currentText(),
                 QString("(not used)"));
    }

    void the_date_order_is_chosen_in_the_preview()
    {
        ImportPlan plan = plan_of("ticker,date,amount\nA.L,03/04/2024,10\nA.L,05/06/2024,5\n");
        std::unique_ptr<BrokerPreviewDialog> d(open(plan));
        QCOMPARE(d->date_order->currentText(), QString("Not chosen"));
        QCOMPARE(cell(d->rows_table, 0, 8), QString("Date '03/04/2024': day and month order not chosen"));
        d->date_order->setCurrentIndex(2);
        QCOMPARE(cell(d->rows_table, 0, 3), QString("2024-03-04"));
        QCOMPARE(cell(d->rows_table, 0, 8), QString());
    }

    // A symbol typed into the preview goes to every row of that share and is kept
    // for the next import when the preview is accepted.
    void a_corrected_symbol_is_remembered()
    {
        ImportPlan plan = plan_of("ticker,date,amount\nVGLS,2024-01-02,100\nVGLS,2024-02-02,50\n");
        std::unique_ptr<BrokerPreviewDialog> d(open(plan));
        QCOMPARE(cell(d->rows_table, 1, 2), QString("VGLS"));
        d->rows_table->item(0, 2)->setText("0p0000tkzo.l");
        QCOMPARE(cell(d->rows_table, 1, 2), QString("0P0000TKZO.L"));
        QCOMPARE(plan.read.rows[1].symbol, QString("0P0000TKZO.L"));
        d->accept();
        QVERIFY(d->corrections_error.isEmpty());
        SymbolCorrections back;
        QString error;
        QVERIFY(load_symbol_corrections(symbol_corrections_path(home.paths().default_dir), &back, &error));
        QCOMPARE(back.by_key.value("TICKER:VGLS"), QString("0P0000TKZO.L"));

        // the next import of such a file takes it without a question
        ImportPlan next = plan_of("ticker,date,amount\nVGLS,2024-03-02,10\n");
        resolve_symbols(next.read.rows, back, {});
        QCOMPARE(next.read.rows[0].symbol, QString("0P0000TKZO.L"));
    }

    void a_mapping_is_saved_for_the_header()
    {
        ImportPlan plan = plan_of("Symbol,Date,Quantity,Total,Memo\nVUSA.L,2024-01-02,10,750,x\n");
        std::unique_ptr<BrokerPreviewDialog> d(open(plan));
        d->set_field(4, BrokerField::Notes);
        d->save_mapping->click();
        QCOMPARE(d->status->text(), QString("Give the mapping a name first."));
        d->mapping_name->setText("my broker");
        d->save_mapping->click();
        QCOMPARE(d->status->text(),
                 QString("Saved as \"my broker\": offered again for files with this header."));
        QVector<SavedMapping> saved;
        QString error;
        QVERIFY(load_saved_mappings(saved_mappings_path(home.paths().default_dir), &saved, &error));
        const SavedMapping *m = mapping_for_header(saved, plan.file.header);
        QVERIFY(m);
        QCOMPARE(m->name, QString("my broker"));
        QCOMPARE(m->fields[4], BrokerField::Notes);
    }
};

QTEST_MAIN(TestBrokerPreviewDialog)
#include "test_broker_preview_dialog.moc"
