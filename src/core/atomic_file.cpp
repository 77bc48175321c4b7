#include "core/atomic_file.h"

#include <QSaveFile>

namespace kelvora {

bool write_file_atomically(const QString &path, const std::function<bool(QIODevice &)> &write,
                           QString *error)
{
    QSaveFile file(path);
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (!write(file))
        return fail(file.error() != QFileDevice::NoError ? file.errorString()
                    : (error && !error->isEmpty()) ? *error
                                                  : QStringLiteral("the contents could not be written"));
    // QSaveFile keeps small writes in its buffer and commit() does not report a
    // failed final write, so the buffer is flushed and checked here; the reason is
    // read before cancelWriting() resets it.
    if (file.error() != QFileDevice::NoError || !file.flush())
        return fail(file.errorString());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool write_file_atomically(const QString &path, const QByteArray &contents, QString *error)
{
    return write_file_atomically(
        path, [&contents](QIODevice &out) { return out.write(contents) == contents.size(); }, error);
}

} // namespace kelvora
