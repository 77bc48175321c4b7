#include "core/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace kelvora {

AppPaths AppPaths::for_home(const QString &home)
{
    AppPaths p;
    p.home = QDir::cleanPath(home);
    p.default_dir = QDir(p.home).filePath(QStringLiteral(".quillmere"));
    p.default_csv = QDir(p.default_dir).filePath(QStringLiteral("categories.csv"));
    p.cache_dir = QDir(p.default_dir).filePath(QStringLiteral("cache"));
    p.portfolio_file = QDir(p.default_dir).filePath(QStringLiteral("portfolio.json"));
    return p;
}

AppPaths AppPaths::for_current_user()
{
    return for_home(QDir::homePath());
}

bool AppPaths::ensure_directories() const
{
    QDir dir;
    if (!dir.mkpath(QFileInfo(default_dir).absolutePath()))
        return false;
    // The folder holds personal financial records: it is made private to the user
    // as it is created (mkdir's mode, not a later chmod, so it is never open to
    // others for a moment).
    if (::mkdir(QFile::encodeName(default_dir).constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(default_dir).isDir() && dir.mkpath(cache_dir);
}

QString AppPaths::documents_or_home() const
{
    const QString docs = QDir(home).filePath(QStringLiteral("Documents"));
    return QFileInfo(docs).isDir() ? docs : home;
}

} // namespace kelvora
