#pragma once

// Lets Qt Test carry lists of catalogue rows in data tables and print them on failure.

#include <QMetaType>
#include <QStringList>
#include <QTest>

#include "catalogue/category_map.h"

using Rows = QVector<kelvora::CategoryRow>;
Q_DECLARE_METATYPE(Rows)

namespace QTest {
template <>
inline char *toString(const Rows &rows)
{
    QStringList out;
    for (const kelvora::CategoryRow &r : rows)
        out << QStringLiteral("(%1|%2|%3)").arg(r.category, r.label, r.ticker);
    return qstrdup(out.join(QLatin1Char(' ')).toUtf8().constData());
}
} // namespace QTest
