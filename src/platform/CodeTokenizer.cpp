/*
 * Cuts source text into tokens, plain text and whitespace in one forward pass, without parsing:
 * each decision rests on the current character and its near surroundings. tokenizeCFamilyCode
 * builds a Tokenizer for one call; its run loop picks a rule by the character at m_pos, and that
 * rule moves m_pos past the piece. Words and punctuation without a kind gather in m_plain, which
 * is flushed before any other piece goes to the sink, so the pieces arrive in source order. One
 * keyword set serves all the languages, so a word reserved in one is a keyword in the others too.
 */
#include "platform/CodeTokenizer.h"

#include <QSet>

namespace orvanta::platform {

namespace {

using Kind = CodeTokenType::Kind;

// The views point at string literals, which live as long as the program, so the set holds them
// without copies. It is built on the first call and shared by later ones.
const QSet<QStringView>& keywords() {
    static const QSet<QStringView> set = [] {
        static const char16_t* const words[] = {
            // C and C++
            u"alignas", u"alignof", u"auto", u"bool", u"break", u"case", u"catch", u"char", u"class", u"const",
            u"consteval", u"constexpr", u"const_cast", u"continue", u"co_await", u"co_return", u"co_yield",
            u"decltype", u"default", u"delete", u"do", u"double", u"dynamic_cast", u"else", u"enum", u"explicit",
            u"export", u"extern", u"false", u"final", u"float", u"for", u"friend", u"goto", u"if", u"inline", u"int",
            u"long", u"mutable", u"namespace", u"new", u"noexcept", u"nullptr", u"operator", u"override", u"private",
            u"protected", u"public", u"register", u"reinterpret_cast", u"return", u"short", u"signed", u"sizeof",
            u"static", u"static_assert", u"static_cast", u"struct", u"switch", u"template", u"this", u"throw",
            u"true", u"try", u"typedef", u"typeid", u"typename", u"union", u"unsigned", u"using", u"virtual",
            u"void", u"volatile", u"while",
            // Java, JavaScript, TypeScript
            u"abstract", u"async", u"await", u"extends", u"finally", u"function", u"implements", u"import",
            u"instanceof", u"interface", u"let", u"null", u"package", u"super", u"synchronized", u"throws",
            u"typeof", u"undefined", u"var", u"yield", u"of", u"in",
            // Swift, Rust, Go, Kotlin
            u"as", u"associatedtype", u"defer", u"deinit", u"extension", u"fallthrough", u"fileprivate", u"fn",
            u"func", u"go", u"guard", u"impl", u"init", u"is", u"internal", u"lazy", u"loop", u"match", u"mod",
            u"mut", u"nil", u"open", u"protocol", u"pub", u"repeat", u"rethrows", u"Self", u"self", u"some",
            u"subscript", u"trait", u"type", u"val", u"weak", u"where", u"when", u"chan", u"select", u"range",
        };
        QSet<QStringView> s;
        for (const char16_t* w : words)
            s.insert(QStringView(w));
        return s;
    }();
    return set;
}

bool isIdentifierStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'$';
}
// Non-spacing marks count so that a letter followed by a combining accent stays in one word.
bool isIdentifierPart(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.category() == QChar::Mark_NonSpacing;
}
bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

class Tokenizer {
  public:
    Tokenizer(QStringView code, CodeTokenSink& sink) : m_code(code), m_sink(sink) {}

    void run() {
        const qsizetype n = m_code.size();
        while (m_pos < n) {
            const QChar c = m_code[m_pos];
            if (c.isSpace()) {
                const qsizetype start = m_pos;
                while (m_pos < n && m_code[m_pos].isSpace())
                    ++m_pos;
                flushPlain();
                m_sink.addWhitespace(m_code.sliced(start, m_pos - start).toString());
                continue;
            }
            if (c == u'/' && peek(1) == u'/') {
                const qsizetype start = m_pos;
                while (m_pos < n && !isLineBreak(m_code[m_pos]))
                    ++m_pos;
                token(start, Kind::comment);
                continue;
            }
            if (c == u'/' && peek(1) == u'*') {
                const qsizetype start = m_pos;
                const qsizetype end = m_code.indexOf(u"*/", m_pos + 2);
                m_pos = end < 0 ? n : end + 2;
                token(start, Kind::comment);
                continue;
            }
            // An apostrophe opens a string only if another closes it on the same line. In "&'a
            // str" none does, so the mark stays plain text and does not swallow the rest of the
            // line.
            if (c == u'"' || c == u'`' || (c == u'\'' && closesOnLine(u'\''))) {
                stringLiteral(c);
                continue;
            }
            // ".5" starts a number, but in "x.5" the dot follows a word, so it goes to plain text
            // and 5 becomes a number by itself.
            if (c.isDigit() || (c == u'.' && peek(1).isDigit() && !previousIsIdentifierEnd())) {
                number();
                continue;
            }
            if (c == u'#' && atLineStart() && isIdentifierStart(peek(1))) {
                const qsizetype start = m_pos++;
                while (m_pos < n && isIdentifierPart(m_code[m_pos]))
                    ++m_pos;
                token(start, Kind::preprocessing);
                continue;
            }
            if (isIdentifierStart(c)) {
                identifier();
                continue;
            }
            ++m_pos;
            m_plain += c;
        }
        flushPlain();
    }

