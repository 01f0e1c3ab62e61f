#include "platform/markdown/LinkTarget.h"

#include "platform/markdown/SpoofCheck.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace orvanta::platform::markdown {

namespace {

constexpr qsizetype shownTargetLimit = 240;
// How far the word a link stands in is read on each side of it.
constexpr qsizetype wordContext = 256;
constexpr qsizetype longestHost = 253;
constexpr qsizetype longestRead = 4096;

using Text = std::u32string;
using TextView = std::u32string_view;

// Punctuation every reader knows: ASCII's, and the quotes, dashes, ellipsis, section sign and inverted marks of
// running text.
bool isOrdinaryPunctuation(char32_t c) {
    if (c >= 0x21 && c <= 0x7E)
        return !QChar::isLetterOrNumber(c);
    switch (c) {
    case 0x00A1:
    case 0x00A7:
    case 0x00AB:
    case 0x00BB:
    case 0x00BF:
    case 0x2013:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2026:
        return true;
    default:
        return false;
    }
}

bool isRightToLeft(char32_t c) {
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

// The text holds only what a reader sees as it is, and nothing that draws in another order than it is written.
bool plainlyHarmless(QStringView text) {
    bool rightToLeft = false, punctuation = false, attached = false;
    for (const char32_t c : text.toUcs4()) {
        if (isDefaultIgnorable(c))
            return false;
        rightToLeft = rightToLeft || isRightToLeft(c);
        bool base = true;
        if (QChar::isLetter(c)) {
            attached = true;
            continue;
        }
        switch (QChar::category(c)) {
        case QChar::Number_DecimalDigit:
            break;
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
            // On a letter or a digit, as its script writes it; alone, it is drawn over whatever stands before.
            if (!attached)
                return false;
            break;
        case QChar::Separator_Space:
            if (c != u' ' && c != 0x00A0)
                return false;
            base = false;
            break;
        default:
            if (!isOrdinaryPunctuation(c))
                return false;
            punctuation = true;
            base = false;
            break;
        }
        attached = base;
    }
    return !(rightToLeft && punctuation);
}

bool isNameCharacter(char32_t c) {
    return QChar::isLetterOrNumber(c) ? QChar::category(c) != QChar::Number_Other &&
                                            QChar::category(c) != QChar::Number_Letter
                                      : QChar::isMark(c);
}

bool isAsciiLetter(char32_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The confusable skeleton of `c` when that is ASCII punctuation ("∕" as "/", "ノ" as "/").
std::optional<Text> punctuationSkeleton(char32_t c) {
    const QString skeleton = skeletonOf(QStringView(QChar::fromUcs4(c)));
    if (skeleton.isEmpty() || !std::all_of(skeleton.begin(), skeleton.end(), [](QChar s) {
            return s.unicode() > 0x20 && s.unicode() < 0x7F && !s.isLetterOrNumber();
        }))
        return std::nullopt;
    return skeleton.toStdU32String();
}

// Where a reader sees a word break: a plain space, a tab, a line break.
bool breaksWords(char32_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// What a reader sees as no break between the characters around it: what draws as nothing, and any space other than
// the plain one, however wide ("bank" U+200A ".example" reads "bank.example").
bool joinsWords(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return isDefaultIgnorable(c) || category == QChar::Other_Format || category == QChar::Other_NotAssigned ||
           (category == QChar::Separator_Space && c != u' ');
}

bool isJapaneseOrChinese(char32_t c) {
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return false;
    }
}

// ICU's word rules (UAX #29, with its dictionaries for text written without spaces), set up once; each use works on
// a clone of them.
const UBreakIterator* wordRules() {
    static const std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> rules = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* words = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
        if (U_FAILURE(status))
            qFatal("ICU word rules: %s", u_errorName(status));
        return std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)>(words, ubrk_close);
    }();
    return rules.get();
}

// Where a word of Japanese or Chinese letters meets one of other letters or digits ("Node.js" | "の"), by ICU's word
// rules, in the text as a reader sees it: what joinsWords is not there, so it parts nothing, and a letter that
// looks like an address's punctuation reads as that ("https:ノノbank"). Positions in `text`, in order, each
// before the first character of the word that follows.
std::vector<qsizetype> scriptWordEnds(QStringView text) {
    std::vector<qsizetype> ends;
    // No Japanese or Chinese letter stands below U+2E80.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x2E80; }))
        return ends;
    QString seen;
    std::vector<qsizetype> at; // where each unit of `seen` stands in `text`
    seen.reserve(text.size());
    at.reserve(size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const char32_t c = n == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (!joinsWords(c)) {
            seen += text.sliced(i, n);
            for (qsizetype k = 0; k < n; ++k)
                at.push_back(i + k);
        }
        i += n;
    }
    at.push_back(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> words(ubrk_clone(wordRules(), &status),
                                                                           ubrk_close);
    if (U_FAILURE(status))
        return ends;
    ubrk_setText(words.get(), reinterpret_cast<const UChar*>(seen.utf16()), int32_t(seen.size()), &status);
    if (U_FAILURE(status))
        return ends;
    const auto codePointAt = [&](qsizetype i) {
        return seen[i].isHighSurrogate() && i + 1 < seen.size() ? QChar::surrogateToUcs4(seen[i], seen[i + 1])
                                                                : char32_t(seen[i].unicode());
    };
    for (int32_t boundary = ubrk_first(words.get()); boundary != UBRK_DONE; boundary = ubrk_next(words.get())) {
        if (boundary <= 0 || boundary >= seen.size())
            continue;
        // The letter before, past the marks on it.
        qsizetype b = boundary - 1;
        while (b > 0 && (QChar::isMark(codePointAt(b)) || seen[b].isLowSurrogate()))
            --b;
        const char32_t before = codePointAt(b), after = codePointAt(boundary);
        const auto letter = [](char32_t c) { return QChar::isLetterOrNumber(c) && !punctuationSkeleton(c); };
        if (isJapaneseOrChinese(before) != isJapaneseOrChinese(after) && letter(before) && letter(after))
            ends.push_back(at[size_t(boundary)]);
    }
    return ends;
}

// What `c` reads as in an address: its confusable skeleton when that is ASCII punctuation ("∕" as "/", "܁" as
// "."), else itself. A letter or digit reads so only among ASCII letters, where it stands for the punctuation
// of an address ("https:ノノbank"); in a word of its own script it is a letter ("ノート"). IDNA takes the
// ideographic full stop for a dot.
Text readAsPunctuation(char32_t c, bool amongAsciiLetters) {
    if (c < 0x80)
        return Text(1, c);
    if (c == 0x3002)
        return U".";
    if (isNameCharacter(c) && !amongAsciiLetters)
        return Text(1, c);
    const std::optional<Text> punctuation = punctuationSkeleton(c);
    return punctuation ? *punctuation : Text(1, c);
}

// The text as a reader reads it: what joinsWords left out, word breaks, direction controls and other controls
// parting words, compatibility forms folded, and look-alikes of an address's punctuation read as that.
// `mixedScripts`: a word mixes scripts beyond the highly restrictive level, or holds a letter not allowed in names.
Text readerText(QStringView text, bool& mixedScripts) {
    // Printable ASCII reads as it is written.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x7F; })) {
        Text plain;
        plain.reserve(size_t(text.size()));
        for (const QChar c : text)
            plain += c.unicode() < 0x20 ? U' ' : char32_t(c.unicode());
        return plain;
    }
    // Each stretch between breaks folded on its own: a compatibility form that folds to a space ("¨" to " ̈")
    // draws as no break, so that space is left out.
    std::u32string folded;
    folded.reserve(size_t(text.size()));
    QString stretch;
    const auto fold = [&] {
        for (const char32_t c : stretch.normalized(QString::NormalizationForm_KC).toStdU32String())
            if (c != U' ')
                folded += c;
        stretch.clear();
    };
    for (const char32_t c : text.toUcs4()) {
        if (breaksWords(c) || isBidiControl(c) || QChar::category(c) == QChar::Other_Control) {
            fold();
            folded += U' ';
        } else if (!joinsWords(c)) {
            stretch += QStringView(QChar::fromUcs4(c));
        }
    }
    fold();
    Text read;
    read.reserve(folded.size());
    for (size_t from = 0; from < folded.size();) {
        size_t to = from;
        while (to < folded.size() && folded[to] != U' ')
            ++to;
        const TextView word = TextView(folded).substr(from, to - from);
        QString name;
        bool asciiLetters = false;
        for (const char32_t c : word) {
            asciiLetters = asciiLetters || isAsciiLetter(c);
            if (isNameCharacter(c))
                name += QStringView(QChar::fromUcs4(c));
        }
        mixedScripts = mixedScripts || !staysHighlyRestrictive(name);
        for (const char32_t c : word)
            read += readAsPunctuation(c, asciiLetters);
        for (; to < folded.size() && folded[to] == U' '; ++to)
            read += U' ';
        from = to;
    }
    return read;
}

QString toQString(TextView text) {
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

// Where a word ends for a reader in the text readerText gives: a space, and the punctuation that wraps an address
// without being part of one (quotes, brackets, guillemets, angle brackets).
bool partsWords(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
        return true;
    default:
        return c == U' ' || c == u'"' || c == u'\'' || c == u'`' || c == u'<' || c == u'>';
    }
}

// Punctuation that ends a sentence or a clause and so never ends an address.
bool endsClause(char32_t c) {
    if (c < 0x80)
        return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?';
    return QChar::category(c) == QChar::Punctuation_Other;
}

// What a host name is made of as a reader sees one: letters, marks, digits, hyphens and dots.
bool isHostCharacter(char32_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
               c == u'-';
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

bool isSlash(char32_t c) {
    return c == u'/' || c == u'\\';
}

bool isAsciiDigit(char32_t c) {
    return c >= u'0' && c <= u'9';
}

TextView trimmedHost(TextView run) {
    while (!run.empty() && (run.front() == u'.' || run.front() == u'-'))
        run.remove_prefix(1);
    while (!run.empty() && (run.back() == u'.' || run.back() == u'-'))
        run.remove_suffix(1);
    return run;
}

std::vector<TextView> labelsOf(TextView host) {
    std::vector<TextView> labels;
    for (size_t from = 0;;) {
        const size_t dot = host.find(u'.', from);
        labels.push_back(host.substr(from, dot == TextView::npos ? TextView::npos : dot - from));
        if (dot == TextView::npos)
            return labels;
        from = dot + 1;
    }
}

// A dotted host name as a reader takes one: two labels or more, the last of two characters or more starting with
// a letter ("Node.js", "bank.example", not "3.12" or "e.g"); or four numbers, an IPv4 address.
bool readsAsDottedHost(TextView run) {
    const std::vector<TextView> labels = labelsOf(run);
    if (labels.size() < 2)
        return false;
    for (const TextView label : labels)
        if (label.empty())
            return false;
    const TextView last = labels.back();
    if (last.size() >= 2 && QChar::isLetter(last.front()))
        return true;
    if (labels.size() != 4)
        return false;
    for (const TextView label : labels) {
        if (label.size() > 3)
            return false;
        for (const char32_t c : label)
            if (!isAsciiDigit(c))
                return false;
    }
    return true;
}

bool holdsLetter(TextView run) {
    for (const char32_t c : run)
        if (QChar::isLetter(c))
            return true;
    return false;
}

// A host as DNS compares it: no final dot, ACE form, lower case. A name with no ACE form compares as written,
// equal to no target.
QString comparableHost(const QString& written) {
    QString host = written;
    while (host.endsWith(u'.'))
        host.chop(1);
    const QByteArray ace = QUrl::toAce(host);
    return (ace.isEmpty() ? host : QString::fromLatin1(ace)).toLower();
}

// The host as the question may name it: ASCII letters, digits, dots and hyphens only; else not named.
QString nameOfHost(const QString& comparable) {
    if (comparable.isEmpty() || comparable.size() > longestHost)
        return {};
    for (const QChar c : comparable)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || c == u'.' || c == u'-') || c.unicode() > 0x7F)
            return {};
    return comparable;
}

