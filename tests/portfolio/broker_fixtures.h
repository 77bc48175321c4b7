#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kelvora::test {

// One of the brokers' sample exports in tests/fixtures/brokers (its README says where
// each comes from); a missing file ends the test program.
inline QByteArray broker_fixture(const QString &name)
{
    QFile f(QStringLiteral(KELVORA_BROKER_FIXTURES "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing broker fixture %s", qPrintable(name));
    return f.readAll();
}

} // namespace kelvora::test
