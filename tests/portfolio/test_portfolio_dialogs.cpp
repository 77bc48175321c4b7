// The holding and transaction dialogs offscreen: validation, the price look-up's
// outcomes, and the purchase editor handing back what it was given.

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

#include "dialog_driver.h"
#include "fake_market_client.h"
#include "portfolio/widgets/portfolio_dialogs.h"
#include "portfolio/model/portfolio_records.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;
using Kind = test::FakePrompts::Kind;

namespace {

const QDate TODAY(2024, 4, 10);  // a Wednesday

PortfolioHolding holding()
{
    PortfolioHolding h;
    h.id = "ab12cd34";
    h.ticker = "SGLN.L";
    h.name = "Gold";
    h.broker = "AJ Bell";
    h.account_type = "ISA";
    PortfolioTransaction t;
    t.id = "11112222";
    t.date = "2024-01-10";
    t.amount = 1234.5;
    h.transactions = {t};
    return h;
}

} // namespace

class TestPortfolioDialogs : public QObject
{
    Q_OBJECT

    test::TempHome home;
    std::shared_ptr<test::FakePrompts> prompts;
    std::shared_ptr<test::FakeMarketClient> market;

    AppContext context() { return test::window_context(home, prompts, TODAY, market); }

private Q_SLOTS:
    void init()
    {
        prompts = std::make_shared<test::FakePrompts>();
        market = std::make_shared<test::FakeMarketClient>();
        // Closes on Thursday 4, Friday 5 and Monday 8 April 2024, in pence.
        market->set_history("SGLN.L", {QDate(2024, 4, 4), QDate(2024, 4, 5), QDate(2024, 4, 8)},
                            {2400, 2500, 2600}, "GBp");
    }
    void cleanup()
    {
        market->release();
        QCOMPARE(prompts->pending(), 0);
    }

    // ---- AddHoldingDialog

