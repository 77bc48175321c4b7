#include "portfolio/model/kept_prices.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include "core/atomic_file.h"
#include "core/json_value.h"

namespace kelvora {

QString PriceFreshness::text() const
{
    return as_of.isValid() ? QStringLiteral("Prices as of ") + as_of.toString(Qt::ISODate) : QString();
}

QString KeptPrices::file_in(const QString &cache_dir)
{
    return QDir(cache_dir).filePath(QStringLiteral("last_prices.json"));
}

KeptPrices KeptPrices::load(const QString &path)
{
    KeptPrices out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    JsonValue root;
    try {
        root = parse_json(file.readAll());
    } catch (const std::exception &) {
        return out;
    }
    const JsonValue *prices = root.is_object() ? root.find(QStringLiteral("prices")) : nullptr;
    if (!prices || !prices->is_object())
        return out;
    for (const auto &member : prices->members()) {
        const JsonValue &entry = member.value;
        if (!entry.is_object())
            continue;
        const JsonValue *date = entry.find(QStringLiteral("date"));
        const JsonValue *price = entry.find(QStringLiteral("price"));
        const JsonValue *currency = entry.find(QStringLiteral("currency"));
        if (!date || !date->is_string() || !price || !price->is_number() || !currency
            || !currency->is_string())
            continue;
        KeptPrice kept;
        kept.date = QDate::fromString(date->to_string(), Qt::ISODate);
        kept.price = price->to_number();
        kept.currency = currency->to_string();
        if (!kept.date.isValid() || !std::isfinite(kept.price) || kept.price <= 0)
            continue;
        out.prices.insert(member.key, kept);
    }
    return out;
}

bool KeptPrices::save(const QString &path, QString *error) const
{
    JsonValue entries = JsonValue::object();
    for (auto it = prices.cbegin(); it != prices.cend(); ++it) {
        if (!std::isfinite(it->price))
            continue;
        JsonValue entry = JsonValue::object();
        entry.insert(QStringLiteral("date"), JsonValue(it->date.toString(Qt::ISODate)));
        entry.insert(QStringLiteral("price"), JsonValue(it->price));
        entry.insert(QStringLiteral("currency"), JsonValue(it->currency));
        entries.insert(it.key(), std::move(entry));
    }
    JsonValue root = JsonValue::object();
    root.insert(QStringLiteral("prices"), std::move(entries));
    return write_file_atomically(path, write_json(root), error, FileAccess::OwnerOnly);
}

QMap<QString, double> KeptPrices::prices_in(const QString &currency) const
{
    QMap<QString, double> out;
    for (auto it = prices.cbegin(); it != prices.cend(); ++it) {
        if (it->currency == currency)
            out.insert(it.key(), it->price);
    }
    return out;
}

QDate KeptPrices::newest_date(const QString &currency) const
{
    QDate newest;
    for (const KeptPrice &p : prices) {
        if (p.currency == currency && (!newest.isValid() || p.date > newest))
            newest = p.date;
    }
    return newest;
}

QMap<QString, double> KeptPrices::prices_for(const QStringList &tickers, const QString &currency,
                                             PriceFreshness *freshness) const
{
    QMap<QString, double> out;
    QDate newest;
    for (const QString &ticker : tickers) {
        const auto it = prices.constFind(ticker);
        if (it == prices.cend() || it->currency != currency)
            continue;
        out.insert(ticker, it->price);
        if (!newest.isValid() || it->date > newest)
            newest = it->date;
    }
    if (freshness && !out.isEmpty())
        *freshness = PriceFreshness{newest, true};
    return out;
}

} // namespace kelvora
