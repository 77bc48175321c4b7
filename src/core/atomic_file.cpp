#include "core/atomic_file.h"

#include <QSaveFile>

namespace kelvora {

namespace {

// What the writer sees of the save file. A write cut short by a full disk or a
// size limit comes back short with no reason given; this device writes the rest
// again, which then fails with the system's reason (kept by the save file), so
// every writer's failure carries it.
class WholeWrites : public QIODevice
{
public:
    explicit WholeWrites(QSaveFile &file) : _file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        const qint64 whole = size;
        while (size > 0) {
            const qint64 written = _file.write(data, size);
            if (written <= 0) {
                // A flush of the save file's buffer cut short part-way fails with
                // no reason either; flushing the rest again learns it.
                _file.flush();
                setErrorString(_file.errorString());
                return -1;
            }
            data += written;
            size -= written;
        }
        return whole;
    }

private:
    QSaveFile &_file;
};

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
    WholeWrites device(file);
    if (!write(device))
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
        path, [&contents](QIODevice &out) { return out.write(contents) == contents.size(); }, error);
}

} // namespace kelvora
