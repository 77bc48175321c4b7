#include "core/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef KELVORA_DATA_FROM_BIN
#define KELVORA_DATA_FROM_BIN "../share/kelvora"
#endif

namespace kelvora {

QString resource_path_from(const QString &program_dir, const QString &file_name)
{
    const QDir dir(program_dir);
    const QString beside = dir.filePath(file_name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral(KELVORA_DATA_FROM_BIN "/") + file_name));
    return QFileInfo::exists(installed) ? installed : beside;
}

QString resource_path(const QString &file_name)
{
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return resource_path_from(dir, file_name);
}

} // namespace kelvora
