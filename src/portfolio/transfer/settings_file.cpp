#include "portfolio/transfer/settings_file.h"

#include <QFile>
#include <QJsonDocument>

#include "core/atomic_file.h"

namespace kelvora {

bool read_settings_object(const QString &path, const QString &what, QJsonObject *root,
                          QString *error)
{
    *root = QJsonObject();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("Cannot read %1: it is not a file of %2.").arg(path, what);
        return false;
    }
    *root = doc.object();
    return true;
}

bool write_settings_object(const QString &path, const QJsonObject &root, QString *error)
{
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;  // nothing new: the file stays as it is
    QString reason;
    if (!write_file_atomically(path, bytes, &reason)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

} // namespace kelvora
