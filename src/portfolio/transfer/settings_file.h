#pragma once

#include <QJsonObject>
#include <QString>

namespace kelvora {

// A small JSON file of the user's choices kept beside the portfolio (saved import
// mappings, symbol corrections). A missing file reads as an empty object; a file that
// cannot be read, or is not a JSON object, gives false and "Cannot read PATH: ..."
// (`what` names the kind of file). Writing goes through the atomic writer and leaves
// the file untouched when its text would not change; false and "Cannot write PATH:
// REASON" when it fails.
bool read_settings_object(const QString &path, const QString &what, QJsonObject *root,
                          QString *error);
bool write_settings_object(const QString &path, const QJsonObject &root, QString *error);

} // namespace kelvora