// An e-mail address as a reader compares it: the local part as written and the domain as DNS does, lower case.
QString comparableMail(const QString& local, const QString& domain) {
    return local.toLower() + u'@' + comparableHost(domain);
}

// What a text shows of addresses.
struct Reading {
    // Past this many hosts a text shows more than any link opens, and asks.
    static constexpr qsizetype mostHosts = 8;

    QSet<QString> hosts;   // comparable
    QSet<QString> mails;   // comparable
    bool hostless = false; // an address that names no host: a scheme alone, a path
    // A word mixes scripts beyond the highly restrictive level, or holds a letter not allowed in names.
    bool mixedScripts = false;
    // A host written in Unicode that a browser would show in ACE form only.
    bool disguisedHost = false;
    QStringList named;     // the first few, in order
    QSet<QString> written; // the hosts as written, each read once
    qsizetype found = 0;   // hosts met, repeats included

    bool full() const { return hosts.size() > mostHosts; }

    void addHost(TextView host) {
        ++found;
        const QString text = toQString(host);
        if (full() || written.contains(text))
            return;
        written.insert(text);
        if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }) &&
            !showsAsUnicodeHost(text))
            disguisedHost = true;
        const QString comparable = comparableHost(text);
        if (hosts.contains(comparable))
            return;
        hosts.insert(comparable);
        const QString name = nameOfHost(comparable);
        if (!name.isEmpty() && named.size() < linkShownHostsKept)
            named << name;
    }
};