    void add_holding_takes_the_instrument_data()
    {
        QTest::addColumn<QString>("custom_ticker");
        QTest::addColumn<QString>("custom_name");
        QTest::addColumn<int>("item");  // -1: none current
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QString>("name");
        QTest::newRow("custom ticker, upper case, as name") << " vwrl.l " << "" << -1 << "VWRL.L" << "VWRL.L";
        QTest::newRow("custom ticker wins over an item") << "aapl" << " Apple " << 0 << "AAPL" << "Apple";
        QTest::newRow("item: the text before the last ' ('") << "" << "" << 0 << "ABC.L" << "Gold Fund (Acc)";
        QTest::newRow("item with a custom name") << "" << " Mine " << 1 << "LLOY.L" << "Mine";
    }
    void add_holding_takes_the_instrument()
    {
        QFETCH(QString, custom_ticker);
        QFETCH(QString, custom_name);
        QFETCH(int, item);
        AddHoldingDialog d({{"Gold Fund (Acc)", "ABC.L"}, {"Lloyds", "LLOY.L"}}, "£", context());
        QCOMPARE(d.instrument_combo->itemText(0), QStringLiteral("Gold Fund (Acc) (ABC.L)"));
        QCOMPARE(d.date_edit->date(), TODAY);
        QCOMPARE(d.amount_spin->value(), 100.0);
        d.custom_ticker->setText(custom_ticker);
        d.custom_name->setText(custom_name);
        d.instrument_combo->setCurrentIndex(item);
        d.broker_edit->setText("AJ Bell");
        d.account_combo->setEditText(" ISA ");
        // The service knows none of these tickers: kept as a purchase without a price.
        prompts->expect(Kind::Question, QMessageBox::Yes);
        test::press_ok(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const NewHoldingResult r = *d.get_result();
        QTEST(r.ticker, "ticker");
        QTEST(r.name, "name");
        QCOMPARE(r.units, 0.0);
        QCOMPARE(r.price_at_purchase, 0.0);
        QCOMPARE(r.account_type, QStringLiteral(" ISA "));  // as shown
        QCOMPARE(r.purchase_date, QStringLiteral("2024-04-10"));
    }

    void add_holding_refuses_what_is_missing_data()
    {
        QTest::addColumn<QString>("typed");  // text typed into the instrument field only
        QTest::addColumn<QString>("broker");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("fees");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("typed text is not an instrument") << "Gold" << "B" << 100.0 << 0.0
            << "Missing Information" << "Please select an instrument or enter a ticker.";
        QTest::newRow("no broker") << "" << "  " << 100.0 << 0.0 << "Missing Information"
                                   << "Please enter a broker name.";
        QTest::newRow("fees equal to the amount") << "" << "B" << 100.0 << 100.0 << "Invalid Fees"
            << "Fees cannot be equal to or greater than the amount invested.";
        QTest::newRow("fees just below") << "" << "B" << 100.0 << 99.99 << "" << "";
    }
    void add_holding_refuses_what_is_missing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, broker);
        QFETCH(double, amount);
        QFETCH(double, fees);
        QFETCH(QString, title);
        AddHoldingDialog d({{"Gold Fund", "ABC.L"}}, "£", context());
        if (typed.isEmpty())
            d.custom_ticker->setText("ABC");
        else
            d.instrument_combo->setEditText(typed);
        d.broker_edit->setText(broker);
        d.amount_spin->setValue(amount);
        d.fees_spin->setValue(fees);
        if (!title.isEmpty())
            prompts->expect(Kind::Warning);
        else
            prompts->expect(Kind::Question, QMessageBox::Yes);  // ABC has no price: kept
        test::press_ok(d);
        QCOMPARE(bool(d.get_result()), title.isEmpty());
        if (!title.isEmpty()) {
            QCOMPARE(prompts->last().title, title);
            QTEST(prompts->last().text, "text");
            QCOMPARE(d.broker_edit->text(), broker);  // input kept
        }
    }

    // ---- the price look-up of the two transaction dialogs

    void fetch_outcomes_and_colours_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("add_status");
        QTest::addColumn<QString>("edit_status");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<int>("requests");
        QTest::newRow("on the day") << QDate(2024, 4, 5) << "" << "✓ Found" << "✓ Price: £25.0000"
                                    << "#4ade80" << 1;
        QTest::newRow("a Saturday: Friday's close") << QDate(2024, 4, 6) << "" << "✓ Using 2024-04-05"
                                                    << "✓ £25.0000 (from 2024-04-05)" << "#fac858" << 1;
        QTest::newRow("before the first close") << QDate(2024, 4, 1) << "" << "✓ Using 2024-04-04"
                                                << "✓ £24.0000 (from 2024-04-04)" << "#fac858" << 1;
        QTest::newRow("today is allowed") << TODAY << "" << "✓ Using 2024-04-08"
                                          << "✓ £26.0000 (from 2024-04-08)" << "#fac858" << 1;
        QTest::newRow("tomorrow") << TODAY.addDays(1) << "" << "Date is in the future!"
                                  << "Date is in the future!" << "#f87171" << 0;
        QTest::newRow("no data") << QDate(2023, 1, 10) << "" << "No data for SGLN.L" << "No data for SGLN.L"
                                 << "#f87171" << 1;
        QTest::newRow("failure, cut to 30 characters")
            << QDate(2024, 4, 5) << "SGLN.L: the service answered HTTP 503 after retries" << "Error: SGLN.L: the service answered H"
            << "Error: SGLN.L: the service answered H" << "#f87171" << 1;
    }

    void fetch_outcomes_and_colours()
    {
        QFETCH(QDate, date);
        QFETCH(QString, failure);
        QFETCH(QString, colour);
        QFETCH(int, requests);
        market->fail_with(failure);
        const PortfolioHolding h = holding();
        AddTransactionDialog add(h, "£", context(), "GBP");
        add.date_edit->setDate(date);
        add.btn_fetch->click();
        QTEST(add.status_label->text(), "add_status");
        QCOMPARE(add.status_label->styleSheet(), QStringLiteral("color: %1;").arg(colour));
        QVERIFY(add.btn_fetch->isEnabled());
        QVERIFY(add.isEnabled());

        EditTransactionDialog edit(h.transactions.at(0), h.name, h.ticker, "£", context(), "GBP");
        edit.date_edit->setDate(date);
        edit.btn_fetch->click();
        QTEST(edit.status_label->text(), "edit_status");
        QCOMPARE(edit.status_label->styleSheet(), QStringLiteral("color: %1;").arg(colour));
        QCOMPARE(market->calls().size(), 2 * requests);
    }

    void a_found_price_gives_units_that_follow_the_fees()
    {
        market->set_history("GOLD", {QDate(2024, 4, 5)}, {12.5}, "GBP");
        PortfolioHolding h = holding();
        h.ticker = "GOLD";
        AddTransactionDialog d(h, "$", context(), "GBP");
        QCOMPARE(d.windowTitle(), QStringLiteral("Add Top-Up: Gold"));
        QCOMPARE(d.amount_spin->prefix(), QStringLiteral("$"));
        d.date_edit->setDate(QDate(2024, 4, 5));
        d.amount_spin->setValue(1000);
        d.fees_spin->setValue(10);
        d.btn_fetch->click();
        QCOMPARE(d.price_label->text(), QStringLiteral("$12.5000"));
        QCOMPARE(d.units_label->text(), QStringLiteral("79.200000"));
        d.fees_spin->setValue(20);  // no new fetch
        QCOMPARE(d.units_label->text(), QStringLiteral("78.400000"));
        QCOMPARE(market->calls().size(), 1);
        test::press_ok(d);
        QCOMPARE(d.get_result()->units, 78.4);
        QCOMPARE(d.get_result()->price_at_purchase, 12.5);
    }

    // OK without Fetch looks the price up: the latest close on or before the date.
    void a_top_up_without_fetch_is_priced_on_ok_and_fees_must_be_below_the_amount()
    {
        const PortfolioHolding h = holding();
        AddTransactionDialog d(h, "£", context(), "GBP");
        d.fees_spin->setValue(100);
        prompts->expect(Kind::Warning);
        test::press_ok(d);
        QCOMPARE(prompts->last().text, QStringLiteral("Fees cannot be equal to or greater than the amount."));
        QVERIFY(!d.get_result());
        QVERIFY(market->calls().isEmpty());  // refused before any look-up
        d.fees_spin->setValue(99.99);
        test::press_ok(d);
        QCOMPARE(d.get_result()->price_at_purchase, 26.0);  // Monday's 2600 pence
        QCOMPARE(d.get_result()->units, (100 - 99.99) / 26.0);
        QCOMPARE(d.get_result()->fees, 99.99);
        QCOMPARE(market->calls().size(), 1);
    }

    // Fetch on one date, then the date moved: the old date's price goes with its mark,
    // and OK takes the new date's close (in the top-up and in the editor alike).
    void a_date_changed_after_fetch_takes_the_new_dates_price()
    {
        const PortfolioHolding h = holding();
        AddTransactionDialog d(h, "£", context(), "GBP");
        d.date_edit->setDate(QDate(2024, 4, 4));
        d.amount_spin->setValue(240);
        d.btn_fetch->click();
        QCOMPARE(d.price_label->text(), QStringLiteral("£24.0000"));
        QCOMPARE(d.status_label->text(), QStringLiteral("✓ Found"));
        d.date_edit->setDate(QDate(2024, 4, 8));
        QCOMPARE(d.price_label->text(), QStringLiteral("—"));
        QCOMPARE(d.units_label->text(), QStringLiteral("—"));
        QVERIFY(d.status_label->text().isEmpty());
        test::press_ok(d);
        QCOMPARE(d.get_result()->price_at_purchase, 26.0);
        QCOMPARE(d.get_result()->units, 240 / 26.0);

        PortfolioTransaction t;
        t.date = "2024-04-04";
        t.amount = 240;
        t.units = 10;
        t.price_at_purchase = 24;
        EditTransactionDialog e(t, "Gold", "SGLN.L", "£", context(), "GBP");
        e.btn_fetch->click();
        QCOMPARE(e.price_spin->value(), 24.0);
        e.date_edit->setDate(QDate(2024, 4, 8));
        QCOMPARE(e.price_spin->value(), 0.0);
        QCOMPARE(e.units_spin->value(), 0.0);
        QVERIFY(e.status_label->text().isEmpty());
        test::press_ok(e);
        QCOMPARE(e.get_result()->date, QStringLiteral("2024-04-08"));
        QCOMPARE(e.get_result()->price_at_purchase, 26.0);
        QCOMPARE(e.get_result()->units, 240 / 26.0);
    }

    // A ticker the service has no price for is said in the dialog; the user keeps the
    // purchase without a price, or goes back to the dialog.
    void no_price_found_is_said_and_the_user_chooses_data()
    {
        QTest::addColumn<bool>("top_up");
        QTest::addColumn<bool>("keep");
        QTest::newRow("add holding, keep") << false << true;
        QTest::newRow("add holding, go back") << false << false;
        QTest::newRow("top-up, keep") << true << true;
        QTest::newRow("top-up, go back") << true << false;
    }
    void no_price_found_is_said_and_the_user_chooses()
    {
        QFETCH(bool, top_up);
        QFETCH(bool, keep);
        PortfolioHolding h = holding();
        h.ticker = "NOPE123";
        std::unique_ptr<QDialog> dialog;
        if (top_up) {
            auto d = std::make_unique<AddTransactionDialog>(h, "£", context(), "GBP");
            d->date_edit->setDate(QDate(2024, 4, 3));
            d->amount_spin->setValue(500);
            dialog = std::move(d);
        } else {
            auto d = std::make_unique<AddHoldingDialog>(InstrumentList{}, "£", context());
            d->custom_ticker->setText("NOPE123");
            d->broker_edit->setText("B");
            d->date_edit->setDate(QDate(2024, 4, 3));
            d->amount_spin->setValue(500);
            dialog = std::move(d);
        }
        prompts->expect(Kind::Question, keep ? QMessageBox::Yes : QMessageBox::No);
        if (top_up)
            test::press_ok(static_cast<AddTransactionDialog &>(*dialog));
        else
            test::press_ok(static_cast<AddHoldingDialog &>(*dialog));
        QCOMPARE(prompts->last().title, QStringLiteral("No Price Found"));
        QVERIFY(prompts->last().text.startsWith("No price found for NOPE123 on 2024-04-03"));
        QCOMPARE(dialog->result(), keep ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (top_up) {
            const auto r = static_cast<AddTransactionDialog &>(*dialog).get_result();
            QCOMPARE(bool(r), keep);
            if (r)
                QCOMPARE(r->units, 0.0);
        } else {
            const auto r = static_cast<AddHoldingDialog &>(*dialog).get_result();
            QCOMPARE(bool(r), keep);
            if (r)
                QCOMPARE(r->units, 0.0);
        }
    }

    void the_dialog_is_held_while_its_fetch_runs()
    {
        const PortfolioHolding h = holding();
        AddTransactionDialog d(h, "£", context(), "GBP");
        d.show();
        d.date_edit->setDate(QDate(2024, 4, 5));
        market->close_gate();
        bool held = false;
        QTimer::singleShot(0, [&] {
            held = market->wait_until_blocked() && d.status_label->text() == QStringLiteral("Looking up…")
                   && !d.btn_fetch->isEnabled() && !d.isEnabled();
            market->release();
        });
        d.btn_fetch->click();
        QVERIFY(held);
        QVERIFY(d.isEnabled());
        QVERIFY(d.btn_fetch->isEnabled());
        QCOMPARE(d.status_label->text(), QStringLiteral("✓ Found"));
    }

    // Prices come converted into the portfolio's currency: every amount and price
    // field and text of the two transaction dialogs carries that currency's symbol.
    void transaction_dialogs_show_the_portfolio_symbol_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("pounds") << "GBP" << "£";
        QTest::newRow("euros") << "EUR" << "€";
    }
    void transaction_dialogs_show_the_portfolio_symbol()
    {
        QFETCH(QString, currency);
        QFETCH(QString, symbol);
        market->set_history("GOLD", {QDate(2024, 4, 4), QDate(2024, 4, 5)}, {12.25, 12.5}, currency);
        PortfolioHolding h = holding();
        h.ticker = "GOLD";
        AddTransactionDialog add(h, symbol, context(), currency);
        QCOMPARE(add.amount_spin->prefix(), symbol);
        QCOMPARE(add.fees_spin->prefix(), symbol);
        add.date_edit->setDate(QDate(2024, 4, 5));
        add.btn_fetch->click();
        QCOMPARE(add.price_label->text(), symbol + "12.5000");

        EditTransactionDialog edit(h.transactions.at(0), h.name, h.ticker, symbol, context(), currency);
        QCOMPARE(edit.amount_spin->prefix(), symbol);
        QCOMPARE(edit.fees_spin->prefix(), symbol);
        QCOMPARE(edit.price_spin->prefix(), symbol);
        edit.date_edit->setDate(QDate(2024, 4, 5));
        edit.btn_fetch->click();
        QCOMPARE(edit.status_label->text(), "✓ Price: " + symbol + "12.5000");
        edit.date_edit->setDate(QDate(2024, 4, 6));
        edit.btn_fetch->click();
        QCOMPARE(edit.status_label->text(), "✓ " + symbol + "12.5000 (from 2024-04-05)");
    }

    // ---- EditTransactionDialog

    void the_editor_never_changes_an_untouched_value_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("fees");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("units");
        QTest::newRow("a fee above 10,000") << "2024-01-10" << 50000.0 << 12000.0 << 3.0 << 12666.666666667;
        QTest::newRow("more decimals than the fields") << "2024-01-10" << 100.125 << 1.005 << 1.23456789
                                                       << 80.123456789;
        QTest::newRow("an amount above 10,000,000") << "2024-01-10" << 20000000.0 << 0.0 << 20000000.5 << 1.0;
        QTest::newRow("negative units from an import") << "2024-01-10" << 100.0 << 0.0 << 0.0 << -2.0;
        QTest::newRow("an unreadable date") << "10/01/2024" << 100.0 << 0.0 << 0.0 << 0.0;
    }
    void the_editor_never_changes_an_untouched_value()
    {
        QFETCH(QString, date);
        QFETCH(double, amount);
        QFETCH(double, fees);
        QFETCH(double, price);
        QFETCH(double, units);
        PortfolioTransaction t;
        t.date = date;
        t.amount = amount;
        t.fees = fees;
        t.price_at_purchase = price;
        t.units = units;
        EditTransactionDialog d(t, "Gold", "SGLN.L", "£", context(), "GBP");
        QCOMPARE(d.windowTitle(), QStringLiteral("Edit Transaction: Gold"));
        QCOMPARE(d.fees_spin->value(), d.fees_spin->valueFromText(d.fees_spin->textFromValue(fees)));
        QVERIFY(d.fees_spin->maximum() >= fees);
        QCOMPARE(d.date_edit->date(), date == "10/01/2024" ? TODAY : QDate(2024, 1, 10));
        test::press_ok(d);
        const TransactionResult r = *d.get_result();
        QCOMPARE(r.date, date);
        QCOMPARE(r.amount, amount);
        QCOMPARE(r.fees, fees);
        QCOMPARE(r.price_at_purchase, price);
        QCOMPARE(r.units, units);
    }

    void the_editor_hands_back_what_the_user_changed()
    {
        PortfolioTransaction t;
        t.date = "2024-01-10";
        t.amount = 1000;
        t.fees = 12000;  // stored above the field's usual range
        t.units = 5;
        t.price_at_purchase = 10;
        t.amount = 20000;
        EditTransactionDialog d(t, "Gold", "SGLN.L", "£", context(), "GBP");
        d.date_edit->setDate(QDate(2024, 1, 11));  // the old date's price goes
        QCOMPARE(d.price_spin->value(), 0.0);
        d.price_spin->setValue(10);  // price 10 and net 8000: units recomputed
        QCOMPARE(d.units_spin->value(), 800.0);
        d.units_spin->setValue(7.5);  // typed units stay
        test::press_ok(d);
        TransactionResult r = *d.get_result();
        QCOMPARE(r.date, QStringLiteral("2024-01-11"));
        QCOMPARE(r.fees, 12000.0);
        QCOMPARE(r.units, 7.5);

        EditTransactionDialog again(t, "Gold", "SGLN.L", "£", context(), "GBP");
        again.units_spin->setValue(7.5);
        again.price_spin->setValue(16);  // a price change overwrites typed units
        QCOMPARE(again.units_spin->value(), 500.0);
        again.amount_spin->setValue(12000);  // now no more than the stored fees
        prompts->expect(Kind::Warning);
        test::press_ok(again);
        QCOMPARE(prompts->last().title, QStringLiteral("Invalid Fees"));
        QVERIFY(!again.get_result());
    }

    void the_editor_fetch_sets_the_price_in_pounds()
    {
        PortfolioTransaction t;
        t.date = "2024-04-05";
        t.amount = 1010;
        t.fees = 10;
        EditTransactionDialog d(t, "Gold", "SGLN.L", "£", context(), "GBP");
        d.btn_fetch->click();
        QCOMPARE(d.price_spin->value(), 25.0);
        QCOMPARE(d.units_spin->value(), 40.0);
        test::press_ok(d);
        QCOMPARE(d.get_result()->price_at_purchase, 25.0);
        QCOMPARE(d.get_result()->units, 40.0);
    }

    // ---- SaleDialog

    // Correcting a sale: what the user leaves untouched comes back exactly (beyond the
    // fields' decimals), what the user changes comes back changed.
    void the_sale_editor_keeps_untouched_figures_exactly()
    {
        PortfolioHolding h = holding();
        h.transactions[0].units = 50;
        PortfolioSale s;
        s.id = "s0000001";
        s.date = "2024-03-07";
        s.units = 3.1234567891;
        s.amount = 440.255;
        s.fees = 1.005;
        s.notes = "old";
        h.sales = {s};
        SaleDialog d(h, &h.sales[0], "£", context(), "GBP");
        QCOMPARE(d.windowTitle(), QStringLiteral("Edit Sale: Gold"));
        QCOMPARE(d.held_label->text(), QStringLiteral("50"));  // its own units set aside
        d.notes_edit->setText(" new ");
        test::press_ok(d);
        QVERIFY(d.get_result());
        QCOMPARE(d.get_result()->date, s.date);
        QCOMPARE(d.get_result()->units, s.units);
        QCOMPARE(d.get_result()->amount, s.amount);
        QCOMPARE(d.get_result()->fees, s.fees);
        QCOMPARE(d.get_result()->notes, QStringLiteral("new"));

        SaleDialog changed(h, &h.sales[0], "£", context(), "GBP");
        changed.units_spin->setValue(10);  // the proceeds follow the price
        QCOMPARE(changed.amount_spin->value(), std::round(10 * changed.price_spin->value() * 100) / 100);
        changed.date_edit->setDate(QDate(2024, 4, 5));
        changed.btn_fetch->click();  // 2,500 pence: £25.00
        test::press_ok(changed);
        QCOMPARE(changed.get_result()->date, QStringLiteral("2024-04-05"));
        QCOMPARE(changed.get_result()->units, 10.0);
        QCOMPARE(changed.get_result()->amount, 250.0);
        QCOMPARE(changed.get_result()->fees, s.fees);
    }

    void a_new_sale_needs_units_and_proceeds()
    {
        PortfolioHolding h = holding();
        h.transactions[0].units = 50;
        SaleDialog d(h, nullptr, "£", context(), "GBP");
        QCOMPARE(d.windowTitle(), QStringLiteral("Sell: Gold"));
        prompts->expect(Kind::Warning);
        test::press_ok(d);
        QCOMPARE(prompts->last().text, QStringLiteral("The units sold must be more than 0."));
        d.units_spin->setValue(5);
        prompts->expect(Kind::Warning);
        test::press_ok(d);
        QCOMPARE(prompts->last().title, QStringLiteral("Missing Information"));
        d.amount_spin->setValue(100);
        d.fees_spin->setValue(100.5);
        prompts->expect(Kind::Warning);
        test::press_ok(d);
        QCOMPARE(prompts->last().text, QStringLiteral("Fees cannot be greater than the proceeds."));
        QVERIFY(!d.get_result());
        d.fees_spin->setValue(2);
        test::press_ok(d);
        QCOMPARE(d.get_result()->date, QStringLiteral("2024-04-10"));  // today by default
        QCOMPARE(d.get_result()->amount, 100.0);
        QCOMPARE(d.get_result()->fees, 2.0);
    }

    // ---- EditHoldingDetailsDialog and the shared field

    void details_dialog_trims_and_refuses_empty_fields()
    {
        PortfolioHolding h = holding();
        h.account_type = "Offshore bond";  // not an offered entry
        EditHoldingDetailsDialog d(h, context());
        QCOMPARE(d.account_combo->currentText(), QStringLiteral("Offshore bond"));
        QCOMPARE(d.account_combo->itemText(5), QStringLiteral("Other"));
        d.broker_edit->setText(" ");
        prompts->expect(Kind::Warning);
        test::press_ok(d);
        QCOMPARE(prompts->last().title, QStringLiteral("Invalid Broker"));
        d.broker_edit->setText(" X ");
        d.account_combo->setEditText("");
        test::press_ok(d);
        QCOMPARE(d.get_result()->broker, QStringLiteral("X"));
        QCOMPARE(d.get_result()->account_type, QString());  // allowed
    }

    void a_spin_box_selects_its_whole_text_after_focus()
    {
        QWidget window;
        auto *other = new QLineEdit(&window);
        auto *spin = new SelectAllDoubleSpinBox(&window);
        spin->move(0, 40);
        spin->setRange(0, 1000);
        spin->setDecimals(2);
        spin->setValue(123.45);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other->setFocus();
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(5, spin->height() / 2));
        QTRY_COMPARE(spin->findChild<QLineEdit *>()->selectedText(), QStringLiteral("123.45"));
    }
};

QTEST_MAIN(TestPortfolioDialogs)
#include "test_portfolio_dialogs.moc"
