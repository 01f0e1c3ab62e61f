/*
 * Maps an archive read-only and checks a detached signature over all its bytes with libsodium. An
 * empty string means success; otherwise the text gives the reason. The mismatch flag is cleared at
 * the start and set only when the signature has the wrong length or does not verify, so a bad key
 * or a file that cannot be opened leaves it false.
 */
#include "updates/ArchiveSignature.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::updates {
namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString verifyArchiveSignature(const QString& file, const QByteArray& signature, const QByteArray& publicKey,
                               bool* mismatch) {
    bool ignored = false;
    bool& refused = mismatch ? *mismatch : ignored;
    refused = false;
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return QStringLiteral("no valid public key is configured to check updates with");
    if (signature.size() != crypto_sign_BYTES) {
        refused = true;
        return QStringLiteral("the signature has %1 bytes instead of %2").arg(signature.size()).arg(crypto_sign_BYTES);
    }
    // sodium_init() returns 1 when it has already run, so repeated calls are fine and a negative
    // result alone is a failure.
    if (sodium_init() < 0)
        return QStringLiteral("the signature library could not start");

    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return systemError();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const QString error = S_ISREG(status.st_mode) ? systemError() : QStringLiteral("the archive is not a file");
        ::close(fd);
        return error;
    }
    const size_t size = size_t(status.st_size);
    const unsigned char* bytes = nullptr;
    void* mapped = MAP_FAILED;
    // mmap() rejects a length of zero, so an empty file skips the mapping and is checked as a null
    // pointer with size 0.
    if (size > 0) {
        mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            // Taken before close(), which may overwrite errno.
            const QString error = systemError();
            ::close(fd);
            return error;
        }
        ::madvise(mapped, size, MADV_SEQUENTIAL);
        ::madvise(mapped, size, MADV_WILLNEED);
        bytes = static_cast<const unsigned char*>(mapped);
    }
    ::close(fd);
    // The mapping stays valid after its descriptor is closed.
    const bool valid =
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), bytes, size,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
    if (mapped != MAP_FAILED)
        ::munmap(mapped, size);
    refused = !valid;
    return valid ? QString() : QStringLiteral("the archive's signature does not match the update key");
}

} // namespace orvanta::updates
