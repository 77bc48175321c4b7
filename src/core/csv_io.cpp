#include "core/csv_io.h"

#include <QFile>
#include <QLocale>
#include <QTextCodec>

#include <csv.h>

#include "core/atomic_file.h"

namespace kelvora {

namespace {

const QByteArray UTF8_BOM("\xEF\xBB\xBF");

// Whether the bytes are valid UTF-8 (a byte-order mark among them is just a character).
bool is_utf8(const char *data, int size)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QTextCodec::codecForMib(106)->toUnicode(data, size, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Fields are taken verbatim: no blank counts as padding around a field.
int no_blanks(unsigned char)
{
    return 0;
}

QString field_too_long(int line, qint64 chars)
{
    return QStringLiteral("Line %1 has a field of %2 characters; a field may hold at most %3.")
        .arg(line)
        .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(chars))
        .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(MAX_CSV_FIELD_CHARS));
}

QString too_large(qint64 bytes)
{
    return QStringLiteral("The file is %1 MiB; Kelvora reads CSV files of at most %2 MiB.")
        .arg(QString::number(double(bytes) / (1024 * 1024), 'f', 1))
        .arg(MAX_CSV_BYTES / (1024 * 1024));
}

struct ParseState
{
    bool with_header = false;
    bool ragged = false;
    int width = -1;   // fields per record, fixed by the first line
    int line = 1;     // physical line being fed
    QString error;
    QStringList fields;
    QStringList header;
    QVector<QStringList> rows;
};

void on_field(void *data, size_t size, void *context)
{
    auto *st = static_cast<ParseState *>(context);
    // The whole text was checked as UTF-8 before parsing, and fields end only at ASCII
    // bytes, so each field is whole UTF-8: the plain conversion is enough, and far
    // cheaper than a checking decoder per field on files of a hundred thousand lines.
    if (!st->error.isEmpty())
        return;
    const char *bytes = static_cast<const char *>(data);
    // The plain conversion drops a leading U+FEFF as a byte-order mark; only the mark
    // at the start of the file is one (skipped before parsing), so every mark leading
    // a field is put back, however many there are.
    size_t skip = 0;
    while (size - skip >= 3 && QByteArray::fromRawData(bytes + skip, 3) == UTF8_BOM)
        skip += 3;
    QString text = QString(int(skip / 3), QChar(0xFEFF))
                   + QString::fromUtf8(bytes + skip, static_cast<int>(size - skip));
    if (text.size() > MAX_CSV_FIELD_CHARS) {
        st->error = field_too_long(st->line, text.size());
        return;
    }
    st->fields.push_back(text);
}

void on_row(int, void *context)
{
    auto *st = static_cast<ParseState *>(context);
    QStringList fields;
    fields.swap(st->fields);
    if (!st->error.isEmpty())
        return;
    if (fields.size() == 1 && fields.front().trimmed().isEmpty())
        return;  // a blank line
    if (st->ragged) {
        // every record as wide as written
    } else if (st->width < 0) {
        st->width = fields.size();
    } else if (fields.size() > st->width) {
        st->error = QStringLiteral("Line %1 has %2 fields, more than the %3 of the first line.")
                        .arg(st->line)
                        .arg(fields.size())
                        .arg(st->width);
        return;
    }
    while (fields.size() < st->width)
        fields.push_back(QString());
    if (st->with_header && st->header.isEmpty() && st->rows.isEmpty())
        st->header = fields;
    else
        st->rows.push_back(fields);
}

QString malformed(int line)
{
    return QStringLiteral("Malformed CSV on line %1: a double quote is misplaced or never closed.")
        .arg(line);
}

// The end of the line starting at `from`: just past its LF, CR or CR LF.
int line_end(const QByteArray &data, int from)
{
    for (int i = from; i < data.size(); ++i) {
        if (data[i] == '\n')
            return i + 1;
        if (data[i] == '\r')
            return (i + 1 < data.size() && data[i + 1] == '\n') ? i + 2 : i + 1;
    }
    return data.size();
}

bool needs_quotes(const QString &field)
{
    for (const QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r'))
            return true;
    }
    return false;
}

} // namespace

