#include "portfolio/transfer/symbol_resolver.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "core/app_context.h"
#include "portfolio/transfer/settings_file.h"

namespace kelvora {

namespace {

bool has_exchange_suffix(const QString &ticker)
{
    // "VUSA.L", "SAP.DE", "GC=F", "^FTSE": the service's own spelling already.
    static const QRegularExpression suffix(QStringLiteral("\\.[A-Z]{1,3}$|[=^]"));
    return suffix.match(ticker).hasMatch();
}

bool is_holding_type(const QString &type)
{
    return type == QLatin1String("EQUITY") || type == QLatin1String("ETF")
           || type == QLatin1String("MUTUALFUND");
}

QString base_of(const QString &symbol)
{
    const int dot = symbol.indexOf(QLatin1Char('.'));
    return dot < 0 ? symbol : symbol.left(dot);
}

QString choose(const QVector<SymbolMatch> &matches, const BrokerRow &row)
{
    if (is_london_row(row) || row.isin.startsWith(QLatin1String("GB"))) {
        for (const SymbolMatch &m : matches) {
            if (m.symbol.endsWith(QLatin1String(".L")))
                return m.symbol;
        }
    }
    if (!row.ticker.isEmpty()) {
        for (const SymbolMatch &m : matches) {
            if (base_of(m.symbol) == row.ticker)
                return m.symbol;
        }
    }
    // A London listing before a German fund quotation of the same ISIN: the service
    // lists the latter first for many Irish ETFs and it has no prices worth having.
    for (const SymbolMatch &m : matches) {
        if (is_holding_type(m.quote_type) && m.exchange == QLatin1String("LSE"))
            return m.symbol;
    }
    for (const SymbolMatch &m : matches) {
        if (is_holding_type(m.quote_type))
            return m.symbol;
    }
    return matches.isEmpty() ? QString() : matches.first().symbol;
}

} // namespace

QString symbol_key(const BrokerRow &row)
{
    if (!row.isin.isEmpty())
        return QStringLiteral("ISIN:") + row.isin;
    if (!row.ticker.isEmpty())
        return QStringLiteral("TICKER:") + row.ticker
               + (row.venue.isEmpty() ? QString() : QStringLiteral("@") + row.venue);
    return QStringLiteral("NAME:") + row.name.simplified().toLower();
}

bool is_london_row(const BrokerRow &row)
{
    const QString v = row.venue.toUpper();
    if (v == QLatin1String("XLON") || v == QLatin1String("LSE") || v == QLatin1String("LON")
        || v == QLatin1String("LONDON") || v == QLatin1String("L") || v == QLatin1String("AIM")
        || v == QLatin1String("XLON/AIM"))
        return true;
    return row.currency == QLatin1String("GBX") || row.currency == QLatin1String("GBP")
           || row.currency == QLatin1String("GBp");
}

QStringList resolve_symbols(QVector<BrokerRow> &rows, const SymbolCorrections &corrections,
                            const SymbolSearch &search)
{
    QStringList warnings;
    QHash<QString, QVector<SymbolMatch>> searched;  // by ISIN
    bool search_failed = false;
    // A dividend names its share as the trades do, but not always with the same
    // currency (a fund paying in dollars): it takes the symbol its trades got.
    QHash<QString, QString> traded;  // ISIN or ticker -> symbol
    QVector<BrokerRow *> order;
    for (BrokerRow &row : rows) {
        if (row.kind != RowKind::Dividend)
            order.append(&row);
    }
    for (BrokerRow &row : rows) {
        if (row.kind == RowKind::Dividend)
            order.append(&row);
    }
    for (BrokerRow *each : order) {
        BrokerRow &row = *each;
        if (row.kind == RowKind::Dividend) {
            const QString known = traded.value(!row.isin.isEmpty() ? row.isin : row.ticker);
            if (!known.isEmpty()) {
                row.symbol = known;
                continue;
            }
        }
        const auto corrected = corrections.by_key.constFind(symbol_key(row));
        // "BP." is how some brokers write the London ticker BP.
        QString ticker = row.ticker;
        while (ticker.endsWith(QLatin1Char('.')))
            ticker.chop(1);
        if (corrected != corrections.by_key.constEnd()) {
            row.symbol = *corrected;
        } else if (!ticker.isEmpty() && has_exchange_suffix(ticker)) {
            row.symbol = ticker;
        } else if (!ticker.isEmpty() && is_london_row(row)) {
            row.symbol = ticker + QStringLiteral(".L");
        } else if (!row.isin.isEmpty() && search && !search_failed) {
            if (!searched.contains(row.isin)) {
                try {
                    searched.insert(row.isin, search(row.isin));
                } catch (const MarketDataError &e) {
                    // One failed search says enough: the others would fail alike.
                    search_failed = true;
                    warnings.append(QStringLiteral("The symbol search failed: %1")
                                        .arg(QString::fromUtf8(e.what())));
                }
            }
            const QString found = choose(searched.value(row.isin), row);
            row.symbol = found.isEmpty() ? ticker : found;
        } else {
            row.symbol = ticker;
        }
        if (row.kind != RowKind::Dividend && !row.symbol.isEmpty()) {
            if (!row.isin.isEmpty())
                traded.insert(row.isin, row.symbol);
            if (!row.ticker.isEmpty())
                traded.insert(row.ticker, row.symbol);
        }
        if (row.symbol.isEmpty() && row.error.isEmpty())
            row.error = QStringLiteral("No symbol found for '%1': give one in the preview")
                            .arg(!row.isin.isEmpty() ? row.isin : row.name);
    }
    return warnings;
}

QStringList resolve_plan_symbols(const AppContext &ctx, QVector<BrokerRow> &rows)
{
    SymbolCorrections corrections;
    QString error;
    QStringList warnings;
    if (!load_symbol_corrections(symbol_corrections_path(ctx.paths.default_dir), &corrections,
                                 &error))
        warnings.append(error);
    warnings += resolve_symbols(rows, corrections, market_search(ctx));
    return warnings;
}

SymbolSearch market_search(const AppContext &ctx)
{
    if (!ctx.market)
        return {};
    std::shared_ptr<MarketDataClient> market = ctx.market;
    return [market](const QString &query) { return market->searchSymbols(query); };
}

QString symbol_corrections_path(const QString &default_dir)
{
    return QDir(default_dir).filePath(QStringLiteral("symbol_corrections.json"));
}

bool load_symbol_corrections(const QString &path, SymbolCorrections *corrections, QString *error)
{
    corrections->by_key.clear();
    QJsonObject root;
    if (!read_settings_object(path, QStringLiteral("symbol corrections"), &root, error))
        return false;
    const QJsonObject symbols = root.value(QStringLiteral("symbols")).toObject();
    for (auto it = symbols.constBegin(); it != symbols.constEnd(); ++it) {
        if (it.value().isString() && !it.value().toString().isEmpty())
            corrections->by_key.insert(it.key(), it.value().toString());
    }
    return true;
}

bool save_symbol_corrections(const QString &path, const SymbolCorrections &corrections,
                             QString *error)
{
    QJsonObject symbols;
    for (auto it = corrections.by_key.constBegin(); it != corrections.by_key.constEnd(); ++it)
        symbols.insert(it.key(), it.value());
    QJsonObject root;
    root.insert(QStringLiteral("symbols"), symbols);
    return write_settings_object(path, root, error);
}

} // namespace kelvora
