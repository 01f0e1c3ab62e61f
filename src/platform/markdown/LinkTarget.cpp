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

// A host name as a reader takes one: dotted labels ending in one of letters.
bool readsAsHost(QStringView text) {
    static const QRegularExpression host(
        QStringLiteral("^(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?\\.)+\\p{L}[\\p{L}\\p{N}-]*[\\p{L}\\p{N}]\\.?$"));
    return host.match(text).hasMatch();
}

// The user part of an authority ("bank.example@evil.example") when it reads as a host: a reader takes the
// address for that host, whatever the browser opens.
void addUserInfoHost(QStringView authority, QStringList& hosts) {
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at < 0)
        return;
    QStringView user = authority.first(at);
    user = user.sliced(user.lastIndexOf(u'@') + 1);
    user = user.first(firstOf(user, u":"));
    if (readsAsHost(user))
        hosts << comparableHost(user.toString());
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

// Characters that show nothing: format characters (zero-width spaces and joiners, direction marks, the soft
// hyphen) and the other code points a renderer draws as nothing (fillers, variation selectors).
bool isInvisible(char32_t c) {
    return QChar::category(c) == QChar::Other_Format || c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
           c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

// What a reader takes for the punctuation of an address: compatibility forms (full-width, small) fold to ASCII
// first; these are the other look-alikes of its dots, colons and slashes.
char16_t lookAlike(char16_t c) {
    switch (c) {
    case 0x3002: // ideographic full stop, which IDNA reads as a dot
    case 0x0701:
    case 0x0702:
    case 0xA4F8:
        return u'.';
    case 0x02D0:
    case 0x02F8:
    case 0x0589:
    case 0x05C3:
    case 0x0703:
    case 0x0704:
    case 0x16EC:
    case 0x205A:
    case 0x2236:
    case 0xA4FD:
    case 0xA789:
        return u':';
    case 0x1735:
    case 0x2041:
    case 0x2044:
    case 0x2215:
    case 0x2571:
    case 0x27CB:
    case 0x29F8:
    case 0x3033:
        return u'/';
    case 0x27CD:
    case 0x29F5:
    case 0x29F9:
    case 0x2216:
    case 0x2572:
        return u'\\';
    default:
        return c;
    }
}

// Where a word ends for a reader: any space, and the punctuation that wraps an address without being part of one
// (quotes, brackets, guillemets, angle brackets).
bool partsWords(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
        return true;
    default:
        return QChar::isSpace(c) || c == u'"' || c == u'\'' || c == u'`' || c == u'<' || c == u'>';
    }
}

// Punctuation that ends a sentence or a clause and so never ends an address.
bool endsClause(QChar c) {
    if (QStringView(u".,;:!?").contains(c))
        return true;
    return c.unicode() > 0x7F && c.category() == QChar::Punctuation_Other;
}

// The addresses in one word, found anywhere in it ("Login:www.bank.example/login"): a scheme and "://" (or the
// backslashes a browser reads as slashes), "mailto:", "www.", a host name followed by a port or a path
// ("example.com/docs"; alone, "name.tld" is as often a file or a product name), or an e-mail address whose domain
// ends in a label of letters ("react@18.2.0" is a package). An address with a scheme, "www." or a path runs to the
// word's end; the search goes on after it.
void addHostsOfWord(QStringView word, QStringList& hosts) {
    static const QRegularExpression address(
        QStringLiteral("(?<scheme>(?<![\\p{L}\\p{N}+.-])[A-Za-z][A-Za-z0-9+.-]*:[/\\\\]{2})"
                       "|(?<mailto>(?<![\\p{L}\\p{N}])mailto:)"
                       "|(?<www>(?<![\\p{L}\\p{N}.-])www\\.)"
                       "|(?<![\\p{L}\\p{N}._-])(?<bare>(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?\\.)+"
                       "\\p{L}[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])(?::\\d+)?[/\\\\]"
                       "|[^@\\s/:,;]+@(?<mail>(?:[\\p{L}\\p{N}-]+\\.)+\\p{L}[\\p{L}\\p{N}-]+)(?![\\p{L}\\p{N}.-])"),
        QRegularExpression::CaseInsensitiveOption);
    qsizetype from = 0;
    while (from < word.size()) {
        const QRegularExpressionMatch m = address.match(word, from);
        if (!m.hasMatch())
            return;
        const QStringView rest = word.sliced(m.capturedEnd());
        from = word.size();
        if (m.hasCaptured(u"scheme")) {
            const QStringView authority = rest.first(firstOf(rest, u"/?#\\"));
            addUserInfoHost(authority, hosts);
            hosts << comparableHost(hostOfAuthority(authority));
        } else if (m.hasCaptured(u"mailto")) {
            const QStringList domains = mailDomains(rest.first(firstOf(rest, u"?#")));
            hosts << (domains.isEmpty() ? QString() : domains.front());
        } else if (m.hasCaptured(u"www")) {
            const QStringView host = word.sliced(m.capturedStart(u"www"));
            hosts << comparableHost(host.first(firstOf(host, u":/?#")).toString());
        } else if (m.hasCaptured(u"bare")) {
            hosts << comparableHost(m.captured(u"bare"));
        } else {
            // Followed by a path or a port, it is an address whose user part can read as the host.
            if (const QStringView after = word.sliced(m.capturedEnd());
                after.startsWith(u'/') || after.startsWith(u'\\') || after.startsWith(u':'))
                addUserInfoHost(word.sliced(m.capturedStart(), m.capturedEnd() - m.capturedStart()), hosts);
            hosts << comparableHost(m.captured(u"mail"));
            from = m.capturedEnd();
        }
    }
}

QString elidedMiddle(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    const qsizetype head = (limit - 1) / 2;
    return text.first(head) + QChar(0x2026) + text.last(limit - 1 - head);
}

} // namespace

QStringList shownHosts(const QString& text) {
    // What a reader sees: the invisible characters go before anything is looked for, and look-alikes read as
    // the characters they look like.
    QString visible;
    visible.reserve(text.size());
    for (const char32_t c : QStringView(text).toUcs4())
        if (!isInvisible(c))
            visible += QStringView(QChar::fromUcs4(c));
    visible = visible.normalized(QString::NormalizationForm_KC);
    for (QChar& c : visible)
        c = QChar(lookAlike(c.unicode()));
    QStringList found;
    const QList<uint> characters = visible.toUcs4();
    qsizetype wordStart = 0; // in UTF-16 units of `visible`
    qsizetype at = 0;
    const auto endWord = [&](qsizetype end) {
        QStringView word = QStringView(visible).sliced(wordStart, end - wordStart);
        while (!word.isEmpty() && endsClause(word.back()))
            word.chop(1);
        if (!word.isEmpty())
            addHostsOfWord(word, found);
    };
    for (const uint c : characters) {
        const qsizetype width = QChar::requiresSurrogates(c) ? 2 : 1;
        if (partsWords(c)) {
            endWord(at);
            wordStart = at + width;
        }
        at += width;
    }
    endWord(at);
    QStringList hosts;
    QSet<QString> seen;
    for (const QString& host : found) {
        if (!seen.contains(host)) {
            seen.insert(host);
            hosts << host;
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