// The local part of an e-mail address whose "@" stands at `at`.
TextView localPartBefore(TextView word, size_t at) {
    size_t from = at;
    while (from > 0 && word[from - 1] != u'@' && !isSlash(word[from - 1]) && word[from - 1] != u':' &&
           word[from - 1] != u',' && word[from - 1] != u';' && word[from - 1] != u'=' && word[from - 1] != u'?')
        --from;
    return word.substr(from, at - from);
}

// An authority after "//" (`from`): a user part that reads as a host counts as shown too ("bank.example@evil…");
// the host is what stands after the last "@", whatever its shape. Returns where the authority ends.
size_t readAuthority(TextView word, size_t from, Reading& reading) {
    size_t end = from;
    while (end < word.size() && !isSlash(word[end]) && word[end] != u'?' && word[end] != u'#')
        ++end;
    const TextView authority = word.substr(from, end - from);
    const size_t at = authority.rfind(u'@');
    if (at != TextView::npos) {
        const TextView user = authority.substr(0, at);
        for (size_t i = 0; i < user.size();) {
            size_t j = i;
            while (j < user.size() && isHostCharacter(user[j]))
                ++j;
            if (j > i && readsAsDottedHost(trimmedHost(user.substr(i, j - i))))
                reading.addHost(trimmedHost(user.substr(i, j - i)));
            i = std::max(j, i + 1);
        }
    }
    TextView host = at == TextView::npos ? authority : authority.substr(at + 1);
    if (!host.empty() && host.front() == u'[') {
        const size_t close = host.find(u']');
        host = host.substr(1, close == TextView::npos ? TextView::npos : close - 1);
    } else {
        size_t j = 0;
        while (j < host.size() && isHostCharacter(host[j]))
            ++j;
        host = trimmedHost(host.substr(0, j));
    }
    if (host.empty())
        reading.hostless = true;
    else
        reading.addHost(host);
    return end;
}

