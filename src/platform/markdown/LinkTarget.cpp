#include "platform/markdown/LinkTarget.h"

#include <QRegularExpression>
#include <QSet>

namespace orvanta::platform::markdown {

namespace {

constexpr qsizetype shownTargetLimit = 240;

// A host as DNS compares it: no final dot, ACE form, lower case.
QString comparableHost(QString host) {
    while (host.endsWith(u'.'))
        host.chop(1);
    const QByteArray ace = QUrl::toAce(host);
    return (ace.isEmpty() ? host : QString::fromLatin1(ace)).toLower();
}

// The host of an authority ("user@host:port", "[::1]:80") as written.
QString hostOfAuthority(QStringView authority) {
    const qsizetype at = authority.lastIndexOf(u'@');
    QStringView host = at >= 0 ? authority.sliced(at + 1) : authority;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        return (close > 0 ? host.sliced(1, close - 1) : host.sliced(1)).toString();
    }
    const qsizetype colon = host.lastIndexOf(u':');
    return (colon >= 0 ? host.first(colon) : host).toString();
}

// Where the first of `ends` stands in `text`, or its length.
qsizetype firstOf(QStringView text, QStringView ends) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (ends.contains(text[i]))
            return i;
    return text.size();
}

QStringList mailDomains(QStringView addresses) {
    QStringList domains;
    for (QStringView address : addresses.split(u',')) {
        const qsizetype at = address.lastIndexOf(u'@');
        if (at >= 0 && at + 1 < address.size())
            domains << comparableHost(address.sliced(at + 1).trimmed().toString());
    }
    return domains;
}

// The host a word of link text names when it is an address.
std::optional<QString> hostOfWord(const QString& word) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    // An e-mail address, whose domain ends in a label of letters ("react@18.2.0" is a package, not an address).
    static const QRegularExpression mail(
        QStringLiteral("^[^@\\s/:]+@((?:[\\p{L}\\p{N}-]+\\.)+\\p{L}[\\p{L}\\p{N}-]+)$"));
    // A host name with a path after it; alone, "name.tld" is as often a file or a product name.
    static const QRegularExpression bare(
        QStringLiteral("^((?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?\\.)+\\p{L}[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])"
                       "(?::\\d+)?/"));
    if (const QRegularExpressionMatch m = scheme.match(word); m.hasMatch()) {
        const QStringView rest = QStringView(word).sliced(m.capturedLength());
        return comparableHost(hostOfAuthority(rest.first(firstOf(rest, u"/?#\\"))));
    }
    if (word.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        const QStringView rest = QStringView(word).sliced(7);
        const QStringList domains = mailDomains(rest.first(firstOf(rest, u"?#")));
        return domains.isEmpty() ? QString() : domains.front();
    }
    if (word.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return comparableHost(word.first(firstOf(word, u":/?#")));
    if (const QRegularExpressionMatch m = mail.match(word); m.hasMatch())
        return comparableHost(m.captured(1));
    if (const QRegularExpressionMatch m = bare.match(word); m.hasMatch())
        return comparableHost(m.captured(1));
    return std::nullopt;
}

QString elidedMiddle(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    const qsizetype head = (limit - 1) / 2;
    return text.first(head) + QChar(0x2026) + text.last(limit - 1 - head);
}

} // namespace

QStringList shownHosts(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QString leading = QStringLiteral("(\"'<[{");
    static const QString trailing = QStringLiteral(")\"'>]}.,;:!?");
    QStringList hosts;
    QSet<QString> seen;
    for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) {
        qsizetype from = 0, to = word.size();
        while (from < to && leading.contains(word[from]))
            ++from;
        while (to > from && trailing.contains(word[to - 1]))
            --to;
        if (const std::optional<QString> host = hostOfWord(word.sliced(from, to - from)); host && !seen.contains(*host)) {
            seen.insert(*host);
            hosts << *host;
        }
    }
    return hosts;
}

QStringList targetHosts(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return url.host().isEmpty() ? QStringList() : QStringList{comparableHost(url.host())};
    if (scheme == u"mailto")
        return mailDomains(url.path());
    return {};
}

bool linkNeedsConfirmation(const QString& text, const QUrl& target) {
    const QStringList shown = shownHosts(text);
    if (shown.isEmpty())
        return false;
    return QSet<QString>(shown.begin(), shown.end()) != [&] {
        const QStringList hosts = targetHosts(target);
        return QSet<QString>(hosts.begin(), hosts.end());
    }();
}

QString linkTargetText(const QUrl& url) {
    const QString full = url.toString(QUrl::FullyEncoded);
    if (full.size() <= shownTargetLimit)
        return full;
    if (url.host().isEmpty())
        return elidedMiddle(full, shownTargetLimit);
    // Whatever the middle hides, the host stays in sight: what stands before it is cut to "…@".
    QUrl server = url;
    server.setUserInfo(QString());
    QString head = url.scheme() + QStringLiteral("://") + (url.userInfo().isEmpty() ? QString() : QStringLiteral("\u2026@")) +
                   server.authority(QUrl::FullyEncoded);
    head = elidedMiddle(head, shownTargetLimit / 2);
    const QString rest = url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    return head + elidedMiddle(rest, shownTargetLimit - head.size());
}

QString linkToolTipText(const QString& href) {
    constexpr qsizetype lineLength = 80;
    const QUrl url(href, QUrl::StrictMode);
    const QString text = url.isValid() ? linkTargetText(url) : elidedMiddle(href, shownTargetLimit);
    QStringList lines;
    for (qsizetype from = 0; from < text.size();) {
        qsizetype take = std::min(lineLength, text.size() - from);
        if (from + take < text.size() && text[from + take - 1].isHighSurrogate())
            --take;
        lines << text.sliced(from, take);
        from += take;
    }
    return lines.join(u'\n');
}

} // namespace orvanta::platform::markdown