CsvReadResult read_csv(const QByteArray &input, CsvHeader header, const CsvFormat &format)
{
    CsvReadResult result;
    if (input.size() > MAX_CSV_BYTES) {
        result.error = too_large(input.size());
        return result;
    }
    const QByteArray data = input.startsWith(UTF8_BOM) ? input.mid(UTF8_BOM.size()) : input;
    if (!is_utf8(data.constData(), data.size())) {
        result.error = QStringLiteral("The file is not valid UTF-8 text.");
        return result;
    }

    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        result.error = QStringLiteral("Out of memory while reading CSV.");
        return result;
    }
    csv_set_space_func(&parser, no_blanks);
    csv_set_delim(&parser, static_cast<unsigned char>(format.delimiter));

    ParseState st;
    st.with_header = header == CsvHeader::FirstLine;
    st.ragged = format.ragged;
    // Fed one line at a time so that a failure can name its line.
    for (int pos = 0; pos < data.size() && st.error.isEmpty(); ++st.line) {
        const int end = line_end(data, pos);
        const size_t size = static_cast<size_t>(end - pos);
        if (csv_parse(&parser, data.constData() + pos, size, on_field, on_row, &st) != size
            && st.error.isEmpty()) {
            st.error = csv_error(&parser) == CSV_EPARSE
                           ? malformed(st.line)
                           : QString::fromLatin1(csv_strerror(csv_error(&parser)));
        }
        pos = end;
        // A quoted field running over many lines is still being gathered: stop as
        // soon as it is surely too long (a character takes at most 4 bytes).
        if (st.error.isEmpty() && parser.entry_pos > size_t(MAX_CSV_FIELD_CHARS) * 4)
            st.error = field_too_long(st.line, qint64(parser.entry_pos));
    }
    if (st.error.isEmpty()) {
        // Past the last line: the text ends with or without a final line break.
        st.line = std::max(1, st.line - 1);
        if (csv_fini(&parser, on_field, on_row, &st) != 0 && st.error.isEmpty())
            st.error = malformed(st.line);
    }
    csv_free(&parser);

    if (!st.error.isEmpty()) {
        result.error = st.error;
        return result;
    }
    result.ok = true;
    result.header = st.header;
    result.rows = st.rows;
    return result;
}

char detect_csv_delimiter(const QByteArray &data)
{
    static const char candidates[] = {',', ';', '\t'};
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    int lines = 0;
    // A few lines are enough, and a preamble of one-field lines does not decide it.
    for (int i = 0; i < data.size() && lines < 20; ++i) {
        const char c = data[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '\n')
            ++lines;
        else if (!quoted) {
            for (int k = 0; k < 3; ++k) {
                if (c == candidates[k])
                    ++counts[k];
            }
        }
    }
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        if (counts[k] > counts[best])
            best = k;
    }
    return candidates[best];
}

CsvReadResult read_csv_file(const QString &path, CsvHeader header)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CsvReadResult result;
        result.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    if (file.size() > MAX_CSV_BYTES) {
        CsvReadResult result;
        result.error = QStringLiteral("Cannot read %1: %2").arg(path, too_large(file.size()));
        return result;
    }
    const QByteArray data = file.read(MAX_CSV_BYTES + 1);
    if (data.size() > MAX_CSV_BYTES) {
        CsvReadResult result;
        result.error = QStringLiteral("Cannot read %1: %2").arg(path, too_large(data.size()));
        return result;
    }
    if (file.error() != QFileDevice::NoError) {
        CsvReadResult result;
        result.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    return read_csv(data, header);
}

QString shortened_for_message(const QString &value, int max_chars)
{
    if (value.size() <= max_chars)
        return value;
    return value.left(std::max(0, max_chars - 1)) + QChar(0x2026);
}

QByteArray write_csv(const QVector<QStringList> &rows)
{
    QByteArray out;
    for (const QStringList &row : rows) {
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += ',';
            const QString &field = row[i];
            // A mark at the very start of the file would be taken for a byte-order
            // mark and dropped on reading; quoted, it stays part of the field.
            const bool leading_mark = out.isEmpty() && field.startsWith(QChar(0xFEFF));
            if (needs_quotes(field) || leading_mark) {
                QString quoted = field;
                quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
                out += '"' + quoted.toUtf8() + '"';
            } else {
                out += field.toUtf8();
            }
        }
        out += '\n';
    }
    return out;
}

bool write_csv_file(const QString &path, const QVector<QStringList> &rows, QString *error)
{
    QString reason;
    if (!write_file_atomically(path, write_csv(rows), &reason)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

} // namespace kelvora
