#pragma once

#include <QTemporaryDir>

#include "core/app_paths.h"

namespace kelvora::test {

// A scratch home directory for one test; removed with the object.
class TempHome
{
public:
    TempHome();
    bool is_valid() const { return _dir.isValid(); }
    QString path() const { return _dir.path(); }
    // Paths under this home; with `create`, DEFAULT_DIR and CACHE_DIR exist.
    AppPaths paths(bool create = true) const;
    // Writes `contents` to a file relative to the home; returns its full path.
    QString write(const QString &relative, const QByteArray &contents) const;

private:
    QTemporaryDir _dir;
};

} // namespace kelvora::test
