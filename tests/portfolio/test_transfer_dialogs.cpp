// The transactions, dividends, import preview and currency dialogs, driven without
// a modal ever blocking.
#include <QDir>
#include <QFileInfo>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/main_window.h"
#include "core/clock.h"
#include "core/theme.h"
#include "dialog_driver.h"
#include "fake_market_client.h"
#include "portfolio/widgets/currency_dialog.h"
#include "portfolio/widgets/dividends_dialog.h"
#include "portfolio/widgets/import_preview_dialog.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "portfolio/widgets/transactions_dialog.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/widget_driver.h"
#include "support/window_context.h"

using namespace kelvora;
using Kind = test::FakePrompts::Kind;
using test::press_button;

namespace {

// Presses `button` of `dialog`, whose editor of type D opens modally; `act` fills the
// editor in and presses its OK or rejects it. True when the editor was shown.
template <typename D>
bool answer_editor(QDialog &dialog, const QString &button, std::function<void(D &)> act)
{
    const auto watch = test::when_shown<D>(std::move(act));
    press_button(dialog, button);
    return watch->ran;
}

QStringList column(const QTableWidget *table, int c)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << table->item(r, c)->text();
    return out;
}

void select_rows(QTableWidget *table, const QList<int> &rows)
{
    table->clearSelection();
    for (int r : rows)
        table->selectionModel()->select(table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

class TestTransferDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::shared_ptr<test::FakeMarketClient> market;
    AppContext ctx;
    std::unique_ptr<PortfolioManager> store;

    PortfolioHolding &three_purchases()
    {
        PortfolioHolding &h = *store->add_holding("AAA", "Alpha", "AJ Bell", "ISA", "2024-03-01", 1000, 10);
        store->add_transaction(h.id, "2023-12-15", 500, 0, 1234.5, 0.4);
        store->add_transaction(h.id, "2024-01-10", 200, 2);
        return h;
    }

private slots:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        prompts = std::make_shared<test::FakePrompts>();
        market = std::make_shared<test::FakeMarketClient>();
        ctx = test::window_context(*home, prompts, QDate(2025, 3, 1), market);
        store = std::make_unique<PortfolioManager>(ctx.paths.portfolio_file, ctx.clock);
    }

    void transactions_are_listed_oldest_first_with_totals()
    {
        PortfolioHolding &h = three_purchases();
        store->currency = "USD";
        TransactionsDialog d(h, *store, ctx);
        QCOMPARE(d.windowTitle(), QStringLiteral("Transactions: Alpha"));
        QCOMPARE(column(d.table, 0), (QStringList{"2023-12-15", "2024-01-10", "2024-03-01"}));
        QCOMPARE(column(d.table, 1), (QStringList{"$500.00", "$200.00", "$1,000.00"}));
        QCOMPARE(column(d.table, 3), (QStringList{"$500.00", "$198.00", "$990.00"}));
        QCOMPARE(column(d.table, 4), (QStringList{"1,234.5000", "price pending", "price pending"}));
        QCOMPARE(d.table->item(0, 0)->data(Qt::UserRole).toString(), h.transactions.at(1).id);
        QCOMPARE(d.summary_label->text(),
                 QStringLiteral("<b>Total:</b> $1,700.00 invested | $12.00 fees | $1,688.00 net | "
                                "1,234.5000 units"));
        QVERIFY(!d.was_changed());
    }

    void adding_and_editing_go_through_the_manager()
    {
        PortfolioHolding &h = three_purchases();
        const QString id = h.id;
        market->set_history("AAA", {QDate(2022, 5, 5)}, {30.0});
        TransactionsDialog d(h, *store, ctx);
        QVERIFY(answer_editor<AddTransactionDialog>(d, "Add Top-Up", [](AddTransactionDialog &t) {
            t.reject();  // cancelled
        }));
        QVERIFY(!d.was_changed());
        QCOMPARE(d.table->rowCount(), 3);
        QVERIFY(answer_editor<AddTransactionDialog>(d, "Add Top-Up", [](AddTransactionDialog &t) {
            t.date_edit->setDate(QDate(2022, 5, 5));
            t.amount_spin->setValue(300);
            t.fees_spin->setValue(3);
            test::press_ok(t);  // priced on OK: the close of 30 buys 9.9 units
        }));
        QVERIFY(d.was_changed());
        QCOMPARE(d.table->item(0, 0)->text(), QStringLiteral("2022-05-05"));
        const PortfolioManager reread(store->file_path);
        QCOMPARE(reread.holdings.find(id)->transactions.size(), 4);
        QCOMPARE(reread.holdings.find(id)->transactions.at(3).amount, 300.0);
        QCOMPARE(reread.holdings.find(id)->transactions.at(3).fees, 3.0);
        QCOMPARE(reread.holdings.find(id)->transactions.at(3).units, 9.9);
        QCOMPARE(reread.holdings.find(id)->transactions.at(3).price_at_purchase, 30.0);

        prompts->expect(Kind::Information);
        d.table->clearSelection();
        press_button(d, "Edit Selected");
        QCOMPARE(prompts->last().text, QStringLiteral("Select a transaction to edit."));

        select_rows(d.table, {2, 1});
        QString opened_on;
        double opened_amount = 0.0;
        // the first selected row in table order: the purchase of 2023-12-15
        QVERIFY(answer_editor<EditTransactionDialog>(d, "Edit Selected", [&](EditTransactionDialog &e) {
            opened_on = e.date_edit->date().toString(Qt::ISODate);
            opened_amount = e.amount_spin->value();
            e.date_edit->setDate(QDate(2024, 1, 11));
            e.amount_spin->setValue(250);
            e.fees_spin->setValue(5);
            e.price_spin->setValue(245);
            e.units_spin->setValue(1);
            test::press_ok(e);
        }));
        QCOMPARE(opened_on, QStringLiteral("2023-12-15"));  // transactions.at(1), as stored
        QCOMPARE(opened_amount, 500.0);
        const PortfolioTransaction &t = store->holdings.find(id)->transactions.at(1);
        QCOMPARE(t.date, QStringLiteral("2024-01-11"));
        QCOMPARE(t.amount, 250.0);
        QCOMPARE(t.units, 1.0);
        QCOMPARE(column(d.table, 0), (QStringList{"2022-05-05", "2024-01-10", "2024-01-11", "2024-03-01"}));
    }

    // Sales are listed among the purchases by date, a day's purchases first, and are
    // added, corrected and deleted like them; the store's refusal is said.
    void sales_are_listed_with_purchases_and_managed_like_them()
    {
        PortfolioHolding &h = *store->add_holding("AAA", "Alpha", "AJ Bell", "GIA", "2024-01-10", 1000, 10);
        const QString id = h.id;
        store->update_transaction(id, h.transactions.at(0).id, "2024-01-10", 1000, 10, 100, 9.9);
        store->add_transaction(id, "2024-03-01", 505, 5, 50, 10);
        TransactionsDialog d(*store->holdings.find(id), *store, ctx);
        QStringList buttons;
        for (const QPushButton *b : d.findChildren<QPushButton *>())
            buttons << b->text();
        QCOMPARE(buttons, (QStringList{"Add Top-Up", "Add Sale…", "Edit Selected", "Delete Selected", "Close"}));
        QCOMPARE(d.table->horizontalHeaderItem(5)->text(), QStringLiteral("Type"));

        QVERIFY(answer_editor<SaleDialog>(d, "Add Sale…", [](SaleDialog &sale) {
            sale.date_edit->setDate(QDate(2024, 3, 1));
            sale.units_spin->setValue(60);
            sale.price_spin->setValue(12);  // 720 for the 60
            sale.fees_spin->setValue(7.5);
            sale.notes_edit->setText("trim");
            test::press_ok(sale);
        }));
        QVERIFY(d.was_changed());
        QCOMPARE(column(d.table, 0), (QStringList{"2024-01-10", "2024-03-01", "2024-03-01"}));
        QCOMPARE(column(d.table, 5), (QStringList{"Buy", "Buy", "Sell"}));
        QCOMPARE(column(d.table, 1), (QStringList{"£1,000.00", "£505.00", "£720.00"}));
        QCOMPARE(column(d.table, 3), (QStringList{"£990.00", "£500.00", "£712.50"}));
        QCOMPARE(column(d.table, 4), (QStringList{"100.0000", "50.0000", "-60.0000"}));
        // pool: 150 units at 1,505; 60 sold take 602 of it: 720 - 7.5 - 602 = 110.5
        QCOMPARE(d.summary_label->text(),
                 QStringLiteral("<b>Total:</b> £1,505.00 invested | £15.00 fees | £1,490.00 net | "
                                "90.0000 units<br><b>Sold:</b> 60.0000 units for £712.50 net of £7.50 "
                                "fees | realised gain £+110.50 (proceeds less fees less the pooled "
                                "average cost of the units sold)"));
        const QString sale_id = store->holdings.find(id)->sales.at(0).id;
        QCOMPARE(PortfolioManager(store->file_path).holdings.find(id)->sales.size(), 1);

        // a sale too large is refused, and the box says why (100 held on 2024-02-01, 90
        // once the later purchase and sale are counted)
        prompts->expect(Kind::Warning);
        QVERIFY(answer_editor<SaleDialog>(d, "Add Sale…", [](SaleDialog &sale) {
            sale.date_edit->setDate(QDate(2024, 2, 1));
            sale.units_spin->setValue(101);
            sale.amount_spin->setValue(1000);
            test::press_ok(sale);
            QVERIFY(sale.isVisible());
            sale.reject();
        }));
        QCOMPARE(prompts->last().title, QStringLiteral("Invalid Sale"));
        QCOMPARE(prompts->last().text,
                 QStringLiteral("Cannot sell 101 units of AAA on 2024-02-01: only 90 units are available."));
        QCOMPARE(store->holdings.find(id)->sales.size(), 1);

        // the sale row opens the sale editor, with the sale
        select_rows(d.table, {2});
        QString opened;
        QVERIFY(answer_editor<SaleDialog>(d, "Edit Selected", [&opened](SaleDialog &sale) {
            opened = QStringLiteral("%1 %2 %3 %4").arg(sale.date_edit->date().toString(Qt::ISODate))
                         .arg(sale.units_spin->value()).arg(sale.amount_spin->value())
                         .arg(sale.notes_edit->text());
            sale.date_edit->setDate(QDate(2024, 3, 2));
            sale.units_spin->setValue(90);
            sale.price_spin->setValue(12);  // 1,080 for the 90
            sale.notes_edit->setText("all");
            test::press_ok(sale);
        }));
        QCOMPARE(opened, QStringLiteral("2024-03-01 60 720 trim"));
        QCOMPARE(store->holdings.find(id)->sales.size(), 1);
        QCOMPARE(store->holdings.find(id)->sales.at(0).id, sale_id);
        QCOMPARE(store->holdings.find(id)->sales.at(0).date, QStringLiteral("2024-03-02"));
        QCOMPARE(store->holdings.find(id)->sales.at(0).amount, 1080.0);
        QCOMPARE(store->holdings.find(id)->sales.at(0).units, 90.0);
        QCOMPARE(store->holdings.find(id)->total_units(), 60.0);

        // a purchase the sale needs cannot go (50 would be left for 90 sold); the sale can
        select_rows(d.table, {0});
        prompts->expect(Kind::Warning);
        press_button(d, "Delete Selected");
        QCOMPARE(prompts->last().title, QStringLiteral("Units Still Sold"));
        QCOMPARE(store->holdings.find(id)->transactions.size(), 2);
        select_rows(d.table, {2});
        press_button(d, "Delete Selected");
        QVERIFY(store->holdings.find(id)->sales.isEmpty());
        QCOMPARE(column(d.table, 5), (QStringList{"Buy", "Buy"}));
        QVERIFY(PortfolioManager(store->file_path).holdings.find(id)->sales.isEmpty());
    }

    void deleting_some_asks_nothing_and_all_asks_first()
    {
        PortfolioHolding &h = three_purchases();
        const QString id = h.id;
        {
            TransactionsDialog d(h, *store, ctx);
            select_rows(d.table, {0, 2});
            press_button(d, "Delete Selected");
            QVERIFY(prompts->records().isEmpty());
            QVERIFY(d.was_changed());
            QCOMPARE(column(d.table, 0), QStringList{"2024-01-10"});
        }
        store->add_transaction(id, "2024-05-01", 100, 0);
        PortfolioHolding &again = *store->holdings.find(id);
        {
            TransactionsDialog d(again, *store, ctx);
            select_rows(d.table, {0, 1});
            prompts->expect(Kind::Question, QMessageBox::No);
            press_button(d, "Delete Selected");
            QCOMPARE(prompts->last().title, QStringLiteral("Delete Holding?"));
            QCOMPARE(prompts->last().text,
                     QStringLiteral("Deleting all transactions will delete the entire holding. Continue?"));
            QVERIFY(!d.was_changed());
            QCOMPARE(store->holdings.find(id)->transactions.size(), 2);

            prompts->expect(Kind::Question, QMessageBox::Yes);
            prompts->expect(Kind::Information);
            press_button(d, "Delete Selected");
            QCOMPARE(prompts->last().title, QStringLiteral("Holding Deleted"));
            QCOMPARE(prompts->last().text, QStringLiteral("The holding has been deleted."));
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QVERIFY(d.was_changed());
            QVERIFY(!store->holdings.contains(id));
            QVERIFY(!PortfolioManager(store->file_path).holdings.contains(id));
        }
    }

    void dividend_summary_data()
    {
        QTest::addColumn<QVector<double>>("this_year");
        QTest::addColumn<QVector<double>>("last_year");
        QTest::addColumn<double>("net");
        QTest::addColumn<QString>("text");
        QTest::newRow("three payments") << QVector<double>{10, 15.5} << QVector<double>{20} << 1000.0
                                        << "$45.50 (3 payments)|$25.50|2.55%";
        QTest::newRow("none") << QVector<double>{} << QVector<double>{} << 1000.0
                              << "$0.00 (0 payments)|$0.00|0.00%";
        QTest::newRow("one") << QVector<double>{} << QVector<double>{7} << 1000.0
                             << "$7.00 (1 payments)|$0.00|0.00%";
        QTest::newRow("nothing net invested") << QVector<double>{5} << QVector<double>{} << 0.0
                                              << "$5.00 (1 payments)|$5.00|0.00%";
    }
    void dividend_summary()
    {
        QFETCH(QVector<double>, this_year);
        QFETCH(QVector<double>, last_year);
        QFETCH(double, net);
        QFETCH(QString, text);
        store->currency = "USD";  // the tracker shows the portfolio's symbol
        PortfolioHolding &h = *store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-01", net + 1, 1);
        for (double a : this_year)
            store->add_dividend(h.id, "2025-02-01", a);
        for (double a : last_year)
            store->add_dividend(h.id, "2024-06-01", a);
        const QStringList parts = text.split('|');
        const QString expected =
            QStringLiteral("<h3>\U0001F4B0 Dividend Summary</h3><p><b>Total Dividends Received:</b> %1</p>"
                           "<p><b>Dividends This Year (2025):</b> %2</p>"
                           "<p><b>Yield (vs Net Invested):</b> %3</p>")
                .arg(parts.at(0), parts.at(1), parts.at(2));
        DividendsDialog d(*store, *prompts, *ctx.clock);
        QCOMPARE(d.summary_label->text(), expected);
    }

    // Dividends are recorded in the portfolio's currency: the summary, the table and
    // the amount field all carry its symbol.
    void the_tracker_shows_the_portfolio_symbol_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("pounds") << "GBP" << "\u00a3";
        QTest::newRow("euros") << "EUR" << "\u20ac";
    }
    void the_tracker_shows_the_portfolio_symbol()
    {
        QFETCH(QString, currency);
        QFETCH(QString, symbol);
        store->currency = currency;
        PortfolioHolding &h = *store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-01", 1001, 1);
        store->add_dividend(h.id, "2025-02-01", 1234.5);
        DividendsDialog d(*store, *prompts, *ctx.clock);
        QCOMPARE(d.amount_spin->prefix(), symbol);
        QCOMPARE(d.table->item(0, 3)->text(), symbol + "1,234.50");
        QVERIFY(d.summary_label->text().contains("<b>Total Dividends Received:</b> " + symbol
                                                 + "1,234.50 (1 payments)"));
        QVERIFY(d.summary_label->text().contains("<b>Dividends This Year (2025):</b> " + symbol
                                                 + "1,234.50"));
    }

    void dividends_are_added_listed_and_deleted()
    {
        PortfolioHolding &a = *store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-01", 100, 0);
        store->add_holding("BBB", "Beta", "B", "ISA", "2024-01-01", 100, 0);
        store->add_dividend(a.id, "2024-06-01", 1000);
        store->add_dividend(a.id, "2024-07-01", 200);
        DividendsDialog d(*store, *prompts, *ctx.clock);
        QCOMPARE(d.windowTitle(), QStringLiteral("Dividend Tracker"));
        QCOMPARE(d.holding_combo->itemText(1), QStringLiteral("Beta (BBB)"));
        QCOMPARE(column(d.table, 0), (QStringList{"2024-07-01", "2024-06-01"}));
        QCOMPARE(d.table->item(0, 3)->foreground().color(), QColor("#4ade80"));

        d.holding_combo->setCurrentIndex(1);
        d.date_edit->setDate(QDate(2025, 1, 2));
        d.amount_spin->setValue(12.34);
        press_button(d, "+ Add");
        QCOMPARE(d.amount_spin->value(), 10.0);
        QCOMPARE(d.holding_combo->currentIndex(), 1);
        QCOMPARE(d.date_edit->date(), QDate(2025, 1, 2));
        QCOMPARE(column(d.table, 1), (QStringList{"Beta", "Alpha", "Alpha"}));
        QCOMPARE(PortfolioManager(store->file_path).holdings.at(1).dividends.at(0).amount, 12.34);

        // the header sorts by the amount: £12.34, £200.00, £1,000.00
        d.table->sortItems(3, Qt::AscendingOrder);
        QCOMPARE(column(d.table, 3), (QStringList{"\u00a312.34", "\u00a3200.00", "\u00a31,000.00"}));

        prompts->expect(Kind::Information);
        d.table->setCurrentCell(-1, -1);
        press_button(d, "Delete");
        QCOMPARE(prompts->last().text, QStringLiteral("Select a dividend to delete."));

        d.table->setCurrentCell(2, 0);  // Alpha's £1,000.00, last by amount
        prompts->expect(Kind::Question, QMessageBox::No);
        press_button(d, "Delete");
        QCOMPARE(d.table->rowCount(), 3);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        press_button(d, "Delete");
        QCOMPARE(prompts->last().text, QStringLiteral("Delete this dividend entry?"));
        QCOMPARE(d.table->rowCount(), 2);
        QCOMPARE(store->holdings.at(0).dividends.size(), 1);
        QCOMPARE(store->holdings.at(0).dividends.at(0).amount, 200.0);
    }

    // In the dialogs too, a change whose save fails says "Save Failed" with the
    // system's reason and is undone: the lists show what the file holds.
    void changes_in_the_dialogs_that_cannot_be_saved_say_so()
    {
        PortfolioHolding &h = three_purchases();
        store->add_dividend(h.id, "2024-06-01", 1000);
        const QString on_disk = store->file_path;
        const HoldingMap before = store->holdings;
        store->file_path = QDir(QFileInfo(on_disk).path()).filePath("no/such/folder/portfolio.json");
        {
            TransactionsDialog d(h, *store, ctx);
            select_rows(d.table, {0});
            prompts->expect(Kind::Critical);
            press_button(d, "Delete Selected");
            QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
            QVERIFY2(prompts->last().text.contains("No such file or directory"), qPrintable(prompts->last().text));
            QVERIFY(!d.was_changed());
            QCOMPARE(d.table->rowCount(), 3);
        }
        {
            DividendsDialog d(*store, *prompts, *ctx.clock);
            d.amount_spin->setValue(12.34);
            prompts->expect(Kind::Critical);
            press_button(d, "+ Add");
            QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
            QCOMPARE(d.table->rowCount(), 1);
            QCOMPARE(d.amount_spin->value(), 12.34);  // kept for another try
        }
        QCOMPARE(store->holdings, before);
        QCOMPARE(PortfolioManager(on_disk).holdings, before);
    }

    void the_tracker_fits_the_screen_whatever_the_names()
    {
        // Long names once made the holding list, and so the dialog, 1,399 px wide.
        const QString long_name = QStringLiteral(
            "Vanguard FTSE All-World High Dividend Yield UCITS ETF USD Distributing Shares "
            "(GBP Hedged, Class Z)");
        PortfolioHolding &h = *store->add_holding("VHYL.L", long_name, "B", "ISA", "2024-01-01", 100, 1);
        store->add_dividend(h.id, "2024-06-01", 1234567.89);
        DividendsDialog d(*store, *prompts, *ctx.clock);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QSize available = available_screen_size(&d);
        QVERIFY(available.isValid());
        QVERIFY2(d.width() <= available.width(), qPrintable(QString::number(d.width())));
        QVERIFY2(d.minimumSizeHint().width() <= available.width(),
                 qPrintable(QString::number(d.minimumSizeHint().width())));
        QVERIFY(d.height() <= available.height());
        QCOMPARE(d.holding_combo->itemText(0), long_name + QStringLiteral(" (VHYL.L)"));
    }

    void a_dividend_needs_a_holding()
    {
        DividendsDialog d(*store, *prompts, *ctx.clock);
        prompts->expect(Kind::Warning);
        press_button(d, "+ Add");
        QCOMPARE(prompts->last().title, QStringLiteral("No Holding"));
        QCOMPARE(prompts->last().text, QStringLiteral("Select a holding first."));
    }

    void import_preview_shows_twenty_rows()
    {
        ImportTable t{{"Ticker", "Date", "Amount"}, {}, {}};
        for (int i = 0; i < 25; ++i)
            t.rows.append({QStringLiteral("T%1").arg(i), "2024-01-01", "1"});
        ImportPreviewDialog d(t);
        QCOMPARE(d.windowTitle(), QStringLiteral("Import Preview"));
        QCOMPARE(d.table->rowCount(), 20);
        QCOMPARE(d.table->item(19, 0)->text(), QStringLiteral("T19"));
        QStringList texts;
        for (const QLabel *l : d.findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains("<b>Found 25 rows to import</b><br>Columns: Ticker, Date, Amount"));
        QVERIFY(texts.contains("<i>Showing first 20 of 25 rows...</i>"));
    }

    void currency_dialog_lists_and_previews_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("preview");
        QTest::newRow("euro") << "EUR" << "EUR" << "Preview: \u20ac1,234.56 | \u20ac10,000.00 | \u20ac-50.00";
        QTest::newRow("franc") << "CHF" << "CHF" << "Preview: CHF 1,234.56 | CHF 10,000.00 | CHF -50.00";
        QTest::newRow("unknown code opens on GBP")
            << "XYZ" << "GBP" << "Preview: \u00a31,234.56 | \u00a310,000.00 | \u00a3-50.00";
    }
    void currency_dialog_lists_and_previews()
    {
        QFETCH(QString, current);
        QFETCH(QString, selected);
        QFETCH(QString, preview);
        CurrencyDialog d(current);
        QCOMPARE(d.windowTitle(), QStringLiteral("Currency Settings"));
        QCOMPARE(d.currency_combo->count(), 7);
        QCOMPARE(d.currency_combo->itemText(4), QStringLiteral("CHF  - Swiss Franc (CHF)"));
        QCOMPARE(d.currency_combo->itemText(0), QStringLiteral("\u00a3 - British Pound (GBP)"));
        QCOMPARE(d.get_currency(), selected);
        QCOMPARE(d.preview_label->text(), preview);
    }

    void choosing_a_currency_saves_refreshes_and_says_so()
    {
        store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-01", 1000, 0);
        int refreshed = 0;
        const auto refresh = [&refreshed] { ++refreshed; };
        QVERIFY(!apply_currency_choice(nullptr, *prompts, *store, "GBP", refresh));
        QCOMPARE(refreshed, 0);
        QVERIFY(prompts->records().isEmpty());

        prompts->expect(Kind::Information);
        QVERIFY(apply_currency_choice(nullptr, *prompts, *store, "CHF", refresh));
        QCOMPARE(refreshed, 1);
        QCOMPARE(prompts->last().title, QStringLiteral("Currency Updated"));
        QCOMPARE(prompts->last().text, QStringLiteral("Currency changed to Swiss Franc (CHF )"));
        QCOMPARE(PortfolioManager(store->file_path).currency, QStringLiteral("CHF"));
    }

    // A currency change whose save fails is said and undone: the figures stay in the
    // currency the file has.
    void a_currency_change_that_cannot_be_saved_says_so()
    {
        store->add_holding("AAA", "Alpha", "B", "ISA", "2024-01-01", 1000, 0);
        const QString on_disk = store->file_path;
        store->file_path = QDir(QFileInfo(on_disk).path()).filePath("no/such/folder/portfolio.json");
        int refreshed = 0;
        prompts->expect(Kind::Critical);
        QVERIFY(!apply_currency_choice(nullptr, *prompts, *store, "USD", [&refreshed] { ++refreshed; }));
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QVERIFY2(prompts->last().text.contains("No such file or directory"), qPrintable(prompts->last().text));
        QCOMPARE(prompts->records().size(), 1);  // no "Currency Updated"
        QCOMPARE(refreshed, 0);
        QCOMPARE(store->currency, QStringLiteral("GBP"));
        QCOMPARE(PortfolioManager(on_disk).currency, QStringLiteral("GBP"));
    }

    void the_settings_menu_changes_the_currency_end_to_end()
    {
        {
            PortfolioManager seed(ctx.paths.portfolio_file);
            seed.add_holding("AAA", "Alpha", "B", "ISA", "2024-01-01", 1000, 0);
        }
        MainWindow w(ctx);
        QAction *entry = nullptr;
        for (QAction *a : w.findChildren<QAction *>()) {
            if (a->text() == QStringLiteral("Currency…"))
                entry = a;
        }
        QVERIFY(entry);
        bool answered = false;
        QTimer::singleShot(0, [&answered] {
            auto *d = qobject_cast<CurrencyDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            d->currency_combo->setCurrentIndex(1);  // USD
            d->accept();
            answered = true;
        });
        prompts->expect(Kind::Information);
        entry->trigger();
        QVERIFY(answered);
        QCOMPARE(prompts->last().text, QStringLiteral("Currency changed to US Dollar ($)"));
        QCOMPARE(w.portfolio_manager->currency, QStringLiteral("USD"));
        QVERIFY(QFile(ctx.paths.portfolio_file).open(QIODevice::ReadOnly));
        QCOMPARE(PortfolioManager(ctx.paths.portfolio_file).currency, QStringLiteral("USD"));
        QCOMPARE(w.portfolio_tab()->table->item(0, 6)->text(), QStringLiteral("$1,000.00"));
    }
};

QTEST_MAIN(TestTransferDialogs)
#include "test_transfer_dialogs.moc"
