#pragma once

#include <QString>

namespace kelvora {

// Full path of a file shipped with the program: beside the running executable (the
// build tree), or else in the installed data folder (PREFIX/share/kelvora, found
// from PREFIX/bin). The first path is given when the file is in neither place.
QString resource_path(const QString &file_name);
// The same search from a given program folder.
QString resource_path_from(const QString &program_dir, const QString &file_name);

} // namespace kelvora
