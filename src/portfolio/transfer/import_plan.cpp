#include "portfolio/transfer/import_plan.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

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

bool plan_needs_date_order(const ImportPlan &plan)
{
    if (plan.native || plan.mapping.date_order != DateOrder::Undecided)
        return false;
    for (const BrokerRow &row : plan.read.rows) {
        if (row.error.contains(QLatin1String("day and month order not chosen")))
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