// A scheme at the word's start ("https:", "mailto:"; not "std::" nor "localhost:8080"): where it ends.
std::optional<size_t> schemeEnd(TextView word) {
    if (word.empty() || !isAsciiLetter(word.front()))
        return std::nullopt;
    size_t i = 1;
    while (i < word.size() && (isAsciiLetter(word[i]) || isAsciiDigit(word[i]) || word[i] == u'+' || word[i] == u'-'))
        ++i;
    if (i + 1 >= word.size() || word[i] != u':')
        return std::nullopt;
    const char32_t next = word[i + 1];
    if (isAsciiLetter(next) || isSlash(next) || next == u'+')
        return i + 1;
    return std::nullopt;
}

// A path at the word's start: "/etc", "~/notes", "./run", "../up", "\share", "C:\Users", "C:/Users".
bool startsAsPath(TextView word) {
    if (word.empty())
        return false;
    if (isSlash(word[0]))
        return true;
    if (word.size() >= 2 && word[0] == u'~' && isSlash(word[1]))
        return true;
    if (word.size() >= 2 && word[0] == u'.' && isSlash(word[1]))
        return true;
    if (word.size() >= 3 && word[0] == u'.' && word[1] == u'.' && isSlash(word[2]))
        return true;
    return word.size() >= 3 && isAsciiLetter(word[0]) && word[1] == u':' && isSlash(word[2]);
}

