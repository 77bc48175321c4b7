// The Portfolio tab offscreen, with scripted prompts and the in-process fake client.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "dialog_driver.h"
#include "fake_market_client.h"
#include "core/qt_prompts.h"
#include "portfolio/widgets/portfolio_dialogs.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "core/empty_state.h"
#include "portfolio/widgets/transactions_dialog.h"
#include "portfolio/prices/shared_portfolio.h"
#include "portfolio_builders.h"
#include "stdout_capture.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;
using test::purchase;
using Kind = test::FakePrompts::Kind;

namespace {

const QDate TODAY(2024, 4, 10);  // a Wednesday

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


} // namespace

class TestPortfolioWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::shared_ptr<test::FakeMarketClient> market;
    std::unique_ptr<PortfolioManager> store;
    std::unique_ptr<PortfolioWidget> widget;

    QString file() const { return home->path() + QStringLiteral("/.quillmere/portfolio.json"); }

    // A holding put straight into the store (saved), before the tab is built.
    QString add(const QString &name, const QString &ticker, decltype(PortfolioHolding::transactions) purchases,
                const QString &account = QStringLiteral("GIA"),
                const QString &broker = QStringLiteral("AJ Bell"))
    {
        PortfolioHolding h;
        h.id = new_short_id();
        h.name = name;
        h.ticker = ticker;
        h.broker = broker;
        h.account_type = account;
        for (PortfolioTransaction &t : purchases)
            h.transactions.append(std::move(t));
        store->holdings.insert(h);
        store->save();
        return h.id;
    }

    PortfolioWidget &tab()
    {
        if (!widget) {
            widget = std::make_unique<PortfolioWidget>(
                store.get(), InstrumentList{{"Lloyds", "LLOY.L"}, {"Apple", "AAPL"}},
                test::window_context(*home, prompts, TODAY, market));
            widget->resize(1200, 700);
            widget->show();
        }
        return *widget;
    }

    int row_of(const QString &name)
    {
        for (int r = 0; r < tab().table->rowCount(); ++r) {
            if (tab().table->item(r, 0)->text() == name)
                return r;
        }
        return -1;
    }
    QString cell(const QString &name, int column) { return tab().table->item(row_of(name), column)->text(); }
    QColor colour(const QString &name, int column)
    {
        return tab().table->item(row_of(name), column)->foreground().color();
    }
    void select(const QStringList &names)
    {
        tab().table->clearSelection();
        for (const QString &name : names)
            tab().table->selectionModel()->select(
                tab().table->model()->index(row_of(name), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The entries of the context menu a right-click at `position` of the table opens,
    // read while it is up (it is then closed), a separator as a null entry (the menu's
    // own, gone with it); none when no menu opens.
    QList<QAction *> context_menu_at(const QPoint &position)
    {
        QList<QAction *> entries;
        const auto watch = test::when_shown<QMenu>([&entries](QMenu &menu) {
            for (QAction *a : menu.actions())
                entries << (a->isSeparator() ? nullptr : a);
            menu.close();
        });
        QWidget *viewport = tab().table->viewport();
        QContextMenuEvent click(QContextMenuEvent::Mouse, position, viewport->mapToGlobal(position));
        QApplication::sendEvent(viewport, &click);
        return entries;
    }
    QStringList names_in_store() const
    {
        QStringList out;
        for (const PortfolioHolding &h : store->holdings)
            out << h.name;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        home->paths(true);
        prompts = std::make_shared<test::FakePrompts>();
        market = std::make_shared<test::FakeMarketClient>();
        store = std::make_unique<PortfolioManager>(file());
    }
    void cleanup()
    {
        market->release();
        widget.reset();
        store.reset();
        QCOMPARE(prompts->pending(), 0);
    }

    void empty_portfolio_shows_an_empty_summary_and_no_placeholder()
    {
        PortfolioWidget &w = tab();
        QCOMPARE(w.table->rowCount(), 0);
        QCOMPARE(w.table->columnCount(), 16);  // with Realised and Unrealised
        QCOMPARE(w.lbl_total_invested->text(), QStringLiteral("Gross Cost: £0.00"));
        QCOMPARE(w.lbl_total_fees->text(), QStringLiteral("Fees: £0.00"));
        QCOMPARE(w.lbl_net_invested->text(), QStringLiteral("Net Invested: £0.00"));
        QCOMPARE(w.lbl_current_value->text(), QStringLiteral("Current Value: —"));
        QCOMPARE(w.lbl_gross_gain->text(), QStringLiteral("Gross: —"));
        QCOMPARE(w.lbl_net_gain->text(), QStringLiteral("Net: — (refresh prices)"));
        QCOMPARE(w.lbl_gross_gain->styleSheet(), QStringLiteral("color: #a0a0a3;"));
        QCOMPARE(w.lbl_net_gain->styleSheet(), QStringLiteral("color: #a0a0a3;"));
        for (const QLabel *label : w.findChildren<QLabel *>())
            QVERIFY2(!label->text().contains("placeholder", Qt::CaseInsensitive), qPrintable(label->text()));

        // The refresh of an empty portfolio shows nothing and downloads nothing.
        w.btn_refresh->click();
        QVERIFY(market->calls().isEmpty());
        QVERIFY(prompts->records().isEmpty());
    }

    void buttons_carry_their_icons_tooltips_and_order()
    {
        PortfolioWidget &w = tab();
        const QList<QPair<QPushButton *, QString>> tips = {
            {w.btn_add, ""}, {w.btn_refresh, ""}, {w.btn_topup, ""}, {w.btn_transactions, ""},
            {w.btn_edit_details, "Edit holding name, broker, or account type"}, {w.btn_delete, ""},
            {w.btn_chart_selected, "Show performance chart for selected holdings only"},
            {w.btn_chart, "Show performance chart for all holdings"}, {w.btn_import, ""},
            {w.btn_export, ""}, {w.btn_allocation, "View portfolio allocation pie chart"},
            {w.btn_sectors, "View sector & geographic breakdown from fund data"},
            {w.btn_benchmark, "Compare portfolio vs market benchmarks"},
            {w.btn_dividends, "Track dividend income"},
            {w.btn_capital_gains, "UK capital gains of your sales by tax year"},
            {w.btn_backup, "Backup portfolio data to JSON file"},
            {w.btn_restore, "Restore portfolio from backup file"}};
        // what acts on the selected holdings waits for a selection
        const QList<QPushButton *> need_selection{w.btn_topup, w.btn_transactions, w.btn_edit_details,
                                                  w.btn_delete, w.btn_chart_selected};
        for (const auto &tip : tips) {
            QVERIFY2(!tip.first->icon().isNull(), qPrintable(tip.first->text()));
            QCOMPARE(tip.first->toolTip(), tip.second);
            QCOMPARE(tip.first->isEnabled(), !need_selection.contains(tip.first));
        }
        QCOMPARE(w.search_box->placeholderText(), QStringLiteral("Filter holdings..."));
        QCOMPARE(w.table->selectionMode(), QAbstractItemView::ExtendedSelection);
    }

    // Each button stands for one command of the tab: it shows the command's button text
    // and follows the command's enabled state and tooltip; a selection enables the
    // commands on the selected holdings, and with them their buttons.
    void buttons_follow_their_commands()
    {
        add("A", "AAA", {purchase("2024-01-10", 100, 0)});
        PortfolioWidget &w = tab();
        using C = PortfolioWidget::Command;
        const QList<QPair<QPushButton *, C>> buttons = {
            {w.btn_add, C::AddHolding}, {w.btn_refresh, C::RefreshPrices}, {w.btn_topup, C::TopUp},
            {w.btn_sell, C::Sell}, {w.btn_transactions, C::Transactions},
            {w.btn_edit_details, C::EditDetails}, {w.btn_delete, C::Delete},
            {w.btn_chart_selected, C::ChartSelected}, {w.btn_chart, C::ChartAll},
            {w.btn_import, C::Import}, {w.btn_export, C::Export},
            {w.btn_export_transactions, C::ExportTransactions}, {w.btn_allocation, C::Allocation},
            {w.btn_sectors, C::Sectors}, {w.btn_benchmark, C::Benchmark},
            {w.btn_dividends, C::Dividends}, {w.btn_capital_gains, C::CapitalGains},
            {w.btn_backup, C::Backup}, {w.btn_restore, C::Restore},
            {w.btn_first_holding, C::AddHolding}, {w.btn_first_import, C::Import}};
        const QList<C> on_selection{C::TopUp, C::Sell, C::Transactions, C::EditDetails, C::Delete,
                                    C::ChartSelected};
        QSet<QAction *> distinct;
        for (const auto &entry : buttons) {
            QPushButton *button = entry.first;
            QAction *command = w.action(entry.second);
            QVERIFY(command);
            distinct.insert(command);
            if (button != w.btn_first_holding && button != w.btn_first_import)
                QCOMPARE(button->text(), command->iconText());
            QCOMPARE(command->isEnabled(), !on_selection.contains(entry.second));
            QCOMPARE(button->isEnabled(), command->isEnabled());
            const bool was_enabled = command->isEnabled();
            command->setEnabled(!was_enabled);
            QCOMPARE(button->isEnabled(), !was_enabled);
            command->setEnabled(was_enabled);
            QCOMPARE(button->isEnabled(), was_enabled);
        }
        QCOMPARE(distinct.size(), 19);  // one command per button, Add and Import offered twice
        const QString tip = w.btn_sectors->toolTip();
        w.action(C::Sectors)->setToolTip(QStringLiteral("Another tip"));
        QCOMPARE(w.btn_sectors->toolTip(), QStringLiteral("Another tip"));
        w.action(C::Sectors)->setToolTip(tip);

        w.table->selectRow(0);
        for (const auto &entry : buttons)
            QVERIFY2(w.action(entry.second)->isEnabled() && entry.first->isEnabled(),
                     qPrintable(entry.first->text()));
        w.table->clearSelection();
        for (C c : on_selection)
            QVERIFY(!w.action(c)->isEnabled());
        QVERIFY(!w.btn_topup->isEnabled() && !w.btn_sell->isEnabled());
        w.document->mark_store_changed();  // a redraw keeps them so
        QVERIFY(!w.action(C::Delete)->isEnabled());
    }

    // The Name column takes the width the other columns leave; where the table is too
    // narrow for that, it keeps the width its names need and the table scrolls sideways.
    void the_name_column_takes_the_spare_width()
    {
        const QString name = QStringLiteral("Vanguard FTSE All-World ETF");
        add(name, "VWRL.L", {purchase("2024-01-10", 1000, 10, 5)}, "ISA", "Hargreaves Lansdown");
        PortfolioWidget &w = tab();
        QHeaderView *header = w.table->horizontalHeader();
        const int name_width = w.table->fontMetrics().horizontalAdvance(name);

        w.resize(3000, 700);
        QTRY_COMPARE(header->length(), w.table->viewport()->width());
        QVERIFY(header->sectionSize(0) > 2 * name_width);

        w.resize(900, 600);  // as narrow as the tab goes
        QTRY_VERIFY(w.table->viewport()->width() < 1500);
        QVERIFY2(header->sectionSize(0) >= name_width,
                 qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(0)).arg(name_width)));
        QVERIFY(header->length() > w.table->viewport()->width());
    }

    void rows_show_dates_costs_and_dashes_without_a_price()
    {
        add("One buy", "AAA", {purchase("2024-01-10", 1000, 10, 5)});
        add("Two buys", "BBB", {purchase("2024-01-10", 500, 0, 2), purchase("2023-06-01", 1500, 5, 1234.5)});
        add("No buys", "CCC", {});
        PortfolioWidget &w = tab();
        QCOMPARE(cell("One buy", 4), QStringLiteral("2024-01-10"));
        QCOMPARE(cell("One buy", 5), QStringLiteral("—"));
        QCOMPARE(cell("Two buys", 4), QStringLiteral("2023-06-01"));
        QCOMPARE(cell("Two buys", 5), QStringLiteral("2024-01-10"));
        QCOMPARE(cell("No buys", 4), QStringLiteral("—"));
        QCOMPARE(cell("No buys", 5), QStringLiteral("—"));
        QCOMPARE(cell("Two buys", 6), QStringLiteral("£2,000.00"));
        QCOMPARE(cell("Two buys", 7), QStringLiteral("£5.00"));
        QCOMPARE(cell("Two buys", 8), QStringLiteral("£1,995.00"));
        QCOMPARE(cell("Two buys", 9), QStringLiteral("1,236.5000"));
        for (int c = 10; c <= 13; ++c)
            QCOMPARE(cell("One buy", c), QStringLiteral("—"));
        QCOMPARE(w.table->item(row_of("One buy"), 0)->data(Qt::UserRole).toString(),
                 store->holdings.at(0).id);

        // Priced: value, gain and its colour; the unpriced holding adds nothing to the value.
        // AAA: 5 units, 1000 against 990 net; BBB: 1236.5 units against 1995 net
        w.document->set_prices({{"AAA", 200.0}, {"BBB", 1.0}});
        QCOMPARE(cell("One buy", 10), QStringLiteral("£200.0000"));
        QCOMPARE(cell("One buy", 11), QStringLiteral("£1,000.00"));
        QCOMPARE(cell("One buy", 12), QStringLiteral("£+10.00"));
        QCOMPARE(cell("One buy", 13), QStringLiteral("+1.0%"));
        QCOMPARE(colour("One buy", 12), QColor("#4ade80"));
        QCOMPARE(cell("Two buys", 12), QStringLiteral("£-758.50"));
        QCOMPARE(colour("Two buys", 13), QColor("#f87171"));
        QCOMPARE(w.lbl_current_value->text(), QStringLiteral("Current Value: £2,236.50"));
        QCOMPARE(w.lbl_gross_gain->text(), QStringLiteral("Gross: £-763.50 (-25.4%)"));
        QCOMPARE(w.lbl_gross_gain->styleSheet(), QStringLiteral("color: #f87171;"));
        QCOMPARE(w.lbl_net_gain->text(), QStringLiteral("Net: £-748.50 (-25.1%)"));
    }

    void even_and_zero_unit_holdings()
    {
        add("Even", "EVN", {purchase("2024-01-10", 100, 0, 10)});
        add("Nothing net", "NIL", {purchase("2024-01-10", 10, 10, 1)});
        PortfolioWidget &w = tab();
        w.document->set_prices({{"EVN", 10.0}, {"NIL", 5.0}});
        QCOMPARE(cell("Even", 12), QStringLiteral("£+0.00"));
        QCOMPARE(colour("Even", 12), QColor("#4ade80"));
        QCOMPARE(cell("Nothing net", 13), QStringLiteral("+0.0%"));

        // Prices known, but every priced holding at 0 units: no current value yet, and
        // each purchase reads as pending, not as a loss.
        store->holdings.at(0).transactions[0].units = 0;
        store->holdings.at(1).transactions[0].units = 0;
        w.document->mark_store_changed();
        for (int c = 11; c <= 13; ++c)
            QCOMPARE(cell("Even", c), QStringLiteral("price pending"));
        QCOMPARE(cell("Even", 10), QStringLiteral("£10.0000"));
        QCOMPARE(w.lbl_current_value->text(), QStringLiteral("Current Value: —"));
        QCOMPARE(w.lbl_net_gain->text(), QStringLiteral("Net: — (refresh prices)"));
    }

    void filter_keeps_isa_anywhere_and_the_summary_whole()
    {
        add("Alpha", "AAA", {purchase("2024-01-10", 100, 0)}, "ISA");
        add("Lisa's fund", "BBB", {purchase("2024-01-10", 100, 0)}, "GIA");
        add("Gamma", "CCC", {purchase("2024-01-10", 100, 0)}, "LISA");
        add("Delta", "DDD", {purchase("2024-01-10", 100, 0)}, "GIA", "Visa Brokers");
        add("Epsilon", "EEE", {purchase("2024-01-10", 100, 0)}, "SIPP");
        PortfolioWidget &w = tab();
        QTest::keyClicks(w.search_box, "isa");
        QCOMPARE(w.table->rowCount(), 4);
        QCOMPARE(row_of("Epsilon"), -1);
        QCOMPARE(w.lbl_total_invested->text(), QStringLiteral("Gross Cost: £500.00"));
        w.search_box->setText("ISA");
        QCOMPARE(w.table->rowCount(), 4);
        w.search_box->clear();
        QCOMPARE(w.table->rowCount(), 5);
    }

    void sorting_is_by_value_and_delete_follows_the_id()
    {
        add("Small", "ZZZ", {purchase("2024-01-10", 200, 0)});
        add("Large", "AAA", {purchase("2024-01-10", 1000, 0)});
        add("Middle", "MMM", {purchase("2024-01-10", 500, 0)});
        PortfolioWidget &w = tab();
        QCOMPARE(w.table->item(0, 0)->text(), QStringLiteral("Small"));  // the store's order first
        w.table->sortByColumn(6, Qt::AscendingOrder);  // "Gross Cost" by the amount
        QCOMPARE(w.table->item(0, 0)->text(), QStringLiteral("Small"));  // £200.00 < £500.00 < £1,000.00
        QCOMPARE(w.table->item(1, 0)->text(), QStringLiteral("Middle"));
        QCOMPARE(w.table->item(2, 0)->text(), QStringLiteral("Large"));
        QVERIFY(w.table->item(0, 6)->textAlignment() & Qt::AlignRight);
        w.table->sortByColumn(1, Qt::AscendingOrder);  // "Ticker"
        QCOMPARE(w.table->item(0, 0)->text(), QStringLiteral("Large"));
        w.table->selectRow(2);  // ZZZ
        QCOMPARE(w.table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(w.table->item(w.table->selectionModel()->selectedRows().at(0).row(), 0)->text(),
                 QStringLiteral("Small"));
        prompts->expect(Kind::Question, QMessageBox::Yes);
        w.btn_delete->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Confirm Delete"));
        QCOMPARE(prompts->last().text, QStringLiteral("Delete 'Small' and all its transactions?"));
        QCOMPARE(names_in_store(), (QStringList{"Large", "Middle"}));
        QCOMPARE(PortfolioManager(file()).holding_count(), 2);  // on disk
        QCOMPARE(w.table->rowCount(), 2);
        QCOMPARE(w.table->item(0, 1)->text(), QStringLiteral("AAA"));  // still sorted by ticker
    }

    // Every figure column sorts by its number, never by its text: as text, £1,234.50 would
    // come before £9.00 and £+5.00 before £-16.00. Four holdings priced so that each
    // column's numbers and texts disagree; the orders below are worked out by hand.
    void figure_columns_sort_by_number_data()
    {
        QTest::addColumn<bool>("with_sales");
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        // A: 100 (fees 10) for 9 units at 1      value 9,      gain -81, -90.0%, unrealised -91
        // B: 5 for 100 units at 0.1              value 10,     gain +5, +100.0%, unrealised +5
        // C: 1,000 (fees 1.50) for 1 unit at 1,234.50  value 1,234.50, gain +236, +23.6%, +234.50
        // D: 20 (fees 2) for 10 units at 0.2     value 2,      gain -16, -88.9%, unrealised -18
        QTest::newRow("Gross Cost") << false << 6 << QStringList{"B", "D", "A", "C"};
        QTest::newRow("Fees") << false << 7 << QStringList{"B", "C", "D", "A"};
        QTest::newRow("Net Invested") << false << 8 << QStringList{"B", "D", "A", "C"};
        QTest::newRow("Units") << false << 9 << QStringList{"C", "A", "D", "B"};
        QTest::newRow("Current Price") << false << 10 << QStringList{"B", "D", "A", "C"};
        QTest::newRow("Current Value") << false << 11 << QStringList{"D", "A", "B", "C"};
        QTest::newRow("Gain/Loss") << false << 12 << QStringList{"A", "D", "B", "C"};
        QTest::newRow("Gain %") << false << 13 << QStringList{"A", "D", "C", "B"};
        QTest::newRow("Unrealised") << false << 15 << QStringList{"A", "D", "B", "C"};
        // 100 units bought for 100, 10 of them sold for 5, 19, 20 and 1,244.50: realised
        // -5, +9, +10 and +1,234.50; a holding without a sale ("—") comes first.
        QTest::newRow("Realised") << true << 14 << QStringList{"None", "Loss", "Nine", "Ten", "Big"};
    }
    void figure_columns_sort_by_number()
    {
        QFETCH(bool, with_sales);
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        if (with_sales) {
            const QList<QPair<QString, double>> sold{
                {"Ten", 20}, {"Big", 1244.5}, {"Loss", 5}, {"Nine", 19}};
            for (const auto &sale : sold) {
                const QString id = add(sale.first, sale.first.toUpper(), {purchase("2024-01-10", 100, 0, 100)});
                QVERIFY(store->add_sale(id, "2024-02-01", 10, sale.second, 0));
            }
            add("None", "NONE", {purchase("2024-01-10", 100, 0, 100)});
        } else {
            add("C", "CCC", {purchase("2024-01-10", 1000, 1.5, 1)});
            add("A", "AAA", {purchase("2024-01-10", 100, 10, 9)});
            add("D", "DDD", {purchase("2024-01-10", 20, 2, 10)});
            add("B", "BBB", {purchase("2024-01-10", 5, 0, 100)});
        }
        PortfolioWidget &w = tab();
        w.document->set_prices({{"AAA", 1.0}, {"BBB", 0.1}, {"CCC", 1234.5}, {"DDD", 0.2}});
        if (with_sales) {  // the figures the orders rest on
            QCOMPARE(cell("Big", 14), QStringLiteral("£+1,234.50"));
            QCOMPARE(cell("Loss", 14), QStringLiteral("£-5.00"));
        } else {
            QCOMPARE(cell("A", 11), QStringLiteral("£9.00"));
            QCOMPARE(cell("B", 11), QStringLiteral("£10.00"));
            QCOMPARE(cell("C", 11), QStringLiteral("£1,234.50"));
            QCOMPARE(cell("D", 12), QStringLiteral("£-16.00"));
        }
        const auto names = [&w] {
            QStringList out;
            for (int r = 0; r < w.table->rowCount(); ++r)
                out << w.table->item(r, 0)->text();
            return out;
        };
        // By a click on the header, as the user sorts: ascending first, then descending.
        QHeaderView *header = w.table->horizontalHeader();
        w.table->scrollTo(w.table->model()->index(0, column));  // the header in view
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), column);
        if (header->sortIndicatorOrder() == Qt::DescendingOrder)
            w.table->sortByColumn(column, Qt::AscendingOrder);
        QCOMPARE(names(), ascending);
        w.table->sortByColumn(column, Qt::DescendingOrder);
        std::reverse(ascending.begin(), ascending.end());
        QCOMPARE(names(), ascending);
        // A redraw keeps the order the user chose.
        w.document->mark_store_changed();
        QCOMPARE(names(), ascending);
    }

    // A delete whose save fails says "Save Failed" with the system's reason, and the
    // tab and the store keep showing what the disk holds: the holding is still there.
    void a_delete_that_cannot_be_saved_says_so_and_keeps_the_holding()
    {
        add("Kept", "KEPT", {purchase("2024-01-10", 100, 0)});
        add("Other", "OTHR", {purchase("2024-01-10", 100, 0)});
        PortfolioWidget &w = tab();
        store->file_path = home->path() + QStringLiteral("/no/such/folder/portfolio.json");
        select({"Kept"});
        prompts->expect(Kind::Question, QMessageBox::Yes);
        prompts->expect(Kind::Critical);
        {
            test::StdoutCapture out;
            w.btn_delete->click();
        }
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QVERIFY2(prompts->last().text.contains(store->file_path + ": ")
                     && prompts->last().text.contains("No such file or directory"),
                 qPrintable(prompts->last().text));
        QCOMPARE(names_in_store(), (QStringList{"Kept", "Other"}));
        QCOMPARE(w.table->rowCount(), 2);
        QVERIFY(row_of("Kept") >= 0);
        QCOMPARE(PortfolioManager(file()).holding_count(), 2);
    }

    // A holding's name is the user's text: the real "Confirm Delete" box shows it as
    // typed, not as markup drawn large and red.
    void the_delete_confirmation_shows_a_name_as_typed()
    {
        const QString name = QStringLiteral("<font size=6 color=#ff5555>Backup copy - nothing is deleted</font>");
        add(name, "VWRL.L", {purchase("2024-01-10", 100, 0)});
        AppContext ctx = test::window_context(*home, prompts, TODAY, market);
        ctx.prompts = std::make_shared<QtPrompts>();
        PortfolioWidget w(store.get(), InstrumentList{}, ctx);
        w.table->selectRow(0);
        Qt::TextFormat format = Qt::AutoText;
        QString title;
        QString shown;
        bool rich = true;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            title = box->windowTitle();
            format = label ? label->textFormat() : Qt::AutoText;
            shown = label ? label->text() : QString();
            // what a label draws as markup has no tags left in its plain text
            QTextDocument drawn;
            drawn.setHtml(shown);
            rich = format != Qt::PlainText && drawn.toPlainText() != shown;
            box->button(QMessageBox::No)->click();
        });
        poll.start(10);
        w.btn_delete->click();
        QCOMPARE(title, QStringLiteral("Confirm Delete"));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(!rich);
        QCOMPARE(shown, "Delete '" + name + "' and all its transactions?");
        QCOMPARE(store->holding_count(), 1);  // "No" keeps it
    }

    void deleting_five_asks_once_and_no_keeps_them()
    {
        const QStringList names{"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
        for (const QString &name : names)
            add(name, name.toUpper(), {purchase("2024-01-10", 100, 0)});
        add("Kept", "KEPT", {purchase("2024-01-10", 100, 0)});
        PortfolioWidget &w = tab();
        select(names);
        prompts->expect(Kind::Question, QMessageBox::No);
        w.btn_delete->click();
        QCOMPARE(prompts->last().text,
                 QStringLiteral("Delete 5 holdings?\n\nAlpha, Beta, Gamma and 2 more"));
        QCOMPARE(store->holding_count(), 6);
        prompts->expect(Kind::Question, QMessageBox::Yes);
        w.btn_delete->click();
        QCOMPARE(names_in_store(), QStringList{"Kept"});
        QCOMPARE(PortfolioManager(file()).holding_count(), 1);
    }

    void actions_without_a_selection_or_holdings_say_so_data()
    {
        QTest::addColumn<bool>("with_holding");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("top-up") << false << "Top-Up" << "No Selection" << "Select a holding to top-up.";
        QTest::newRow("transactions") << true << "Transactions" << "No Selection"
                                      << "Select a holding to view transactions.";
        QTest::newRow("edit") << true << "Edit" << "No Selection" << "Select a holding to edit.";
        QTest::newRow("delete") << true << "Delete" << "No Selection"
                                << "Select one or more holdings to delete.";
        QTest::newRow("chart selected") << true << "Chart Selected" << "No Selection"
                                        << "Select one or more holdings to chart.";
        QTest::newRow("chart all") << false << "Chart All" << "No Holdings"
                                   << "Add some holdings first to see performance.";
        QTest::newRow("allocation") << false << "Allocation" << "No Holdings"
                                    << "Add some holdings first to see allocation.";
        QTest::newRow("sectors") << false << "Sectors" << "No Holdings"
                                 << "Add some holdings first to see sector breakdown.";
        QTest::newRow("benchmark") << false << "Benchmark" << "No Holdings"
                                   << "Add some holdings first to compare.";
        QTest::newRow("dividends") << false << "Dividends" << "No Holdings"
                                   << "Add some holdings first to track dividends.";
        // With a guard passed, the dialog's place says what opens there.
        QTest::newRow("chart all, held") << true << "Chart All" << "Performance chart"
                                         << "The performance chart of 1 holdings opens here.";
        QTest::newRow("allocation, held") << true << "Allocation" << "Allocation chart"
                                          << "The allocation chart opens here.";
        QTest::newRow("sectors, held") << true << "Sectors" << "Sector breakdown"
                                       << "The sector breakdown opens here.";
        QTest::newRow("benchmark, held") << true << "Benchmark" << "Benchmark comparison"
                                         << "The benchmark comparison opens here.";
    }

    void actions_without_a_selection_or_holdings_say_so()
    {
        QFETCH(bool, with_holding);
        QFETCH(QString, button);
        if (with_holding)
            add("Held", "HLD", {purchase("2024-01-10", 100, 0)});
        PortfolioWidget &w = tab();
        QPushButton *target = nullptr;
        for (QPushButton *b : w.findChildren<QPushButton *>())
            if (b->text() == button)
                target = b;
        QVERIFY(target);
        QFETCH(QString, title);
        if (title == QLatin1String("No Selection")) {
            // nothing selected: the command is disabled, and its button with it, so a press
            // does nothing; its guard still answers the keys, which reach the operation
            // whatever the command's state
            QAction *command = nullptr;
            for (QAction *a : w.findChildren<QAction *>())
                if (a->iconText() == button)
                    command = a;
            QVERIFY(command);
            QVERIFY(!command->isEnabled());
            QVERIFY(!target->isEnabled());
            target->click();
            QCOMPARE(prompts->records().size(), 0);
            command->setEnabled(true);
            QVERIFY(target->isEnabled());
        }
        prompts->expect(Kind::Information);
        target->click();
        QTEST(prompts->last().title, "title");
        QTEST(prompts->last().text, "text");
        QVERIFY(!prompts->last().text.contains("placeholder", Qt::CaseInsensitive));
        QCOMPARE(store->holding_count(), with_holding ? 1 : 0);
    }

    void selected_performance_chart_takes_the_selected_rows()
    {
        add("A", "AAA", {purchase("2024-01-10", 100, 0)});
        add("B", "BBB", {purchase("2024-01-10", 100, 0)});
        add("C", "CCC", {purchase("2024-01-10", 100, 0)});
        PortfolioWidget &w = tab();
        select({"C", "A"});
        prompts->expect(Kind::Information);
        w.btn_chart_selected->click();
        QCOMPARE(prompts->last().text, QStringLiteral("The performance chart of 2 holdings opens here."));
        // the chart is given the selected holdings themselves, in row order
        QStringList charted;
        w.analytics.performance_chart = [&charted](QWidget *, const QVector<const PortfolioHolding *> &hs) {
            for (const PortfolioHolding *h : hs)
                charted << h->name;
        };
        w.btn_chart_selected->click();
        QCOMPARE(charted, (QStringList{"A", "C"}));
        w.table->sortByColumn(0, Qt::DescendingOrder);
        charted.clear();
        w.btn_chart_selected->click();
        QCOMPARE(charted, (QStringList{"C", "A"}));
    }

    void context_menu_offers_actions_only_with_a_selection()
    {
        add("A", "AAA", {purchase("2024-01-10", 100, 0)});
        PortfolioWidget &w = tab();
        QVERIFY(context_menu_at(QPoint(5, 300)).isEmpty());  // empty space: no menu
        QVERIFY(prompts->records().isEmpty());
        w.table->selectRow(0);
        const QList<QAction *> entries = context_menu_at(QPoint(5, 5));
        QStringList texts;
        for (QAction *a : entries)
            texts << (a ? a->text() : QStringLiteral("-"));
        QCOMPARE(texts, (QStringList{"Top-Up", "Sell…", "View Transactions", "-", "Delete Holding"}));
        // the line icons of the set, not emoji
        for (QAction *a : entries)
            QVERIFY(!a || !a->icon().isNull());
        // the very commands of the buttons
        using C = PortfolioWidget::Command;
        QCOMPARE(entries.at(0), w.action(C::TopUp));
        QCOMPARE(entries.at(1), w.action(C::Sell));
        QCOMPARE(entries.at(2), w.action(C::Transactions));
        QCOMPARE(entries.at(4), w.action(C::Delete));
        prompts->expect(Kind::Question, QMessageBox::No);
        entries.at(4)->trigger();  // "Delete Holding"
        QCOMPARE(prompts->last().title, QStringLiteral("Confirm Delete"));
        QCOMPARE(prompts->last().text, QStringLiteral("Delete 'A' and all its transactions?"));
    }

    // The holdings table lets the keyboard through: Tab and Shift+Tab leave it, Delete asks
    // to delete the selected holding with No as the default, Enter opens its transactions,
    // the menu key asks for the context menu; the selection buttons follow the selection.
    void the_keyboard_works_the_holdings_table()
    {
        add("A", "AAA", {purchase("2024-01-10", 100, 0)});
        add("B", "BBB", {purchase("2024-01-10", 100, 0)});
        PortfolioWidget &w = tab();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.table->setFocus();
        QTRY_VERIFY(w.table->hasFocus());
        QVERIFY(!w.btn_delete->isEnabled());
        w.table->selectRow(1);
        QVERIFY(w.btn_delete->isEnabled() && w.btn_topup->isEnabled() && w.btn_chart_selected->isEnabled());

        QTest::keyClick(w.table, Qt::Key_Tab);
        QVERIFY(!w.table->hasFocus());
        w.table->setFocus();
        QTest::keyClick(w.table, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(!w.table->hasFocus());
        w.table->setFocus();
        QTRY_VERIFY(w.table->hasFocus());

        prompts->expect(Kind::Question, QMessageBox::No);
        QTest::keyClick(w.table, Qt::Key_Delete);
        QCOMPARE(prompts->last().title, QStringLiteral("Confirm Delete"));
        QCOMPARE(prompts->last().text, QStringLiteral("Delete 'B' and all its transactions?"));
        QCOMPARE(prompts->last().default_button, QMessageBox::No);
        QCOMPARE(store->holding_count(), 2);

        QString opened;
        auto watch = test::when_shown<TransactionsDialog>([&opened](TransactionsDialog &d) {
            opened = d.windowTitle();
            d.reject();
        });
        QTest::keyClick(w.table, Qt::Key_Return);
        QVERIFY(watch->ran);
        QVERIFY2(opened.contains("B"), qPrintable(opened));

        QSignalSpy menu_asked(w.table, &QWidget::customContextMenuRequested);
        QStringList offered;
        auto menu_watch = test::when_shown<QMenu>([&offered](QMenu &menu) {
            for (QAction *a : menu.actions())
                offered << a->text();
            menu.close();
        });
        QContextMenuEvent by_key(QContextMenuEvent::Keyboard, QPoint(10, 10));
        QApplication::sendEvent(w.table, &by_key);
        QCOMPARE(menu_asked.count(), 1);
        QVERIFY(menu_watch->ran);
        QVERIFY(offered.contains(QStringLiteral("Delete Holding")));

        w.table->clearSelection();
        QVERIFY(!w.btn_delete->isEnabled() && !w.btn_transactions->isEnabled()
                && !w.btn_edit_details->isEnabled());
    }

    // The summary's figures wrap instead of being cut: at the window's usual width and at
    // its minimum, each label has at least the width its text needs and lies wholly in
    // the strip.
    void summary_never_clips_a_figure_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("usual window") << 1120;
        QTest::newRow("minimum window") << 880;
    }

    void summary_never_clips_a_figure()
    {
        QFETCH(int, width);
        add("Vanguard FTSE All-World", "VWRL.L", {purchase("2024-01-10", 1234567.89, 12.5, 10000)});
        add("Gold", "SGLN.L", {purchase("2024-01-10", 987654.32, 9.99, 5000)});
        PortfolioWidget &w = tab();
        w.resize(width, 700);
        w.document->set_prices({{"VWRL.L", 131.42}, {"SGLN.L", 222.22}});
        QTest::qWait(20);
        const QWidget *strip = w.lbl_total_invested->parentWidget();
        for (QLabel *label : {w.lbl_total_invested, w.lbl_total_fees, w.lbl_net_invested,
                              w.lbl_current_value, w.lbl_gross_gain, w.lbl_net_gain}) {
            QVERIFY(!label->text().isEmpty());
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 of %3 px").arg(label->text())
                                    .arg(label->contentsRect().width()).arg(needed)));
            QVERIFY2(strip->rect().contains(label->geometry()), qPrintable(label->text()));
        }
    }

    // With no holdings the table says what to do and offers both ways to begin; the
    // first holding puts the table in its place.
    void empty_portfolio_says_how_to_begin()
    {
        PortfolioWidget &w = tab();
        QTest::qWait(20);
        QVERIFY(w.empty_state->isVisible());
        QCOMPARE(w.btn_first_holding->text(), QStringLiteral("Add your first holding"));
        QCOMPARE(w.btn_first_import->text(), QStringLiteral("Import a CSV"));
        QVERIFY(w.btn_first_holding->isEnabled() && w.btn_first_import->isEnabled());
        // centred in the table
        const QRect shown(w.empty_state->mapTo(w.table, QPoint(0, 0)), w.empty_state->size());
        QVERIFY(w.table->rect().contains(shown));
        prompts->expect_file(Kind::OpenFile, QString());  // the import's file dialog, cancelled
        w.btn_first_import->click();
        QCOMPARE(prompts->last().kind, Kind::OpenFile);

        PortfolioHolding h;
        h.id = new_short_id();
        h.name = QStringLiteral("First");
        h.ticker = QStringLiteral("AAA");
        store->holdings.insert(h);
        w.document->mark_store_changed();
        QVERIFY(!w.empty_state->isVisible());
    }

    void editing_details_changes_them_on_disk()
    {
        add("Old", "AAA", {purchase("2024-01-10", 100, 0)}, "ISA");
        PortfolioWidget &w = tab();
        w.table->selectRow(0);
        const auto watch = test::when_shown<EditHoldingDetailsDialog>([this](EditHoldingDetailsDialog &d) {
            QCOMPARE(d.account_combo->currentText(), QStringLiteral("ISA"));
            d.name_edit->setText("  ");
            prompts->expect(Kind::Warning);
            test::press_ok(d);  // an empty name stays open
            QVERIFY(d.isVisible());
            d.name_edit->setText("  New name ");
            d.broker_edit->setText("Vanguard");
            d.account_combo->setEditText(" SIPP ");
            test::press_ok(d);
        });
        w.btn_edit_details->click();
        QVERIFY(watch->ran);
        QCOMPARE(prompts->records().first().title, QStringLiteral("Invalid Name"));
        const PortfolioManager reread(file());
        QCOMPARE(reread.holdings.at(0).name, QStringLiteral("New name"));
        QCOMPARE(reread.holdings.at(0).broker, QStringLiteral("Vanguard"));
        QCOMPARE(reread.holdings.at(0).account_type, QStringLiteral("SIPP"));
        QCOMPARE(cell("New name", 3), QStringLiteral("SIPP"));
    }

    // ---- prices

    void refresh_boxes_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("no data") << QString() << "No Data" << "Could not fetch price data.";
        QTest::newRow("error") << "GONE: the service answered HTTP 500" << "Error"
                               << "Failed to fetch prices: GONE: the service answered HTTP 500";
    }
    void refresh_boxes()
    {
        QFETCH(QString, failure);
        add("Gone", "GONE", {purchase("2024-04-08", 100, 0)});
        PortfolioWidget &w = tab();
        const QByteArray before = read_bytes(file());
        market->fail_with(failure);
        bool progress_up = false;
        prompts->expect(Kind::Warning);
        // The box shows while the progress dialog is still up.
        QTimer::singleShot(0, [&] {
            progress_up = !w.findChildren<QProgressDialog *>().isEmpty()
                          && w.findChildren<QProgressDialog *>().first()->isVisible();
        });
        w.btn_refresh->click();
        QVERIFY(progress_up);
        QTEST(prompts->last().title, "title");
        QTEST(prompts->last().text, "text");
        QVERIFY(w.findChildren<QProgressDialog *>().isEmpty());
        QCOMPARE(read_bytes(file()), before);  // nothing changed
        QVERIFY(w.current_prices().isEmpty());
    }

    void prices_say_how_old_they_are()
    {
        add("Lloyds", "LLOY.L", {purchase("2024-01-10", 100, 0)});
        add("Gone", "GONE", {purchase("2024-01-10", 100, 0)});
        // The last successful run kept both; this run starts offline.
        KeptPrices kept;
        kept.prices.insert("LLOY.L", {QDate(2024, 4, 5), 0.5, "GBP"});
        kept.prices.insert("GONE", {QDate(2024, 4, 4), 2.0, "GBP"});
        kept.prices.insert("EUROS", {QDate(2024, 4, 9), 9.0, "EUR"});
        QVERIFY(kept.save(KeptPrices::file_in(home->paths().cache_dir)));
        PortfolioWidget &w = tab();
        QCOMPARE(w.current_prices().value("LLOY.L"), 0.5);
        QVERIFY(!w.current_prices().contains("EUROS"));
        QCOMPARE(cell("Lloyds", 10), QStringLiteral("£0.5000"));
        QCOMPARE(w.lbl_prices_as_of->text(), QStringLiteral("Prices as of 2024-04-05"));
        QVERIFY(w.lbl_prices_as_of->styleSheet().contains("#fac858"));

        // Offline: the message comes once, however often the tab asks again.
        market->fail_offline("LLOY.L: network error: Could not resolve host");
        prompts->expect(Kind::Warning);
        w.btn_refresh->click();
        w.btn_refresh->click();
        w.btn_refresh->click();
        QCOMPARE(prompts->records().size(), 1);
        QCOMPARE(w.current_prices().value("LLOY.L"), 0.5);
        QVERIFY(w.lbl_prices_as_of->styleSheet().contains("#fac858"));

        // Back online: the latest trading day the service has, in the neutral colour,
        // and kept for the next start.
        market->fail_with({});
        market->set_history("LLOY.L", {QDate(2024, 4, 8), QDate(2024, 4, 9)}, {45.0, 46.0}, "GBp");
        w.btn_refresh->click();
        QCOMPARE(w.lbl_prices_as_of->text(), QStringLiteral("Prices as of 2024-04-09"));
        QVERIFY(w.lbl_prices_as_of->styleSheet().contains("#a0a0a3"));
        const KeptPrices after = KeptPrices::load(KeptPrices::file_in(home->paths().cache_dir));
        QCOMPARE(after.prices.value("LLOY.L"), (KeptPrice{QDate(2024, 4, 9), 0.46, "GBP"}));
        QCOMPARE(after.prices.value("GONE").price, 2.0);  // not in this answer: kept as it was

        // A new failure after a success is said again.
        market->fail_with("LLOY.L: the service answered HTTP 500");
        prompts->expect(Kind::Warning);
        w.btn_refresh->click();
        QCOMPARE(prompts->records().size(), 2);
        QVERIFY(w.lbl_prices_as_of->styleSheet().contains("#fac858"));
    }

    void refresh_prices_each_line_in_pounds_data()
    {
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("quoted_in");
        QTest::addColumn<QVector<double>>("closes");
        QTest::addColumn<QString>("price");  // the Current Price cell
        QTest::newRow("LLOY.L at 45.2 GBp") << "LLOY.L" << "GBp" << QVector<double>{45.2} << "£0.4520";
        QTest::newRow("SGLN.L at 2500") << "SGLN.L" << "" << QVector<double>{2500} << "£25.0000";
        QTest::newRow("a .L fund in GBP") << "FUND.L" << "GBP" << QVector<double>{120} << "£120.0000";
        QTest::newRow("990 then 1200 GBp") << "ABC.L" << "GBp" << QVector<double>{990, 1200} << "£12.0000";
    }
    void refresh_prices_each_line_in_pounds()
    {
        QFETCH(QString, ticker);
        QFETCH(QString, quoted_in);
        QFETCH(QVector<double>, closes);
        // A purchase on the first day of closes: its units come from that day's close.
        add("Line", ticker, {purchase("2024-04-08", 100, 1)});
        const QVector<QDate> dates = QVector<QDate>{QDate(2024, 4, 8), QDate(2024, 4, 9)}.mid(0, closes.size());
        market->set_history(ticker, dates, closes, quoted_in);
        PortfolioWidget &w = tab();
        w.btn_refresh->click();
        QTEST(cell("Line", 10), "price");
        QCOMPARE(market->calls().size(), 1);  // in GBP: no exchange pair asked for
        const double first_close = closes.first() / (quoted_in == "GBP" ? 1 : 100);
        const PortfolioTransaction &t = PortfolioManager(file()).holdings.at(0).transactions.at(0);
        QCOMPARE(t.price_at_purchase, first_close);
        QCOMPARE(t.units, 99 / first_close);
    }

    // A purchase left at 0 units a year ago is looked up at the refresh by its own
    // date, though the refresh's month does not reach it; a refresh whose save fails
    // says "Save Failed" once, however often the tab asks again, and the table keeps
    // what the file holds.
    void a_refresh_fills_old_purchases_and_says_when_its_save_fails()
    {
        add("Old", "OLD.L", {purchase("2023-04-05", 101, 1)});
        market->set_history("OLD.L", {QDate(2023, 4, 5), QDate(2024, 4, 9)}, {200, 400}, "GBP");
        PortfolioWidget &w = tab();
        {
            test::StdoutCapture out;
            w.btn_refresh->click();
        }
        const PortfolioTransaction &t = PortfolioManager(file()).holdings.at(0).transactions.at(0);
        QCOMPARE(t.price_at_purchase, 200.0);
        QCOMPARE(t.units, 0.5);

        add("Recent", "NEW.L", {purchase("2024-04-09", 100, 0)});
        market->set_history("NEW.L", {QDate(2024, 4, 9)}, {50}, "GBP");
        store->file_path = home->path() + QStringLiteral("/no/such/folder/portfolio.json");
        prompts->expect(Kind::Critical);
        {
            test::StdoutCapture out;
            w.btn_refresh->click();
            w.btn_refresh->click();
        }
        QCOMPARE(prompts->records().size(), 1);
        QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
        QCOMPARE(store->holdings.at(1).transactions.at(0).units, 0.0);  // as on disk
    }

    void a_euro_portfolio_prices_pence_in_euros()
    {
        store->currency = QStringLiteral("EUR");
        add("Gold", "SGLN.L", {purchase("2024-04-09", 100, 0)});
        market->set_history("SGLN.L", {QDate(2024, 4, 9)}, {2500}, "GBp");
        market->set_history("GBPEUR=X", {QDate(2024, 4, 9)}, {1.17}, "EUR");
        tab().btn_refresh->click();
        QCOMPARE(cell("Gold", 10), QStringLiteral("€29.2500"));
        QCOMPARE(market->calls().at(1).symbols, QStringList{"GBPEUR=X"});
    }

    void refresh_converts_a_dollar_line_or_shows_a_dash()
    {
        add("Apple", "AAPL", {purchase("2024-04-08", 1000, 10)});
        add("Lloyds", "LLOY.L", {purchase("2024-04-08", 100, 0)});
        market->set_history("AAPL", {QDate(2024, 4, 8), QDate(2024, 4, 9)}, {198, 200}, "USD");
        market->set_history("LLOY.L", {QDate(2024, 4, 9)}, {45.2}, "GBp");
        PortfolioWidget &w = tab();
        {
            test::StdoutCapture out;
            w.btn_refresh->click();
            QCOMPARE(out.text(), QStringLiteral("No exchange rate USDGBP=X for AAPL: its price is left out\n"));
        }
        QCOMPARE(cell("Apple", 10), QStringLiteral("—"));
        QCOMPARE(cell("Lloyds", 10), QStringLiteral("£0.4520"));
        QCOMPARE(market->calls().at(1).symbols, QStringList{"USDGBP=X"});

        market->set_history("USDGBP=X", {QDate(2024, 4, 8), QDate(2024, 4, 9)}, {0.79, 0.8}, "GBP");
        w.btn_refresh->click();
        QCOMPARE(cell("Apple", 10), QStringLiteral("£160.0000"));
        const PortfolioTransaction &t = store->holdings.at(0).transactions.at(0);
        QCOMPARE(t.units, 990 / (198 * 0.79));
        QCOMPARE(cell("Apple", 11), store->format_currency(t.units * 160));
    }

    void a_slow_download_keeps_timers_running_and_input_held()
    {
        add("Slow", "SLOW", {purchase("2024-04-08", 100, 0)});
        market->set_history("SLOW", {QDate(2024, 4, 9)}, {5}, "GBP");
        PortfolioWidget &w = tab();
        market->close_gate();
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start();
        bool progress_shown = false;
        bool timer_fired = false;
        // Were the click below not held, the add dialog would open: it is turned away.
        const auto add_opened = test::when_shown<AddHoldingDialog>([](AddHoldingDialog &d) { d.reject(); });
        QTimer::singleShot(0, [&] {
            if (market->wait_until_blocked()) {
                const int before = ticks;
                QTest::qWait(100);
                timer_fired = ticks > before;  // the timer fires while the download runs
                const auto dialogs = w.findChildren<QProgressDialog *>();
                progress_shown = !dialogs.isEmpty() && dialogs.first()->isVisible()
                                 && dialogs.first()->labelText() == QStringLiteral("Fetching prices...");
                QTest::mouseClick(w.btn_add, Qt::LeftButton);
                QTest::qWait(50);
            }
            market->release();
        });
        w.btn_refresh->click();
        QVERIFY(timer_fired);
        QVERIFY(progress_shown);
        QVERIFY(!add_opened->ran);
        QCOMPARE(cell("Slow", 10), QStringLiteral("£5.0000"));
    }

    // ---- new purchases

    void adding_a_holding_fills_its_units_from_the_last_close_before_a_sunday()
    {
        market->set_history("LLOY.L", {QDate(2024, 3, 28), QDate(2024, 4, 2)}, {50, 52}, "GBp");
        PortfolioWidget &w = tab();
        const auto watch = test::when_shown<AddHoldingDialog>([this](AddHoldingDialog &d) {
            QCOMPARE(d.instrument_combo->count(), 2);
            QCOMPARE(d.instrument_combo->currentIndex(), -1);
            prompts->expect(Kind::Warning);
            test::press_ok(d);  // nothing chosen
            d.instrument_combo->setCurrentIndex(0);
            d.broker_edit->setText(" Hargreaves Lansdown ");
            d.account_combo->setCurrentText("ISA");
            d.date_edit->setDate(QDate(2024, 3, 31));  // a Sunday
            d.amount_spin->setValue(1000);
            d.fees_spin->setValue(10);
            d.notes_edit->setText(" first buy ");
            test::press_ok(d);
        });
        w.btn_add->click();
        QVERIFY(watch->ran);
        QCOMPARE(prompts->records().first().text,
                 QStringLiteral("Please select an instrument or enter a ticker."));
        const PortfolioManager reread(file());
        QCOMPARE(reread.holding_count(), 1);
        const PortfolioHolding &h = reread.holdings.at(0);
        QCOMPARE(h.name, QStringLiteral("Lloyds"));
        QCOMPARE(h.ticker, QStringLiteral("LLOY.L"));
        QCOMPARE(h.broker, QStringLiteral("Hargreaves Lansdown"));
        QCOMPARE(h.notes, QStringLiteral("first buy"));
        QCOMPARE(h.transactions.at(0).date, QStringLiteral("2024-03-31"));
        QCOMPARE(h.transactions.at(0).price_at_purchase, 0.5);  // Thursday's 50p
        QCOMPARE(h.transactions.at(0).units, 990 / 0.5);
        // The look-up, then the refresh of the month.
        const auto calls = market->calls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).window.start, QDate(2024, 3, 17));
        QCOMPARE(calls.at(0).window.end, QDate(2024, 4, 7));
        QCOMPARE(calls.at(1).window.period, QStringLiteral("1mo"));
        QCOMPARE(cell("Lloyds", 10), QStringLiteral("£0.5200"));
    }

    // The ticker, broker and account type of a holding already there: the user is
    // offered to add the purchase to it (Yes), a second row (No), or nothing (Cancel).
    void adding_a_holding_that_exists_offers_to_join_it_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("holdings");
        QTest::addColumn<int>("purchases");  // of the first holding
        QTest::newRow("join") << int(QMessageBox::Yes) << 1 << 2;
        QTest::newRow("second row") << int(QMessageBox::No) << 2 << 1;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << 1 << 1;
    }
    void adding_a_holding_that_exists_offers_to_join_it()
    {
        QFETCH(int, answer);
        add("Lloyds", "LLOY.L", {purchase("2024-01-10", 100, 0, 200)}, "ISA", "AJ Bell");
        market->set_history("LLOY.L", {QDate(2024, 4, 8)}, {50}, "GBp");
        PortfolioWidget &w = tab();
        prompts->expect(Kind::Question, QMessageBox::StandardButton(answer));
        const auto watch = test::when_shown<AddHoldingDialog>([](AddHoldingDialog &d) {
            d.custom_ticker->setText("lloy.l");
            d.broker_edit->setText("AJ Bell");
            d.account_combo->setEditText("ISA");
            d.date_edit->setDate(QDate(2024, 4, 8));
            d.amount_spin->setValue(50);
            test::press_ok(d);
        });
        w.btn_add->click();
        QCOMPARE(prompts->last().title, QStringLiteral("Holding Already Exists"));
        QVERIFY(prompts->last().text.startsWith("You already hold Lloyds (LLOY.L) with AJ Bell in ISA."));
        const PortfolioManager reread(file());
        QTEST(reread.holding_count(), "holdings");
        QTEST(int(reread.holdings.at(0).transactions.size()), "purchases");
        const PortfolioHolding &joined_or_new = reread.holdings.at(reread.holding_count() - 1);
        if (answer != QMessageBox::Cancel)
            QCOMPARE(joined_or_new.transactions.last().units, 50 / 0.5);  // priced on OK
        QCOMPARE(w.table->rowCount(), reread.holding_count());
    }

    void adding_a_dollar_holding_buys_units_at_the_converted_close()
    {
        market->set_history("AAPL", {QDate(2024, 4, 8)}, {198}, "USD");
        market->set_history("USDGBP=X", {QDate(2024, 4, 8)}, {0.79}, "GBP");
        PortfolioWidget &w = tab();
        const auto watch = test::when_shown<AddHoldingDialog>([](AddHoldingDialog &d) {
            d.custom_ticker->setText(" aapl ");
            d.broker_edit->setText("IBKR");
            d.date_edit->setDate(QDate(2024, 4, 8));
            d.amount_spin->setValue(1000);
            d.fees_spin->setValue(10);
            test::press_ok(d);
        });
        w.btn_add->click();
        const PortfolioTransaction &t = store->holdings.at(0).transactions.at(0);
        QCOMPARE(store->holdings.at(0).name, QStringLiteral("AAPL"));
        QCOMPARE(t.units, 990 / (198 * 0.79));
        QCOMPARE(t.price_at_purchase, 198 * 0.79);
    }

    void a_failed_look_up_says_so_on_the_console_only()
    {
        const QString id = add("Line", "LINE", {purchase("2024-04-08", 100, 0)});
        PortfolioWidget &w = tab();
        const QString purchase_id = store->holdings.at(0).transactions.at(0).id;
        test::StdoutCapture out;
        w._auto_fetch_transaction_price(id, purchase_id, "LINE", "8 April 2024", 100, 0);
        market->fail_with("LINE: no route to host");
        w._auto_fetch_transaction_price(id, purchase_id, "LINE", "2024-04-08", 100, 0);
        QCOMPARE(out.text(),
                 QStringLiteral("Auto-fetch price failed for LINE: the date \"8 April 2024\" is not of the "
                                "form year-month-day\nAuto-fetch price failed for LINE: LINE: no route to host\n"));
        QCOMPARE(store->holdings.at(0).transactions.at(0).units, 0.0);
        QVERIFY(prompts->records().isEmpty());
    }

    // "Sell…": a sale larger than the holding is refused in the dialog, naming the
    // units available; the close on the date fills the price, a typed amount sets
    // it; the row then shows the units left, the realised gain beside the
    // unrealised one, and a sold-out holding leaves the table unless asked for.
    void a_sale_from_the_tab_and_the_figures_it_changes()
    {
        const QString meso = add("Meso", "MESO", {purchase("2023-01-10", 4150, 150, 1000)});
        add("Other", "OTH", {purchase("2023-01-10", 100, 0, 10)});
        market->set_history("MESO", {QDate(2024, 1, 31), QDate(2024, 2, 1)}, {5.5, 6.0}, "GBP");
        PortfolioWidget &w = tab();
        w.table->selectRow(row_of("Meso"));
        const auto watch = test::when_shown<SaleDialog>([this](SaleDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Sell: Meso"));
            d.date_edit->setDate(QDate(2024, 2, 1));
            QCOMPARE(d.held_label->text(), QStringLiteral("1,000"));
            d.units_spin->setValue(1200);
            d.price_spin->setValue(6.0);
            prompts->expect(Kind::Warning);
            test::press_ok(d);
            QCOMPARE(prompts->last().text, QStringLiteral("Cannot sell 1,200 units of MESO on 2024-02-01: "
                                                          "only 1,000 units are available."));
            QVERIFY(d.isVisible());
            d.price_spin->setValue(0);
            d.units_spin->setValue(700);
            d.btn_fetch->click();  // the close of the date
            QCOMPARE(d.price_spin->value(), 6.0);
            QCOMPARE(d.amount_spin->value(), 4200.0);
            d.amount_spin->setValue(4340);  // typed: the price follows
            QCOMPARE(d.price_spin->value(), 6.2);
            d.fees_spin->setValue(40);
            test::press_ok(d);
        });
        w.btn_sell->click();
        QVERIFY(watch->ran);
        const PortfolioManager reread(file());
        const PortfolioHolding &saved = *reread.holdings.find(meso);
        QCOMPARE(saved.sales.size(), 1);
        QCOMPARE(saved.sales.at(0).date, QStringLiteral("2024-02-01"));
        QCOMPARE(saved.sales.at(0).units, 700.0);
        QCOMPARE(saved.sales.at(0).amount, 4340.0);
        QCOMPARE(saved.sales.at(0).fees, 40.0);

        // By hand: the pool of 1,000 units cost 4,150; 700 sold take 2,905 of it, a
        // realised gain of 4,340 - 40 - 2,905 = 1,395. The 300 left cost 1,245 and at
        // 7.00 are worth 2,100: unrealised 855. Gain against net invested: 2,100 +
        // 4,300 received - 4,000 = 2,400, 60 %.
        w.document->set_prices({{"MESO", 7.0}});
        w.document->mark_store_changed();
        QCOMPARE(cell("Meso", 9), QStringLiteral("300.0000"));
        QCOMPARE(cell("Meso", 11), QStringLiteral("£2,100.00"));
        QCOMPARE(cell("Meso", 12), QStringLiteral("£+2,400.00"));
        QCOMPARE(cell("Meso", 13), QStringLiteral("+60.0%"));
        QCOMPARE(cell("Meso", 14), QStringLiteral("£+1,395.00"));
        QCOMPARE(cell("Meso", 15), QStringLiteral("£+855.00"));
        QCOMPARE(colour("Meso", 14), QColor("#4ade80"));
        QCOMPARE(cell("Other", 14), QStringLiteral("—"));
        QCOMPARE(cell("Other", 15), QStringLiteral("—"));
        // Summary over both (Other has no price): gross 2,100 + 4,300 - 4,250 = 2,150.
        QCOMPARE(w.lbl_current_value->text(), QStringLiteral("Current Value: £2,100.00"));
        QCOMPARE(w.lbl_gross_gain->text(), QStringLiteral("Gross: £+2,150.00 (+50.6%)"));
        QCOMPARE(w.lbl_net_gain->text(), QStringLiteral("Net: £+2,300.00 (+56.1%)"));
        QCOMPARE(w.lbl_realised->text(), QStringLiteral("Realised: £+1,395.00"));
        QCOMPARE(w.lbl_unrealised->text(), QStringLiteral("Unrealised: £+855.00"));

        // Sold out: gone from the table's default view, still in the store and the summary.
        QVERIFY(store->add_sale(meso, "2024-03-01", 300, 2000, 0));
        w.document->mark_store_changed();
        QCOMPARE(row_of("Meso"), -1);
        QCOMPARE(w.table->rowCount(), 1);
        QCOMPARE(w.lbl_realised->text(), QStringLiteral("Realised: £+2,150.00"));  // + 2,000 - 1,245
        w.show_closed->setChecked(true);
        QCOMPARE(cell("Meso", 9), QStringLiteral("0.0000"));
        QCOMPARE(cell("Meso", 11), QStringLiteral("£0.00"));
        QCOMPARE(cell("Meso", 14), QStringLiteral("£+2,150.00"));
        w.show_closed->setChecked(false);
        QCOMPARE(row_of("Meso"), -1);

        // the context menu's "Sell…" opens the same dialog for the selected holding
        w.table->selectRow(row_of("Other"));
        const QList<QAction *> entries = context_menu_at(QPoint(5, 5));
        QCOMPARE(entries.value(1) ? entries.value(1)->text() : QString(), QStringLiteral("Sell…"));
        const auto cancel = test::when_shown<SaleDialog>([](SaleDialog &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Sell: Other"));
            QCOMPARE(d.held_label->text(), QStringLiteral("10"));
            d.reject();
        });
        entries.at(1)->trigger();
        QVERIFY(cancel->ran);
        QVERIFY(store->holdings.at(1).sales.isEmpty());
    }

    // OK without Fetch looks the price up for any date; where none is found the user
    // may keep the purchase without a price, shown as pending.
    void a_top_up_without_fetch_is_priced_on_ok()
    {
        add("Line", "LINE", {purchase("2024-01-10", 100, 0, 4)});
        market->set_history("LINE", {QDate(2024, 4, 3), QDate(2024, 4, 9)}, {10, 11}, "GBP");
        PortfolioWidget &w = tab();
        for (const QDate &date : {QDate(2024, 2, 9), QDate(2024, 4, 3)}) {
            w.table->selectRow(0);
            if (date.month() == 2)
                prompts->expect(Kind::Question, QMessageBox::Yes);  // no close near it: kept
            const auto watch = test::when_shown<AddTransactionDialog>([date](AddTransactionDialog &d) {
                QCOMPARE(d.windowTitle(), QStringLiteral("Add Top-Up: Line"));
                d.date_edit->setDate(date);
                d.amount_spin->setValue(50);
                test::press_ok(d);
            });
            w.btn_topup->click();
        }
        const PortfolioManager reread(file());
        const auto &purchases = reread.holdings.at(0).transactions;
        QCOMPARE(purchases.size(), 3);
        QCOMPARE(purchases.at(1).units, 0.0);  // price pending
        QCOMPARE(purchases.at(2).units, 5.0);  // the close of 10 on its own date
        QCOMPARE(purchases.at(2).price_at_purchase, 10.0);
        QCOMPARE(cell("Line", 5), QStringLiteral("2024-04-03"));
    }
};

QTEST_MAIN(TestPortfolioWidget)
#include "test_portfolio_widget.moc"
