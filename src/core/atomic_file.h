#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace kelvora {

// The one way the program replaces a file: the new contents go to a temporary
// file beside it, are flushed and synced, and only then renamed over the old one.
// A failure at any step (a full disk, a size limit, no permission, a failed rename)
// leaves the old file byte for byte and no temporary file behind; `error` then
// holds the system's reason in one line.

// Writes what `write` puts into the device; `write` returns false to give up
// (its own reason may be set in `error`).
bool write_file_atomically(const QString &path, const std::function<bool(QIODevice &)> &write,
                           QString *error = nullptr);
bool write_file_atomically(const QString &path, const QByteArray &contents,
                           QString *error = nullptr);

} // namespace kelvora
