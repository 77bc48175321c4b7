#include "marketdata/cache_csv.h"

#include <csv.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kelvora {

namespace {

void append_field(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\n')
                       || utf8.contains('\r') || utf8.startsWith(' ') || utf8.endsWith(' ')
                       || utf8.startsWith('\t') || utf8.endsWith('\t');
    if (!quote) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void append_date(QByteArray &out, const QDate &d)
{
    char buf[16];
    const int y = d.year(), m = d.month(), day = d.day();
    buf[0] = char('0' + y / 1000 % 10);
    buf[1] = char('0' + y / 100 % 10);
    buf[2] = char('0' + y / 10 % 10);
    buf[3] = char('0' + y % 10);
    buf[4] = '-';
    buf[5] = char('0' + m / 10);
    buf[6] = char('0' + m % 10);
    buf[7] = '-';
    buf[8] = char('0' + day / 10);
    buf[9] = char('0' + day % 10);
    out.append(buf, 10);
}

// "yyyy-MM-dd", optionally followed by a time of day after 'T' or a blank, which is dropped.
std::optional<QDate> parse_date(const char *s, std::size_t n)
{
    if (n < 10 || s[4] != '-' || s[7] != '-' || (n > 10 && s[10] != 'T' && s[10] != ' '))
        return std::nullopt;
    auto digits = [s](int from, int count, int &value) {
        value = 0;
        for (int i = from; i < from + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            value = value * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, m, d;
    if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d))
        return std::nullopt;
    const QDate date(y, m, d);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

struct Parse
{
    std::vector<QString> header;
    QVector<QDate> dates;
    std::vector<QVector<double>> columns;
    std::size_t field = 0;  // index of the next field in the current line
    bool in_header = true;
    bool bad = false;
};

void on_field(void *raw, std::size_t len, void *user)
{
    auto &p = *static_cast<Parse *>(user);
    if (p.bad)
        return;
    const char *s = static_cast<const char *>(raw);
    const std::size_t i = p.field++;
    if (p.in_header) {
        p.header.push_back(QString::fromUtf8(s ? s : "", int(s ? len : 0)));
        return;
    }
    if (i >= p.header.size()) {
        p.bad = true;
        return;
    }
    if (i == 0) {
        const auto d = s ? parse_date(s, len) : std::nullopt;
        if (!d || (!p.dates.isEmpty() && !(p.dates.back() < *d))) {
            p.bad = true;
            return;
        }
        p.dates.push_back(*d);
        return;
    }
    double v = std::numeric_limits<double>::quiet_NaN();
    if (s && len > 0) {
        const auto [end, ec] = std::from_chars(s, s + len, v);
        if (ec != std::errc() || end != s + len) {
            p.bad = true;
            return;
        }
    }
    p.columns[i - 1].push_back(v);
}

void on_row(int, void *user)
{
    auto &p = *static_cast<Parse *>(user);
    if (p.bad)
        return;
    if (p.in_header) {
        if (p.header.empty()) {
            p.bad = true;
            return;
        }
        p.in_header = false;
        p.columns.resize(p.header.size() - 1);
    } else if (p.field != p.header.size()) {
        p.bad = true;
    }
    p.field = 0;
}

} // namespace

QByteArray write_cache_csv(const PriceTable &table, const QString &index_name)
{
    QByteArray out;
    out.reserve(32 + table.row_count() * (11 + table.column_count() * 12));
    append_field(out, index_name);
    for (const auto &name : table.column_names()) {
        out += ',';
        append_field(out, name);
    }
    out += '\n';
    char buf[64];
    for (int r = 0; r < table.row_count(); ++r) {
        append_date(out, table.dates().at(r));
        for (int c = 0; c < table.column_count(); ++c) {
            out += ',';
            const double v = table.value(r, c);
            if (std::isnan(v))
                continue;
            const auto res = std::to_chars(buf, buf + sizeof buf, v);
            out.append(buf, int(res.ptr - buf));
        }
        out += '\n';
    }
    return out;
}

std::optional<PriceTable> read_cache_csv(const char *data, std::size_t size)
{
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL | CSV_EMPTY_IS_NULL) != 0)
        return std::nullopt;
    std::unique_ptr<csv_parser, void (*)(csv_parser *)> guard(&parser, csv_free);
    Parse p;
    if (csv_parse(&parser, data, size, on_field, on_row, &p) != size)
        return std::nullopt;
    if (csv_fini(&parser, on_field, on_row, &p) != 0 || p.bad || p.in_header)
        return std::nullopt;
    QStringList names;
    for (std::size_t i = 1; i < p.header.size(); ++i)
        names.push_back(p.header[i]);
    QVector<QVector<double>> columns;
    columns.reserve(int(p.columns.size()));
    for (auto &c : p.columns)
        columns.push_back(std::move(c));
    return PriceTable(std::move(p.dates), std::move(names), std::move(columns));
}

} // namespace kelvora
