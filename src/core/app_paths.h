#pragma once

#include <QString>

namespace kelvora {

// The per-user locations, all derived from one home directory.
struct AppPaths
{
    QString home;            // the user's home directory
    QString default_dir;     // DEFAULT_DIR: home/.quillmere
    QString default_csv;     // DEFAULT_CSV: DEFAULT_DIR/categories.csv
    QString cache_dir;       // CACHE_DIR: DEFAULT_DIR/cache
    QString portfolio_file;  // PORTFOLIO_FILE: DEFAULT_DIR/portfolio.json

    static AppPaths for_home(const QString &home);
    // The real user's home directory (QDir::homePath).
    static AppPaths for_current_user();

    // Creates DEFAULT_DIR and CACHE_DIR with any missing parents; true when both exist.
    // A DEFAULT_DIR made here is readable by its owner only (0700); one that already
    // exists keeps its permissions.
    bool ensure_directories() const;
    // home/Documents when it exists, else home.
    QString documents_or_home() const;
};

} // namespace kelvora
