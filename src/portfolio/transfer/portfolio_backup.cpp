#include "portfolio/transfer/portfolio_backup.h"

#include <QDate>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <string>

#include "portfolio/model/holding_gains.h"
#include "core/json_value.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/model/portfolio_file.h"
#include "portfolio/prices/portfolio_prices.h"
#include "portfolio/model/portfolio_records.h"

namespace kelvora {

namespace {

// A real calendar date written "yyyy-MM-dd".
bool is_calendar_date(const QString &text)
{
    return text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

QString number_text(double value)
{
    std::string out;
    append_json_number(out, std::isfinite(value) ? value : 0.0);
    return QString::fromStdString(out);
}

} // namespace

QVector<QStringList> export_rows(const HoldingMap &holdings,
                                 const QMap<QString, double> &current_prices)
{
    QVector<QStringList> rows;
    rows.reserve(holdings.size() + 1);
    rows.append({QStringLiteral("Name"), QStringLiteral("Ticker"), QStringLiteral("Broker"),
                 QStringLiteral("Account Type"), QStringLiteral("First Purchase"),
                 QStringLiteral("Last Top-Up"), QStringLiteral("Total Invested"),
                 QStringLiteral("Fees"), QStringLiteral("Net Invested"), QStringLiteral("Units"),
                 QStringLiteral("Current Price"), QStringLiteral("Current Value"),
                 QStringLiteral("Gain/Loss"), QStringLiteral("Gain %"), QStringLiteral("Notes")});
    for (const PortfolioHolding &h : holdings) {
        const PurchaseSpan span = purchase_span(h);
        const HoldingValue valued = value_holding(h, current_prices);
        const double net = h.net_invested();
        const double value = valued.priced ? valued.value : 0.0;
        // The export counts a gain only where there is a value (a priced holding of
        // 0 units shows no loss of its whole cost); what sales brought (proceeds less
        // their fees) counts in it.
        const double received = h.sales.isEmpty() ? 0.0 : pooled_gains(h).net_proceeds();
        const double gain = value > 0 ? value + received - net : 0.0;
        const double gain_pct = net > 0 ? gain / net * 100.0 : 0.0;
        rows.append({h.name, h.ticker, h.broker, h.account_type, span.first_buy, span.last_top_up,
                     number_text(h.total_invested()), number_text(h.total_fees()),
                     number_text(net), number_text(h.total_units()), number_text(valued.price),
                     number_text(value), number_text(gain), number_text(gain_pct), h.notes});
    }
    return rows;
}

QVector<QStringList> transaction_export_rows(const HoldingMap &holdings)
{
    QVector<QStringList> rows;
    rows.append({QStringLiteral("Ticker"), QStringLiteral("Date"), QStringLiteral("Type"),
                 QStringLiteral("Amount"), QStringLiteral("Fees"), QStringLiteral("Units"),
                 QStringLiteral("Price"), QStringLiteral("Name"), QStringLiteral("Broker"),
                 QStringLiteral("Account Type"), QStringLiteral("Notes")});
    for (const PortfolioHolding &h : holdings) {
        const auto row = [&](const QString &date, const char *type, double amount,
                             const QString &fees, const QString &units, const QString &price,
                             const QString &notes) {
            rows.append({h.ticker, date, QString::fromLatin1(type), number_text(amount), fees,
                         units, price, h.name, h.broker, h.account_type, notes});
        };
        bool first = true;
        for (const PortfolioTransaction &t : h.transactions) {
            row(t.date, "Buy", t.amount, number_text(t.fees), number_text(t.units),
                number_text(t.price_at_purchase), first ? h.notes : QString());
            first = false;
        }
        for (const PortfolioSale &s : h.sales)
            row(s.date, "Sell", s.amount, number_text(s.fees), number_text(s.units), QString(),
                s.notes);
        for (const Dividend &d : h.dividends)
            row(d.date, "Dividend", d.amount, QString(), QString(), QString(), d.notes);
    }
    return rows;
}

QString backup_date_text(const QDateTime &now)
{
    QString text = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = now.time().msec();
    if (ms != 0)
        text += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    return text;
}

QString backup_file_name(const QDateTime &now)
{
    return QStringLiteral("portfolio_backup_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"))
           + QStringLiteral(".json");
}

QByteArray write_backup(const HoldingMap &holdings, const QDateTime &now, const QString &currency)
{
    return write_holdings_document(QStringLiteral("backup_date"), backup_date_text(now), holdings,
                                   QStringLiteral("currency"), currency);
}

bool read_restore_source(const QByteArray &utf8, RestoreSource *source, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    JsonValue top;
    try {
        top = parse_json(utf8);
    } catch (const JsonError &e) {
        return fail(QString::fromStdString(e.what()));
    }
    const JsonValue *list = top.is_object() ? top.find(QStringLiteral("holdings")) : nullptr;
    if (!list)
        return fail(QStringLiteral("Invalid backup file: missing 'holdings' key"));
    if (!list->is_array())
        return fail(QStringLiteral("Invalid backup file: 'holdings' is not a list"));

    RestoreSource out;
    if (const JsonValue *currency = top.find(QStringLiteral("currency"))) {
        const bool known = currency->is_string()
                           && std::any_of(PortfolioManager::CURRENCIES.begin(),
                                          PortfolioManager::CURRENCIES.end(),
                                          [&](const CurrencyInfo &c) {
                                              return currency->to_string() == QLatin1String(c.code);
                                          });
        if (!known)
            return fail(QStringLiteral("Invalid backup file: currency is not one of GBP, USD, EUR, "
                                       "JPY, CHF, CAD, AUD"));
        out.currency = currency->to_string();
    }

    std::vector<PortfolioHolding> read;
    const auto &items = list->items();
    read.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        try {
            read.push_back(PortfolioHolding::from_dict(items[i]));
        } catch (const PortfolioFormatError &e) {
            return fail(QStringLiteral("Invalid backup file: holdings[%1]: %2")
                            .arg(i)
                            .arg(QString::fromStdString(e.what())));
        }
        PortfolioHolding &h = read.back();
        const auto place = [i](const char *list_name, int at, const char *field) {
            return QStringLiteral("Invalid backup file: holdings[%1].%2[%3].%4")
                .arg(i)
                .arg(QLatin1String(list_name))
                .arg(at)
                .arg(QLatin1String(field));
        };
        QSet<QString> purchase_ids;
        for (int t = 0; t < h.transactions.size(); ++t) {
            PortfolioTransaction &p = h.transactions[t];
            if (!is_calendar_date(p.date))
                return fail(place("transactions", t, "date")
                            + QStringLiteral(" is not a date of the form yyyy-MM-dd ('%1')")
                                  .arg(p.date.left(40)));
            if (p.units < 0)
                return fail(place("transactions", t, "units")
                            + QStringLiteral(" is negative (%1)").arg(p.units));
            if (purchase_ids.contains(p.id)) {
                QString fresh = new_short_id();
                while (purchase_ids.contains(fresh))
                    fresh = new_short_id();
                out.renamed.append(QStringLiteral("Holding %1 (%2) repeats the purchase id %3; the "
                                                  "later purchase of %4 is kept under the new id %5")
                                       .arg(h.id, h.ticker, p.id, p.date, fresh));
                p.id = fresh;
            }
            purchase_ids.insert(p.id);
        }
        for (int d = 0; d < h.dividends.size(); ++d) {
            if (!is_calendar_date(h.dividends[d].date))
                return fail(place("dividends", d, "date")
                            + QStringLiteral(" is not a date of the form yyyy-MM-dd ('%1')")
                                  .arg(h.dividends[d].date.left(40)));
        }
        for (int k = 0; k < h.sales.size(); ++k) {
            if (!is_calendar_date(h.sales[k].date))
                return fail(place("sales", k, "date")
                            + QStringLiteral(" is not a date of the form yyyy-MM-dd ('%1')")
                                  .arg(h.sales[k].date.left(40)));
        }
        // Sales the holding could not have made would give negative units.
        if (const QString problem = sales_problem(h); !problem.isEmpty())
            return fail(QStringLiteral("Invalid backup file: holdings[%1]: %2").arg(i).arg(problem));
    }
    out.element_count = static_cast<int>(items.size());
    const JsonValue *date = top.find(QStringLiteral("backup_date"));
    out.backup_date = date && date->is_string() ? date->to_string() : QStringLiteral("Unknown");
    out.renamed += keep_repeated_holdings(out.holdings, std::move(read));
    *source = std::move(out);
    return true;
}

QString restore_question(const RestoreSource &source, int current_holdings)
{
    return QStringLiteral("This will replace your current portfolio with the backup.\n\n"
                          "Backup date: %1\nHoldings in backup: %2\nCurrent holdings: %3\n\n"
                          "Are you sure you want to continue?")
        .arg(source.backup_date)
        .arg(source.element_count)
        .arg(current_holdings);
}

QString restore_done_text(int restored, const QString &currency, const QString &kept)
{
    QString text = QStringLiteral("Portfolio restored successfully!\n\nHoldings restored: %1").arg(restored);
    if (currency.isEmpty())
        text += QStringLiteral("\n\nThe backup names no currency: the current currency (%1) is kept.")
                    .arg(kept);
    else
        text += QStringLiteral("\nCurrency: %1").arg(currency);
    return text;
}

QString backup_done_text(const QString &path, int holdings)
{
    return QStringLiteral("Portfolio backed up successfully!\n\nFile: %1\nHoldings: %2")
        .arg(path)
        .arg(holdings);
}

} // namespace kelvora
