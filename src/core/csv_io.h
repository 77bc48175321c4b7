#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvora {

// Reading and writing comma-separated text in UTF-8.
//
// Reading is strict about the quoting and tolerant about the layout:
// - a leading UTF-8 byte-order mark is skipped; text that is not valid UTF-8 fails;
// - fields in double quotes may hold commas, doubled quotes and line breaks; a quote
//   inside an unquoted field, text after a closing quote or a quote never closed fails;
// - lines holding nothing but blanks are skipped;
// - the first line (the header, when there is one) fixes the number of fields: a
//   later line with more fields fails the whole read, a line with fewer fields is
//   padded with empty fields, so every record has the width of the first line.
// - only a byte-order mark at the very start of the text is one; U+FEFF anywhere
//   else, at the start of a field too, is a character of the field;
// - text over MAX_CSV_BYTES, or a field over MAX_CSV_FIELD_CHARS characters, fails
//   with a message naming the limit (a file that size is not one of ours, and a field
//   that long is no ticker, date or amount).
// Fields are handed over exactly as written; trimming is up to the caller.
// A failed read returns no rows at all, never part of the file.

enum class CsvHeader { None, FirstLine };

// How the fields of a line are separated, and whether the first line fixes the width.
// Ragged: every record keeps the fields it has (files that stack several tables of
// different widths, as some brokers' statements do); no line fails for its width.
struct CsvFormat
{
    char delimiter = ',';
    bool ragged = false;
};
constexpr qint64 MAX_CSV_BYTES = 64 * 1024 * 1024;  // 64 MiB
constexpr int MAX_CSV_FIELD_CHARS = 4096;

// A value read from a file, fit for a message: at most `max_chars` characters, a
// longer one cut and ended with "…".
QString shortened_for_message(const QString &value, int max_chars = 60);

struct CsvReadResult
{
    bool ok = false;
    QString error;              // why the read failed, for the user
    QStringList header;         // the first line, when read with CsvHeader::FirstLine
    QVector<QStringList> rows;  // the records after the header, in file order
};

CsvReadResult read_csv(const QByteArray &data, CsvHeader header = CsvHeader::None,
                       const CsvFormat &format = {});

// The delimiter a file uses: of comma, semicolon and tab, the one that occurs most
// often outside double quotes in its first lines (a comma when none occurs).
char detect_csv_delimiter(const QByteArray &data);
// Reads the file at `path`; a file that cannot be opened fails with its reason.
CsvReadResult read_csv_file(const QString &path, CsvHeader header = CsvHeader::None);

// One line per row, "\n" after each; a field is enclosed in double quotes, with inner
// quotes doubled, exactly when it holds a comma, a double quote or a line break.
QByteArray write_csv(const QVector<QStringList> &rows);
// Replaces the file at `path` in one step (nothing half-written is ever left there).
// On failure returns false and, when `error` is given, the reason.
bool write_csv_file(const QString &path, const QVector<QStringList> &rows, QString *error = nullptr);

} // namespace kelvora
