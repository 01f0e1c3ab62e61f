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
constexpr qsizetype maxLinkLength = 8192;
constexpr size_t maxLinks = 0xffff;
} // namespace

void TerminalScreen::handleOsc(QByteArrayView command) {
    const qsizetype semicolon = command.indexOf(';');
    const QByteArrayView code = semicolon < 0 ? command : command.first(semicolon);
    const QByteArrayView rest = semicolon < 0 ? QByteArrayView() : command.sliced(semicolon + 1);
    if (code == "7") {
        reportWorkingDirectory(rest);
    } else if (code == "8") {
        const qsizetype split = rest.indexOf(';');
        if (split < 0)
            return;
        const QByteArrayView uri = rest.sliced(split + 1);
        m_currentLink = uri.isEmpty() || uri.size() > maxLinkLength ? 0 : storeLink(rest.first(split), uri);
    } else if (code == "133") {
        emit shellIntegrationMark(rest.toByteArray(), cursorBufferRow());
    } else if ((code == "10" || code == "11" || code == "12") && rest == "?") {
        const QRgb c = m_reportedColors[code.back() - '0'];
        char reply[64];
        const int n =
            std::snprintf(reply, sizeof reply, "\x1b]%s;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\",
                          code.toByteArray().constData(), qRed(c), qRed(c), qGreen(c), qGreen(c), qBlue(c), qBlue(c));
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
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
            host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
            return;
        path = url.path();
    } else if (text.startsWith(QLatin1Char('/'))) {
        // The shell integration reports the plain output of pwd.
        path = text;
    }
    if (path.isEmpty() || path.contains(QChar(0)) || !QFileInfo(path).isDir())
        return;
    emit workingDirectoryReported(path);
}

uint16_t TerminalScreen::storeLink(QByteArrayView params, QByteArrayView uri) {
    // Cells of one link share an id; links with an explicit id= parameter are one link even
    // when they are interrupted.
    std::string key;
    for (QByteArrayView param : QByteArray::fromRawData(params.data(), params.size()).split(':')) {
        if (param.startsWith("id="))
            key.assign(param.data(), size_t(param.size()));
    }
    key.push_back('\n');
    key.append(uri.data(), size_t(uri.size()));
    if (auto it = m_linkIds.find(key); it != m_linkIds.end())
        return it->second;
    QString url = QString::fromUtf8(uri);
    uint16_t id;
    if (m_links.size() < maxLinks) {
        m_links.push_back(std::move(url));
        id = uint16_t(m_links.size());
    } else {
        // Table full: reuse the oldest slots in turn.
        id = uint16_t(m_nextLinkSlot + 1);
        m_nextLinkSlot = uint16_t((m_nextLinkSlot + 1) % maxLinks);
        std::erase_if(m_linkIds, [id](const auto& entry) { return entry.second == id; });
        m_links[id - 1] = std::move(url);
    }
    m_linkIds.emplace(std::move(key), id);
    return id;
}

QString TerminalScreen::hyperlink(uint16_t id) const {
    return id > 0 && id <= m_links.size() ? m_links[id - 1] : QString();
}

} // namespace orvanta::terminal::emulator
