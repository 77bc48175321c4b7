#include "portfolio/transfer/symbol_resolver.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <optional>

#include "core/app_context.h"
#include "core/csv_io.h"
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

namespace {

// The answers of the symbol search for one ISIN; nothing when it was not searched
// (no search, a failed or cancelled one): the row then keeps its ticker.
using SearchAnswers = std::function<std::optional<QVector<SymbolMatch>>(const QString &isin)>;

// Chooses every row's symbol with the answers given.
void assign_symbols(QVector<BrokerRow> &rows, const SymbolCorrections &corrections,
                    const SearchAnswers &answers)
{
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
        } else if (!row.isin.isEmpty()) {
            const std::optional<QVector<SymbolMatch>> found = answers(row.isin);
            const QString chosen = found ? choose(*found, row) : QString();
            row.symbol = chosen.isEmpty() ? ticker : chosen;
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
                            .arg(shortened_for_message(!row.isin.isEmpty() ? row.isin : row.name));
    }
}

} // namespace

QString symbol_search_label(const QString &isin, int index, int count)
{
    return QStringLiteral("Looking up the symbol of %1 (%2/%3)").arg(isin).arg(index + 1).arg(count);
}

QStringList resolve_symbols(QVector<BrokerRow> &rows, const SymbolCorrections &corrections,
                            const SymbolSearch &search, SymbolSearchRun *run)
{
    QStringList warnings;
    QHash<QString, QVector<SymbolMatch>> local;
    QHash<QString, QVector<SymbolMatch>> &answers = run && run->answers ? *run->answers : local;

    // The ISINs to search: those the rows would ask for, in the order they would,
    // that were not answered before (worked out on a copy, which asks nothing).
    QStringList wanted;
    if (search) {
        QVector<BrokerRow> trial = rows;
        assign_symbols(trial, corrections, [&](const QString &isin) {
            if (!answers.contains(isin) && !wanted.contains(isin))
                wanted.append(isin);
            return std::optional<QVector<SymbolMatch>>();
        });
    }
    if (!wanted.isEmpty()) {
        std::unique_ptr<LookupProgress> progress;
        if (run && run->progress)
            progress = run->progress(wanted.size(), QStringLiteral("Looking up the symbols of %1 ISIN(s)...")
                                                        .arg(wanted.size()));
        if (!progress)
            progress = std::make_unique<ImmediateProgress>();
        for (int i = 0; i < wanted.size(); ++i) {
            if (progress->cancelled()) {
                warnings.append(QStringLiteral("The symbol search was cancelled: %1 ISIN(s) were not "
                                               "looked up.")
                                    .arg(wanted.size() - i));
                break;
            }
            const QString isin = wanted.at(i);
            progress->step(i, symbol_search_label(isin, i, wanted.size()));
            // The search may outlive this call (the program closing): it owns its copies.
            auto found = std::make_shared<QVector<SymbolMatch>>();
            try {
                if (!progress->wait([search, isin, found] { *found = search(isin); })) {
                    if (run)
                        run->closing = true;
                    return warnings;
                }
            } catch (const MarketDataError &e) {
                // One failed search says enough: the others would fail alike.
                warnings.append(QStringLiteral("The symbol search failed: %1").arg(QString::fromUtf8(e.what())));
                break;
            }
            answers.insert(isin, *found);
        }
    }
    assign_symbols(rows, corrections, [&](const QString &isin) {
        const auto it = answers.constFind(isin);
        return it == answers.constEnd() ? std::optional<QVector<SymbolMatch>>() : std::optional(*it);
    });
    return warnings;
}

QStringList resolve_plan_symbols(const AppContext &ctx, QVector<BrokerRow> &rows,
                                 SymbolSearchRun *run)
{
    SymbolCorrections corrections;
    QString error;
    QStringList warnings;
    if (!load_symbol_corrections(symbol_corrections_path(ctx.paths.default_dir), &corrections,
                                 &error))
        warnings.append(error);
    warnings += resolve_symbols(rows, corrections, market_search(ctx), run);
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
