#include "core/atomic_file.h"

#include <QSaveFile>

namespace kelvora {

namespace {

// A write cut short by a full disk or a size limit comes back short with no
// reason given; writing the rest again then fails with the system's reason.
bool write_all(QIODevice &out, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = out.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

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
    // read before cancelWriting() resets it. A flush cut short part-way gives no
    // reason, so the rest is flushed once more, which either completes or fails
    // with the system's reason.
    if (file.error() != QFileDevice::NoError || !(file.flush() || file.flush()))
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
        path, [&contents](QIODevice &out) { return write_all(out, contents.constData(), contents.size()); },
        error);
}

} // namespace kelvora
