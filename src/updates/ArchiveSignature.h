#pragma once
// The detached Ed25519 signature a release carries for its archive ("<archive name>.sig": the 64 raw bytes of
// crypto_sign_detached over the whole archive).
#include <QByteArray>
#include <QString>

namespace orvanta::updates {

// Checks `signature` over the file's bytes (mapped, not copied) against `publicKey`. Empty when it matches,
// otherwise why not; `mismatch` (when given) then tells a signature that does not fit the archive from a file
// that could not be read.
QString verifyArchiveSignature(const QString& file, const QByteArray& signature, const QByteArray& publicKey,
                               bool* mismatch = nullptr);

} // namespace orvanta::updates