  private:
    // Past the end this gives a null character, which is no digit, letter or quote, so callers
    // need no bounds check.
    QChar peek(qsizetype offset) const {
        const qsizetype i = m_pos + offset;
        return i < m_code.size() ? m_code[i] : QChar();
    }

    bool atLineStart() const {
        for (qsizetype i = m_pos - 1; i >= 0; --i) {
            const QChar c = m_code[i];
            if (isLineBreak(c))
                return true;
            if (!c.isSpace())
                return false;
        }
        return true;
    }

    bool previousIsIdentifierEnd() const {
        return m_pos > 0 && isIdentifierPart(m_code[m_pos - 1]);
    }

    // Steps over escapes as stringLiteral does, so a quote after a backslash is not taken for the
    // closing one.
    bool closesOnLine(QChar quote) const {
        for (qsizetype i = m_pos + 1; i < m_code.size(); ++i) {
            const QChar c = m_code[i];
            if (c == u'\\') {
                ++i;
                continue;
            }
            if (c == quote)
                return true;
            if (isLineBreak(c))
                return false;
        }
        return false;
    }

    void stringLiteral(QChar quote) {
        const qsizetype start = m_pos++;
        const bool multiLine = quote == u'`';
        while (m_pos < m_code.size()) {
            const QChar c = m_code[m_pos];
            if (c == u'\\') {
                // Skips the escaped character unseen, so an escaped quote does not end the string.
                // After a backslash at the very end of the text this overshoots by one, which the
                // std::min below takes back.
                m_pos += 2;
                continue;
            }
            if (!multiLine && isLineBreak(c))
                break;
            ++m_pos;
            if (c == quote)
                break;
        }
        m_pos = std::min(m_pos, m_code.size());
        token(start, Kind::string);
    }

    void number() {
        const qsizetype start = m_pos;
        const qsizetype n = m_code.size();
        while (m_pos < n) {
            const QChar c = m_code[m_pos];
            const QChar prev = m_pos > start ? m_code[m_pos - 1] : QChar();
            // A sign belongs to the number only after an exponent letter: "1e-5" is one token.
            // After 0x the e is a digit, so "0x1e-5" gives 0x1e, a plain minus and 5.
            const bool exponentSign = (c == u'+' || c == u'-') &&
                                      (prev == u'e' || prev == u'E' || prev == u'p' || prev == u'P') &&
                                      !m_code.sliced(start, m_pos - start).startsWith(u"0x", Qt::CaseInsensitive);
            // A dot counts only before a digit, so "1.5" is one number while "1.max" ends after
            // the 1.
            if (c.isLetterOrNumber() || c == u'_' || exponentSign || (c == u'\'' && peek(1).isLetterOrNumber()) ||
                (c == u'.' && peek(1).isDigit()))
                ++m_pos;
            else
                break;
        }
        token(start, Kind::number);
    }

    // The order of the checks decides the kind: keyword before call makes "if (" a keyword, and
    // call before type makes "Size(" a call despite its capital.
    void identifier() {
        const qsizetype start = m_pos;
        while (m_pos < m_code.size() && isIdentifierPart(m_code[m_pos]))
            ++m_pos;
        const QStringView word = m_code.sliced(start, m_pos - start);
        const bool afterDot = start > 0 && m_code[start - 1] == u'.';
        const bool afterArrow = start > 1 && m_code[start - 1] == u'>' && m_code[start - 2] == u'-';
        qsizetype next = m_pos;
        while (next < m_code.size() && (m_code[next] == u' ' || m_code[next] == u'\t'))
            ++next;
        const bool called = next < m_code.size() && m_code[next] == u'(';

        if ((afterDot || afterArrow) && !keywords().contains(word)) {
            if (called)
                return token(start, Kind::call);
            // ".member" after a value is a property; standing alone (".red", ".init") it is dot access.
            const QChar before = afterArrow || start < 2 ? QChar(u'x') : m_code[start - 2];
            // In "a.size" the a before the dot makes size a property; in "x = .red" a space stands
            // there, so red is dot access. An arrow always follows a value, so its member is a
            // property without a look at what precedes it.
            const bool onValue = afterArrow || isIdentifierPart(before) || before == u')' || before == u']' ||
                                 before == u'?' || before == u'!' || before == u'"';
            return token(start, onValue ? Kind::property : Kind::dotAccess);
        }
        if (keywords().contains(word))
            return token(start, Kind::keyword);
        if (called)
            return token(start, Kind::call);
        if (word.front().isUpper())
            return token(start, Kind::type);
        // Joins the pending run, so "a+b" reaches the sink as one piece rather than three.
        m_plain += word;
    }

    // Emits the text from start up to m_pos, so callers must move m_pos past the token first.
    void token(qsizetype start, Kind kind) {
        flushPlain();
        m_sink.addToken(m_code.sliced(start, m_pos - start).toString(), CodeTokenType::of(kind));
    }

    void flushPlain() {
        if (m_plain.isEmpty())
            return;
        m_sink.addPlainText(m_plain);
        m_plain.clear();
    }

    QStringView m_code;
    CodeTokenSink& m_sink;
    qsizetype m_pos = 0;
    QString m_plain;
};

} // namespace

void tokenizeCFamilyCode(QStringView code, CodeTokenSink& sink) {
    Tokenizer(code, sink).run();
}

} // namespace orvanta::platform
