#pragma once

#include <QString>

namespace kelvora {

// Full path of a file shipped beside the program (the running executable's folder).
QString resource_path(const QString &file_name);

} // namespace kelvora
