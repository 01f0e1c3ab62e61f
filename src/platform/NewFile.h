#pragma once
// Writes a file that did not exist before: never over an existing entry, never through a link.
#include <QByteArray>
#include <QString>

#include <optional>

namespace orvanta::platform {

// Writes `bytes` to `folder`/`fileName`, or, when that name is taken by an entry of any kind (a link included),
// to the first free "<stem> (2).<suffix>", "<stem> (3).<suffix>", …. Returns the path written, or nothing with
// `error` set; a file it could not finish is removed.
std::optional<QString> writeNewFile(const QString& folder, const QString& fileName, const QByteArray& bytes,
                                    QString* error = nullptr);

} // namespace orvanta::platform
