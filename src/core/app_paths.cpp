#include "core/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

namespace {

// A directory only its owner may enter: the folder holds personal financial records.
// Made with those permissions from the start, so it is never readable by others, not
// even for a moment; an existing directory is left as its owner has set it.
bool make_private_dir(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), S_IRWXU) == 0 || QFileInfo(path).isDir();
}

} // namespace

bool AppPaths::ensure_directories() const
{
    return make_private_dir(default_dir) && make_private_dir(cache_dir);
}

QString AppPaths::documents_or_home() const
{
    const QString docs = QDir(home).filePath(QStringLiteral("Documents"));
    return QFileInfo(docs).isDir() ? docs : home;
}

} // namespace kelvora