// An IPv6 address as written between brackets ("::1", "fe80::1", "2001:db8::8a2e:370:7334").
bool readsAsIPv6(TextView word) {
    int colons = 0;
    bool digit = false;
    for (const char32_t c : word) {
        if (c == u':')
            ++colons;
        else if (isAsciiDigit(c))
            digit = true;
        else if (!((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'.'))
            return false;
    }
    return digit && (colons == 7 || word.find(U"::") != TextView::npos);
}

// The addresses in one word, found anywhere in it ("Login:www.bank.example/login"): a scheme, "//" and the
// authority after it, a dotted host, a name with a port ("localhost:8080"), an e-mail address, a path. Past a
// path's start, a query or a fragment, dotted names are the path's ("owner/repo.git"), but an e-mail address or
// another "//" still counts.
void readWord(TextView word, Reading& reading) {
    if (readsAsIPv6(word)) {
        reading.addHost(word);
        return;
    }
    const qsizetype foundBefore = reading.found;
    bool address = false, inPath = false;
    size_t i = 0;
    if (const std::optional<size_t> scheme = schemeEnd(word)) {
        address = true;
        i = *scheme;
    } else if (startsAsPath(word)) {
        address = true;
        inPath = true;
    }
    while (i < word.size()) {
        const char32_t c = word[i];
        if (isSlash(c) && i + 1 < word.size() && isSlash(word[i + 1])) {
            address = true;
            i = readAuthority(word, i + 2, reading);
            inPath = i < word.size();
            continue;
        }
        if (isSlash(c) || c == u'?' || c == u'#') {
            inPath = true;
            ++i;
            continue;
        }
        if (!isHostCharacter(c)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < word.size() && isHostCharacter(word[j]))
            ++j;
        const TextView run = trimmedHost(word.substr(i, j - i));
        const bool afterAt = i > 0 && word[i - 1] == u'@';
        size_t port = j;
        if (j + 1 < word.size() && word[j] == u':' && isAsciiDigit(word[j + 1])) {
            port = j + 1;
            while (port < word.size() && isAsciiDigit(word[port]))
                ++port;
        }
        const bool withPort = port > j && (port == word.size() || isSlash(word[port]));
        if (afterAt && readsAsDottedHost(run)) {
            reading.addHost(run);
            reading.mails.insert(comparableMail(toQString(localPartBefore(word, i - 1)), toQString(run)));
            address = true;
        } else if (!inPath && !run.empty() &&
                   (readsAsDottedHost(run) || (withPort && holdsLetter(run) && run.find(u'.') == TextView::npos))) {
            reading.addHost(run);
            address = true;
            j = withPort ? port : j;
        }
        i = j;
    }
    if (address && reading.found == foundBefore)
        reading.hostless = true;
}

Reading readText(QStringView text) {
    Reading reading;
    // Where Japanese or Chinese meets other letters, the words part as a plain space parts them.
    QString parted;
    if (const std::vector<qsizetype> ends = scriptWordEnds(text); !ends.empty()) {
        qsizetype from = 0;
        for (const qsizetype end : ends) {
            parted += text.sliced(from, end - from);
            parted += u' ';
            from = end;
        }
        parted += text.sliced(from);
        text = parted;
    }
    const Text visible = readerText(text, reading.mixedScripts);
    size_t start = 0;
    const auto endWord = [&](size_t end) {
        TextView word = TextView(visible).substr(start, end - start);
        while (!word.empty() && endsClause(word.back()))
            word.remove_suffix(1);
        if (!word.empty())
            readWord(word, reading);
    };
    for (size_t i = 0; i < visible.size() && !reading.full(); ++i) {
        if (partsWords(visible[i])) {
            endWord(i);
            start = i + 1;
        }
    }
    if (!reading.full())
        endWord(visible.size());
    return reading;
}

// A list of addresses: mail programs part it at commas and semicolons alike, and a line break starts a header.
QStringList addressesOf(const QString& list) {
    static const QRegularExpression separators(QStringLiteral("[,;\r\n]"));
    QStringList addresses;
    for (const QString& address : list.split(separators)) {
        const QString trimmed = address.trimmed();
        if (!trimmed.isEmpty())
            addresses << trimmed;
    }
    return addresses;
}

bool isRecipientHeader(const QString& key) {
    return key.compare(u"to", Qt::CaseInsensitive) == 0 || key.compare(u"cc", Qt::CaseInsensitive) == 0 ||
           key.compare(u"bcc", Qt::CaseInsensitive) == 0;
}

// Every recipient of a mailto URL: its path's addresses and those of its "to", "cc" and "bcc" headers.
QStringList mailRecipients(const QUrl& url) {
    if (url.scheme().compare(u"mailto", Qt::CaseInsensitive) != 0)
        return {};
    QStringList recipients = addressesOf(url.path(QUrl::FullyDecoded));
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        if (isRecipientHeader(key))
            recipients << addressesOf(value);
    return recipients;
}

QString comparableRecipient(const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    return at < 0 ? address.toLower() : comparableMail(address.first(at), address.sliced(at + 1));
}

QString elidedMiddle(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    const qsizetype head = (limit - 1) / 2;
    return text.first(head) + QChar(0x2026) + text.last(limit - 1 - head);
}

// Whether the mailto link opens a message to more, or with more, than its text shows.
bool writesMoreThanShown(const QUrl& target, const Reading& shown, QStringView text) {
    // A line break or any other control in an address or a header starts a header of its own; the body alone
    // may hold lines.
    const auto holdsControl = [](const QString& part) {
        return std::any_of(part.begin(), part.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    };
    if (holdsControl(target.path(QUrl::FullyDecoded)))
        return true;
    for (const auto& [key, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded))
        if (holdsControl(key) || (key.compare(u"body", Qt::CaseInsensitive) != 0 && holdsControl(value)))
            return true;
    QStringList recipients;
    for (const QString& address : mailRecipients(target))
        recipients << comparableRecipient(address);
    const QStringList domains = targetHosts(target);
    for (const QString& host : shown.hosts)
        if (!domains.contains(host))
            return true;
    for (const QString& mail : shown.mails)
        if (!recipients.contains(mail))
            return true;
    // A text that shows no address writes to the one recipient a plain mail link has; one that shows addresses
    // writes to those only.
    if (shown.mails.isEmpty() ? recipients.size() != 1
                              : std::any_of(recipients.begin(), recipients.end(),
                                            [&](const QString& r) { return !shown.mails.contains(r); }))
        return true;
    bool headers = false;
    for (const auto& [key, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded))
        headers = headers || !isRecipientHeader(key);
    if (!headers)
        return false;
    // Headers the text writes out as the target does.
    bool unused = false;
    const Text visible = readerText(text, unused);
    const Text query = readerText(QString(u'?' + target.query(QUrl::FullyDecoded)), unused);
    return visible.find(query) == Text::npos;
}

} // namespace

LinkParagraph::LinkParagraph(QString text) : m_text(std::move(text)) {
    for (const char32_t c : QStringView(m_text).toUcs4()) {
        if (isBidiControl(c)) {
            m_reordered = true;
            break;
        }
    }
}

LinkReading LinkParagraph::read(qsizetype from, qsizetype to, const QUrl& target) const {
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    const QStringView paragraph(m_text);
    const QStringView text = paragraph.sliced(from, to - from);
    // The word it stands in: what touches it on either side up to a word break, or to where Japanese or Chinese
    // meets other letters.
    qsizetype wordStart = from, wordEnd = to;
    while (wordStart > 0 && from - wordStart < wordContext && !breaksWords(paragraph[wordStart - 1].unicode()))
        --wordStart;
    while (wordEnd < paragraph.size() && wordEnd - to < wordContext && !breaksWords(paragraph[wordEnd].unicode()))
        ++wordEnd;
    const qsizetype around = wordStart;
    for (const qsizetype end : scriptWordEnds(paragraph.sliced(around, wordEnd - around))) {
        if (around + end <= from) {
            wordStart = around + end;
        } else if (around + end >= to) {
            wordEnd = around + end;
            break;
        }
    }
    // A text longer than any a reader takes in at a glance asks, named by what it starts with.
    const QStringView word = paragraph.sliced(wordStart, std::min(wordEnd - wordStart, longestRead));
    const Reading shown = readText(word);

    LinkReading reading;
    reading.shownHosts = shown.named;
    reading.asks = m_reordered || text.size() > longestRead || shown.full() || !plainlyHarmless(text) ||
                   shown.hostless || shown.mixedScripts || shown.disguisedHost;
    if (reading.asks)
        return reading;
    const QString scheme = target.scheme().toLower();
    if (scheme == u"mailto") {
        reading.asks = writesMoreThanShown(target, shown, word);
        return reading;
    }
    const QStringList hosts = targetHosts(target);
    reading.asks =
        std::any_of(shown.hosts.begin(), shown.hosts.end(), [&](const QString& host) { return !hosts.contains(host); });
    return reading;
}

QStringList targetHosts(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return url.host().isEmpty() ? QStringList() : QStringList{comparableHost(url.host())};
    QStringList domains;
    for (const QString& address : mailRecipients(url)) {
        const qsizetype at = address.lastIndexOf(u'@');
        const QString domain = at < 0 ? QString() : comparableHost(address.sliced(at + 1));
        if (!domain.isEmpty() && !domains.contains(domain))
            domains << domain;
    }
    return domains;
}

QString linkTargetText(const QUrl& url) {
    const QString full = url.toString(QUrl::FullyEncoded);
    if (full.size() <= shownTargetLimit)
        return full;
    if (url.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0) {
        // Whatever else is cut, every recipient stays.
        QStringList recipients;
        for (const QString& address : mailRecipients(url))
            recipients << QString::fromLatin1(QUrl::toPercentEncoding(address, "@+"));
        return QStringLiteral("mailto:") + recipients.join(u',') +
               (url.hasQuery() ? QStringLiteral("?\u2026") : QString());
    }
    if (url.host().isEmpty())
        return elidedMiddle(full, shownTargetLimit);
    // Whatever the middle hides, the host stays in sight: what stands before it is cut to "…@".
    QUrl server = url;
    server.setUserInfo(QString());
    QString head = url.scheme() + QStringLiteral("://") +
                   (url.userInfo().isEmpty() ? QString() : QStringLiteral("\u2026@")) +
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
