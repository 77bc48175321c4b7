#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvora::test {

TempHome::TempHome() : _dir(QDir::tempPath() + QStringLiteral("/kelvora-test-XXXXXX")) {}

AppPaths TempHome::paths(bool create) const
{
    AppPaths p = AppPaths::for_home(_dir.path());
    if (create)
        p.ensure_directories();
    return p;
}

QString TempHome::write(const QString &relative, const QByteArray &contents) const
{
    const QString full = QDir(_dir.path()).filePath(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(contents);
    return full;
}

} // namespace kelvora::test
