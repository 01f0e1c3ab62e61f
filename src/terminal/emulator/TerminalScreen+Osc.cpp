// Operating-system commands that libvterm leaves to us: working directory (7), hyperlinks (8),
// shell integration marks (133). Clipboard writes (52) and everything else are ignored: nothing
// from the stream is ever run or opened here.
#include "terminal/emulator/TerminalScreen.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <cstdio>

namespace orvanta::terminal::emulator {

namespace {
// A longer URI is treated like an empty one: it ends the open link, so the text after it carries
// none.
constexpr qsizetype maxLinkLength = 8192;
} // namespace

// The command splits at its first semicolon: "133;A" gives code 133 and rest "A". With no
// semicolon the whole command is the code and the rest is empty.
void TerminalScreen::handleOsc(QByteArrayView command) {
    const qsizetype semicolon = command.indexOf(';');
    const QByteArrayView code = semicolon < 0 ? command : command.first(semicolon);
    const QByteArrayView rest = semicolon < 0 ? QByteArrayView() : command.sliced(semicolon + 1);
    if (code == "7") {
        reportWorkingDirectory(rest);
    } else if (code == "8") {
        // Only the first semicolon separates parameters from URI, so a URI may hold more of them.
        // "8;;" leaves ";" here, an empty URI, which closes the link.
        const qsizetype split = rest.indexOf(';');
        if (split < 0)
            return;
        const QByteArrayView uri = rest.sliced(split + 1);
        m_currentLink = uri.isEmpty() || uri.size() > maxLinkLength ? 0 : storeLink(rest.first(split), uri);
    } else if (code == "133") {
        emit shellIntegrationMark(rest.toByteArray(), cursorBufferRow());
    } else if ((code == "10" || code == "11" || code == "12") && rest == "?") {
        // The last digit of the code is the index, in the order setReportedColors() stores: 10
        // foreground, 11 background, 12 cursor.
        const QRgb c = m_reportedColors[code.back() - '0'];
        char reply[64];
        // Each 8-bit channel is written twice to make 16 bits: 0x1e becomes 1e1e.
        const int n =
            std::snprintf(reply, sizeof reply, "\x1b]%s;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\",
                          code.toByteArray().constData(), qRed(c), qRed(c), qGreen(c), qGreen(c), qBlue(c), qBlue(c));
        // Only queued here; feed() sends it once the whole read is parsed.
        m_output.append(reply, n);
    }
}

void TerminalScreen::setReportedColors(QRgb foreground, QRgb background, QRgb cursor) {
    m_reportedColors[0] = foreground;
    m_reportedColors[1] = background;
    m_reportedColors[2] = cursor;
}

void TerminalScreen::reportWorkingDirectory(QByteArrayView value) {
    const QString text = QString::fromUtf8(value);
    QString path;
    if (text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            return;
        const QString host = url.host();
        // A path from another host, as in a remote session, would name an unrelated directory on
        // this one.
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
            host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
            return;
        // path() decodes percent escapes, so %20 arrives as a space and %00 as the NUL refused
        // below.
        path = url.path();
    } else if (text.startsWith(QLatin1Char('/'))) {
        // The shell integration reports the plain output of pwd.
        path = text;
    }
    if (path.isEmpty() || path.contains(QChar(0)) || !QFileInfo(path).isDir())
        return;
    emit workingDirectoryReported(path);
}

} // namespace orvanta::terminal::emulator
