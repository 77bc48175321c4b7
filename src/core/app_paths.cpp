#include "core/app_paths.h"

#include <QDir>
#include <QFileInfo>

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
    return dir.mkpath(default_dir) && dir.mkpath(cache_dir);
}

QString AppPaths::documents_or_home() const
{
    const QString docs = QDir(home).filePath(QStringLiteral("Documents"));
    return QFileInfo(docs).isDir() ? docs : home;
}

} // namespace kelvora
