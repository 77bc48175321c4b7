#include "quote_csv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

#include <QFileInfo>

#include "core/clock.h"
#include "marketdata/price_cache.h"

namespace kelvora {

namespace {

QByteArray csv_field(const QString &text)
{
    QByteArray field = text.toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r')) {
        field.replace("\"", "\"\"");
        field = '"' + field + '"';
    }
    return field;
}

void write(FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
}

const char *origin_name(CloseFetch::Origin origin)
{
    switch (origin) {
    case CloseFetch::Origin::memory:
        return "memory";
    case CloseFetch::Origin::disk:
        return "disk";
    case CloseFetch::Origin::download:
        return "download";
    case CloseFetch::Origin::none:
        break;
    }
    return "nowhere";
}

} // namespace

// The fewest digits that read back as the same double, written plainly (0.0007, 1234.5)
// unless the decimal exponent is below -4 or 16 and above (1e-05, 1e+16).
QByteArray shortest_text(double value)
{
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QByteArray scientific(buffer, static_cast<int>(result.ptr - buffer));
    const int exponent_at = scientific.indexOf('e');
    const int exponent = exponent_at < 0 ? 0 : scientific.mid(exponent_at + 1).toInt();
    if (exponent_at < 0 || exponent < -4 || exponent >= 16)
        return scientific;
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QByteArray(buffer, static_cast<int>(result.ptr - buffer));
}

QByteArray price_table_csv(const PriceTable &table)
{
    QByteArray out = "Date";
    for (const QString &name : table.column_names())
        out += ',' + csv_field(name);
    out += '\n';
    for (int row = 0; row < table.row_count(); ++row) {
        out += table.dates().at(row).toString(Qt::ISODate).toLatin1();
        for (int column = 0; column < table.column_count(); ++column) {
            out += ',';
            const double value = table.value(row, column);
            if (!std::isnan(value))
                out += shortest_text(value);
        }
        out += '\n';
    }
    return out;
}

QByteArray fund_data_csv(const FundData &fund)
{
    QByteArray out;
    for (const auto &sector : fund.sector_weights)
        out += "sector," + csv_field(sector.first) + ',' + shortest_text(sector.second) + '\n';
    for (const FundHolding &holding : fund.top_holdings)
        out += "holding," + csv_field(holding.symbol) + ',' + csv_field(holding.name) + ','
               + shortest_text(holding.weight) + '\n';
    for (const auto &asset : fund.asset_classes)
        out += "asset," + csv_field(asset.first) + ',' + shortest_text(asset.second) + '\n';
    return out;
}

int run_quote(const QuoteRequest &request, MarketDataClient &client, FILE *out, FILE *err)
{
    try {
        if (request.fund) {
            const QString &symbol = request.symbols.value(0);
            const std::optional<FundData> fund = client.fundData(symbol);
            if (!fund || (fund->sector_weights.isEmpty() && fund->top_holdings.isEmpty()
                          && fund->asset_classes.isEmpty())) {
                std::fprintf(err, "kelvora-quote: no fund data for %s\n", qPrintable(symbol));
                return QUOTE_NO_DATA;
            }
            write(out, fund_data_csv(*fund));
            return QUOTE_OK;
        }
        const PriceTable table = client.downloadDaily(request.symbols, request.window, true);
        if (table.column_count() == 0) {
            std::fprintf(err, "kelvora-quote: no data for %s\n",
                         qPrintable(request.symbols.join(QStringLiteral(", "))));
            return QUOTE_NO_DATA;
        }
        write(out, price_table_csv(table));
        return QUOTE_OK;
    } catch (const std::exception &e) {
        std::fprintf(err, "%s\n", e.what());
        return QUOTE_FAILED;
    }
}

int run_cached_quote(const QuoteRequest &request, const PriceSource &source, FILE *out, FILE *err)
{
    const QDate end = request.window.end.isValid() ? request.window.end : source.clock->today();
    try {
        const CloseFetch fetch = fetch_closes_through_cache(source, request.symbols, request.window.start, end);
        if (!fetch.ok) {
            // Failures of the client and of the disk write throw; a failure text here means
            // the service answered without closes for the window.
            std::fprintf(err, "kelvora-quote: %s\n", qPrintable(fetch.error));
            return QUOTE_NO_DATA;
        }
        std::fprintf(err, "kelvora-quote: answer from %s\n", origin_name(fetch.origin));
        write(out, price_table_csv(*fetch.table));
        return QUOTE_OK;
    } catch (const std::exception &e) {
        std::fprintf(err, "%s\n", e.what());
        return QUOTE_FAILED;
    }
}

int run_read_cache(const QString &path, FILE *out, FILE *err)
{
    if (!QFileInfo::exists(path)) {
        std::fprintf(err, "kelvora-quote: %s: no such file\n", qPrintable(path));
        return QUOTE_FAILED;
    }
    const std::optional<PriceTable> table = read_cache_file(path);
    if (!table) {
        std::fprintf(err, "kelvora-quote: %s is not a readable price cache file (damaged, cut short or of "
                          "another kind)\n",
                     qPrintable(path));
        return QUOTE_FAILED;
    }
    write(out, price_table_csv(*table));
    return QUOTE_OK;
}

} // namespace kelvora
