#include "core/resources.h"

#include <QCoreApplication>
#include <QDir>

namespace kelvora {

QString resource_path(const QString &file_name)
{
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return QDir(dir).filePath(file_name);
}

} // namespace kelvora
