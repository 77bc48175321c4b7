#include "portfolio/transfer/import_plan.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

#include "marketdata/portfolio_currency.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/transfer/settings_file.h"

namespace kelvora {

namespace {

bool is_native_header(const QStringList &header)
{
    return missing_import_columns(header).isEmpty();
}

bool same_figure(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

} // namespace

bool read_import_plan(const QByteArray &data, ImportPlan *plan, QString *error,
                      const QVector<BrokerField> &mapping)
{
    *plan = ImportPlan();
    // The import's own columns: read strictly, as always (a semicolon file with those
    // names is no native file and goes to the broker reader).
    ImportTable native;
    QString native_error;
    if (mapping.isEmpty() && read_import_text(data, &native, &native_error)
        && is_native_header(native.columns)) {
        plan->native = true;
        plan->native_table = native;
        return true;
    }
    const bool native_read = native_error.isEmpty() && !native.columns.isEmpty();
    if (!read_broker_file(data, &plan->file, error, !mapping.isEmpty())) {
        // Some other table (the holdings summary export, say): the import's own
        // complaint about its columns says best what is missing.
        if (mapping.isEmpty() && native_read) {
            plan->native = true;
            plan->native_table = native;
            return true;
        }
        return false;
    }
    if (mapping.isEmpty() && !native_error.isEmpty() && plan->file.header_line == 1
        && plan->file.delimiter == ',' && is_native_header(plan->file.header)) {
        // The import's own columns, broken further down: its reader's reason.
        *error = native_error;
        return false;
    }
    plan->mapping = detect_broker_mapping(plan->file);
    if (!mapping.isEmpty()) {
        plan->mapping.preset.clear();
        plan->mapping.fields = mapping;
        while (plan->mapping.fields.size() < plan->file.header.size())
            plan->mapping.fields.append(BrokerField::Ignore);
        plan->mapping.fields.resize(plan->file.header.size());
        plan->mapping.date_order = decide_date_order(plan->file, plan->mapping.fields);
    }
    read_plan_rows(*plan);
    return true;
}

void read_plan_rows(ImportPlan &plan)
{
    if (!plan.native)
        plan.read = read_broker_rows(plan.file, plan.mapping);
}

namespace {

// The code of a row's money as the conversion reads it: pence ("GBp", "GBX") as
// "GBX", any other in upper case.
QString money_code(const QString &written)
{
    const QString t = written.trimmed();
    if (t == QLatin1String("GBp") || t.toUpper() == QLatin1String("GBX"))
        return QStringLiteral("GBX");
    return t.toUpper();
}

} // namespace

QString exchange_rate_label(const QString &pair, int index, int count)
{
    return QStringLiteral("Fetching the exchange rate %1 (%2/%3)").arg(pair).arg(index + 1).arg(count);
}

void convert_plan_money(ImportPlan &plan, ImportLookups &lookups)
{
    plan.money_notes.clear();
    const QString target = plan.currency.trimmed().toUpper();
    if (plan.native || target.isEmpty())
        return;
    QMap<QString, QVector<int>> rows_of;  // currency -> rows to convert
    QHash<QString, QString> code_of;      // as written -> money_code
    QDate first;
    QDate last;
    for (int i = 0; i < plan.read.rows.size(); ++i) {
        const BrokerRow &row = plan.read.rows.at(i);
        auto known = code_of.constFind(row.money_currency);
        if (known == code_of.constEnd())
            known = code_of.insert(row.money_currency, money_code(row.money_currency));
        const QString &code = *known;
        if (!row.error.isEmpty() || code.isEmpty() || code == target || !row.date.isValid())
            continue;
        rows_of[code].append(i);
        first = first.isValid() ? std::min(first, row.date) : row.date;
        last = last.isValid() ? std::max(last, row.date) : row.date;
    }
    if (rows_of.isEmpty())
        return;

    // Per currency, a column holding 1 on each date a row of it needs: converted, it
    // reads the rate of that date, by the same rule as every price of the portfolio.
    struct Need
    {
        QString code;
        PriceTable ones;
        QString pair;  // empty: none needed (pence into pounds)
    };
    QVector<Need> needs;
    for (auto it = rows_of.constBegin(); it != rows_of.constEnd(); ++it) {
        QVector<QDate> dates;
        for (int i : it.value())
            dates.append(plan.read.rows.at(i).date);
        std::sort(dates.begin(), dates.end());
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        PriceTable ones(dates, {it.key()}, {QVector<double>(dates.size(), 1.0)});
        ones.set_currencies({it.key()});
        const QStringList pairs = exchange_pairs_needed(ones, target);
        needs.append({it.key(), ones, pairs.value(0)});
    }

    // The rates, downloaded once for the file's dates and kept for its re-reads;
    // they reach back a little, so that a trade on a day the pair has no close (a
    // weekend) takes the close before it.
    const QDate from = first.addDays(-10);
    const QDate to = last;
    if (!(plan.rates_from.isValid() && plan.rates_from <= from && plan.rates_to >= to)) {
        plan.rates.clear();
        plan.rates_from = from;
        plan.rates_to = to;
    }
    QStringList wanted;
    for (const Need &n : needs) {
        if (!n.pair.isEmpty() && !plan.rates.contains(n.pair))
            wanted.append(n.pair);
    }
    QMap<QString, QString> failures;  // pair -> why it could not be had
    if (!wanted.isEmpty()) {
        std::unique_ptr<LookupProgress> progress;
        if (lookups.progress)
            progress = lookups.progress(wanted.size(), QStringLiteral("Fetching %1 exchange rate(s)...")
                                                           .arg(wanted.size()));
        if (!progress)
            progress = std::make_unique<ImmediateProgress>();
        const std::shared_ptr<MarketDataClient> client = lookups.market;
        QString stop;  // a reason that holds for every pair still to come
        for (int i = 0; i < wanted.size(); ++i) {
            const QString pair = wanted.at(i);
            if (stop.isEmpty() && !client)
                stop = QStringLiteral("no price service to ask");
            if (stop.isEmpty() && progress->cancelled())
                stop = QStringLiteral("the download was cancelled");
            if (!stop.isEmpty()) {
                failures.insert(pair, stop);
                continue;
            }
            progress->step(i, exchange_rate_label(pair, i, wanted.size()));
            // The download may outlive this call (the program closing): it owns its copies.
            auto answer = std::make_shared<PriceTable>();
            try {
                if (!progress->wait([client, pair, from, to, answer] {
                        *answer = client->downloadDaily({pair}, DateWindow::between(from, to), false);
                    })) {
                    lookups.closing = true;
                    return;
                }
                plan.rates.insert(pair, *answer);
            } catch (const MarketDataError &e) {
                failures.insert(pair, QString::fromUtf8(e.what()));
            }
        }
    }

    for (const Need &n : needs) {
        const PriceTable rates =
            convert_to_currency(n.ones, n.pair.isEmpty() ? PriceTable() : plan.rates.value(n.pair), target);
        const int column = rates.column_index(n.code);
        QHash<QDate, int> row_of_date;
        for (int r = 0; r < rates.row_count(); ++r)
            row_of_date.insert(rates.dates().at(r), r);
        int converted = 0;
        for (int i : rows_of.value(n.code)) {
            BrokerRow &row = plan.read.rows[i];
            const int r = row_of_date.value(row.date, -1);
            const double rate = column < 0 || r < 0 ? std::numeric_limits<double>::quiet_NaN()
                                                    : rates.value(r, column);
            if (!std::isfinite(rate) || rate <= 0.0) {
                const QString why = failures.value(n.pair);
                row.error = why.isEmpty()
                                ? QStringLiteral("Amounts in %1: no %2 exchange rate on or before %3")
                                      .arg(n.code, n.pair, row.date.toString(QStringLiteral("yyyy-MM-dd")))
                                : QStringLiteral("Amounts in %1: the %2 exchange rate could not be had (%3)")
                                      .arg(n.code, n.pair, why);
                continue;
            }
            row.amount *= rate;
            row.fees *= rate;
            row.price *= rate;
            ++converted;
        }
        if (converted > 0)
            plan.money_notes.append(QStringLiteral("Converted %1 row(s) from %2 to %3 at the exchange "
                                                   "rate of each trade date.")
                                        .arg(converted)
                                        .arg(n.code, target));
    }
}

bool plan_needs_date_order(const ImportPlan &plan)
{
    if (plan.native || plan.mapping.date_order != DateOrder::Undecided)
        return false;
    for (const BrokerRow &row : plan.read.rows) {
        if (row.undecided_date)
            return true;
    }
    return false;
}

QStringList plan_errors(const ImportPlan &plan)
{
    QStringList errors;
    for (const BrokerRow &row : plan.read.rows) {
        if (!row.error.isEmpty())
            errors.append(QStringLiteral("Row %1: %2").arg(row.number).arg(row.error));
    }
    return errors;
}

ImportTable plan_preview_table(const ImportPlan &plan, int limit)
{
    if (plan.native)
        return plan.native_table;
    ImportTable t;
    t.columns = QStringList({QStringLiteral("Row"), QStringLiteral("Type"), QStringLiteral("Symbol"),
                             QStringLiteral("Date"), QStringLiteral("Units"), QStringLiteral("Amount"),
                             QStringLiteral("Fees"), QStringLiteral("Name"), QStringLiteral("Problem")});
    const auto num = [](double v) { return QString::number(v, 'g', 12); };
    for (const BrokerRow &r : plan.read.rows) {
        if (limit >= 0 && t.rows.size() >= limit)
            break;
        const QString kind = r.kind == RowKind::Sell       ? QStringLiteral("Sell")
                             : r.kind == RowKind::Dividend ? QStringLiteral("Dividend")
                                                           : QStringLiteral("Buy");
        t.rows.append({QString::number(r.number), kind, r.symbol,
                       r.date.toString(QStringLiteral("yyyy-MM-dd")), num(r.units), num(r.amount),
                       num(r.fees), r.name, r.error});
        t.numbers.append(r.number);
    }
    return t;
}

ImportTable plan_table(const ImportPlan &plan)
{
    return plan.native ? plan.native_table : broker_import_table(plan.read.rows);
}

QVector<int> duplicate_rows(const PortfolioManager &store, const ImportTable &table)
{
    const int ticker = table.columns.indexOf(QStringLiteral("Ticker"));
    const int date = table.columns.indexOf(QStringLiteral("Date"));
    const int amount = table.columns.indexOf(QStringLiteral("Amount"));
    const int units = table.columns.indexOf(QStringLiteral("Units"));
    const int type = table.columns.indexOf(QStringLiteral("Type"));
    QVector<int> found;
    if (ticker < 0 || date < 0 || amount < 0)
        return found;
    for (int i = 0; i < table.rows.size(); ++i) {
        const QStringList &cells = table.rows.at(i);
        const QString t = cells.value(ticker).trimmed().toUpper();
        const QDate d = parse_import_date(cells.value(date).trimmed());
        bool ok = false;
        const double a = cells.value(amount).trimmed().toDouble(&ok);
        if (t.isEmpty() || !d.isValid() || !ok)
            continue;
        const double u = units >= 0 ? cells.value(units).trimmed().toDouble() : 0.0;
        const QString kind = type >= 0 ? cells.value(type).trimmed().toLower() : QString();
        const QString ds = d.toString(QStringLiteral("yyyy-MM-dd"));
        bool dup = false;
        for (const PortfolioHolding *h : store.get_holdings_by_ticker(t)) {
            if (kind == QLatin1String("dividend")) {
                for (const Dividend &v : h->dividends)
                    dup = dup || (v.date == ds && same_figure(v.amount, a));
            } else if (kind == QLatin1String("sell")) {
                for (const PortfolioSale &s : h->sales)
                    dup = dup || (s.date == ds && same_figure(s.amount, a) && same_figure(s.units, u));
            } else {
                for (const PortfolioTransaction &p : h->transactions)
                    dup = dup || (p.date == ds && same_figure(p.amount, a)
                                  && (u == 0.0 || same_figure(p.units, u)));
            }
        }
        if (dup)
            found.append(i);
    }
    return found;
}

ImportTable without_rows(const ImportTable &table, const QVector<int> &rows)
{
    ImportTable out;
    out.columns = table.columns;
    for (int i = 0; i < table.rows.size(); ++i) {
        if (rows.contains(i))
            continue;
        out.rows.append(table.rows.at(i));
        out.numbers.append(table.numbers.value(i, i + 1));
    }
    return out;
}

QString saved_mappings_path(const QString &default_dir)
{
    return QDir(default_dir).filePath(QStringLiteral("import_mappings.json"));
}

bool load_saved_mappings(const QString &path, QVector<SavedMapping> *mappings, QString *error)
{
    mappings->clear();
    QJsonObject root;
    if (!read_settings_object(path, QStringLiteral("saved mappings"), &root, error))
        return false;
    for (const QJsonValue &v : root.value(QStringLiteral("mappings")).toArray()) {
        const QJsonObject o = v.toObject();
        SavedMapping m;
        m.name = o.value(QStringLiteral("name")).toString();
        for (const QJsonValue &h : o.value(QStringLiteral("header")).toArray())
            m.header.append(h.toString());
        for (const QJsonValue &f : o.value(QStringLiteral("fields")).toArray())
            m.fields.append(broker_field_from_label(f.toString()));
        m.date_order = o.value(QStringLiteral("date_order")).toString();
        if (!m.name.isEmpty() && m.fields.size() == m.header.size())
            mappings->append(m);
    }
    return true;
}

bool save_saved_mappings(const QString &path, const QVector<SavedMapping> &mappings, QString *error)
{
    QJsonArray list;
    for (const SavedMapping &m : mappings) {
        QJsonArray fields;
        for (BrokerField f : m.fields)
            fields.append(broker_field_label(f));
        QJsonObject o;
        o.insert(QStringLiteral("name"), m.name);
        o.insert(QStringLiteral("header"), QJsonArray::fromStringList(m.header));
        o.insert(QStringLiteral("fields"), fields);
        if (!m.date_order.isEmpty())
            o.insert(QStringLiteral("date_order"), m.date_order);
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("mappings"), list);
    return write_settings_object(path, root, error);
}

const SavedMapping *mapping_for_header(const QVector<SavedMapping> &mappings,
                                       const QStringList &header)
{
    for (int i = mappings.size() - 1; i >= 0; --i) {
        if (mappings.at(i).header == header)
            return &mappings.at(i);
    }
    return nullptr;
}

const SavedMapping *mapping_named(const QVector<SavedMapping> &mappings, const QString &name)
{
    for (int i = mappings.size() - 1; i >= 0; --i) {
        if (mappings.at(i).name == name)
            return &mappings.at(i);
    }
    return nullptr;
}

} // namespace kelvora
