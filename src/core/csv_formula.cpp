#include "core/csv_formula.h"

#include <QRegularExpression>

namespace kelvora {

namespace {

bool starts_a_formula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-')
           || c == QLatin1Char('@') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

bool plain_number(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// A text a spreadsheet would run once the marks before it are read: after any
// leading "'", a formula character, and not a plain number. A text that already
// begins with "'" before such a character gets one more, so stripping one mark
// always gives back the text that was written.
bool guarded(const QString &text)
{
    int quotes = 0;
    while (quotes < text.size() && text.at(quotes) == QLatin1Char('\''))
        ++quotes;
    const QString rest = text.mid(quotes);
    return starts_a_formula(rest) && !plain_number(rest);
}

} // namespace

QString neutralise_formula(const QString &cell)
{
    return guarded(cell) ? QLatin1Char('\'') + cell : cell;
}

QVector<QStringList> neutralise_formulas(QVector<QStringList> rows)
{
    for (QStringList &row : rows) {
        for (QString &cell : row)
            cell = neutralise_formula(cell);
    }
    return rows;
}

QString strip_formula_mark(const QString &cell)
{
    if (cell.startsWith(QLatin1Char('\'')) && guarded(cell.mid(1)))
        return cell.mid(1);
    return cell;
}

} // namespace kelvora
