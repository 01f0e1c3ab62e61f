/*
 * Takes over the https and mailto schemes from the desktop while the object lives and sends their
 * addresses to its open slot.
 */
#include "updates/OpenedAddresses.h"

#include <QDesktopServices>

namespace orvanta::test {

OpenedAddresses::OpenedAddresses() {
    for (const char* scheme : {"https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

OpenedAddresses::~OpenedAddresses() {
    for (const char* scheme : {"https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace orvanta::test
