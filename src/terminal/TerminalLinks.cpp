/*
 * Finds the address under a clicked terminal cell and decides what opening it may do.
 * plainTextLinkAt turns the cell into a text index, picks the regex match covering it and has
 * normalizedURL clean it up; openTerminalLink checks scheme, host and path before it calls a
 * LinkOpener. The two halves share nothing but a QUrl, so the checks do not depend on where a link
 * came from.
 */
#include "terminal/TerminalLinks.h"

#include "platform/FileManager.h"
#include "terminal/CellTextMap.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QSysInfo>
#include <QRegularExpression>

namespace orvanta::terminal {

const QRegularExpression& plainUrlRegex() {
    static const QRegularExpression regex(QStringLiteral("(https?|file|ssh)://[^\\s<>]+|www\\.[^\\s<>]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    return regex;
}

namespace {

bool isTrimmedPunctuation(QChar c) {
    static const QString set = QStringLiteral(".,);:]>\"'");
    return set.contains(c);
}

// Characters a URL may hold as they are: those allowed in its fragment, host, path or query.
const QByteArray& urlAllowedCharacters() {
    static const QByteArray allowed = QByteArrayLiteral("!$&'()*+,-./:;=?@[]_~");
    return allowed;
}

// A file address with an empty host counts as local, and so does one naming this machine, in upper
// or lower case.
bool isLocalHost(const QString& host) {
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

class PlatformLinkOpener final : public LinkOpener {
  public:
    void openUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }
    void openFolder(const QString& path) override { platform::openFolder(path); }
    void revealFile(const QString& path) override { platform::revealFile(path); }
};

} // namespace

std::optional<QUrl> normalizedURL(const QString& text) {
    QString s = text.trimmed();
    qsizetype start = 0;
    qsizetype end = s.size();
    // Each loop stops where the two ends meet, so a text of punctuation alone becomes empty and
    // gives no link; "host/x)." becomes "host/x".
    while (start < end && isTrimmedPunctuation(s.at(start)))
        ++start;
    while (end > start && isTrimmedPunctuation(s.at(end - 1)))
        --end;
    s = s.mid(start, end - start);
    if (s.isEmpty())
        return std::nullopt;
    if (!s.contains(QLatin1String("://")))
        s.prepend(QLatin1String("https://"));
    QUrl url(s, QUrl::StrictMode);
    if (url.isValid())
        return url;
    // Reached only when the strict parse refused the text. Delimiters in the allowed set stay as
    // they are, and the encoded text is pure ASCII, so reading it as Latin-1 loses nothing.
    const QByteArray encoded = QUrl::toPercentEncoding(s, urlAllowedCharacters());
    url = QUrl(QString::fromLatin1(encoded), QUrl::StrictMode);
    if (url.isValid())
        return url;
    return std::nullopt;
}

std::optional<QUrl> plainTextLinkAt(const emulator::TerminalScreen& screen, int bufferRow, int column) {
    if (!screen.line(bufferRow))
        return std::nullopt;
    const CellTextMap map(screen, bufferRow);
    const QString& text = map.text();
    if (text.isEmpty())
        return std::nullopt;
    // The clicked cell's place in the text: wide and combined characters before it take more than one unit.
    const qsizetype index = std::min<qsizetype>(map.indexOfCell(column), text.size() - 1);
    QRegularExpressionMatchIterator it = plainUrlRegex().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The end is exclusive: a match over units 4 to 9 has capturedEnd 10, and index 10 misses
        // it. The test uses the untrimmed match, so a click on its trailing full stop still finds
        // the link.
        if (match.capturedStart() <= index && index < match.capturedEnd())
            return normalizedURL(match.captured());
    }
    return std::nullopt;
}

LinkOpener::~LinkOpener() = default;

std::shared_ptr<LinkOpener> LinkOpener::platform() {
    static const auto opener = std::make_shared<PlatformLinkOpener>();
    return opener;
}

bool openTerminalLink(const QUrl& url, LinkOpener& opener) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ssh")) {
        if (url.host().isEmpty())
            return false;
        opener.openUrl(url);
        return true;
    }
    if (scheme != QLatin1String("file") || !isLocalHost(url.host()))
        return false;
    // path() decodes percent escapes, so "/tmp/a%20b" is looked up as "/tmp/a b".
    const QFileInfo info(url.path());
    if (!info.isAbsolute() || !info.exists())
        return false;
    // isDir follows symbolic links, so a link to a folder opens as a folder.
    if (info.isDir())
        opener.openFolder(info.absoluteFilePath());
    else
        opener.revealFile(info.absoluteFilePath());
    return true;
}

} // namespace orvanta::terminal
