#pragma once
// A code syntax highlighter for one C-family grammar (C, C++, Java, JavaScript, Swift and their kin share it):
// the code is split, in source order, into tokens of a kind, runs of plain text and runs of whitespace, which
// an output format turns into whatever it builds (styled text, for one).
#include <QString>
#include <QStringView>

namespace orvanta::platform {

struct CodeTokenType {
    enum class Kind { keyword, string, type, call, number, comment, property, dotAccess, preprocessing, custom };
    Kind kind = Kind::keyword;
    QString customName; // only for custom kinds, which a grammar may define

    static CodeTokenType of(Kind kind) { return {kind, {}}; }
    static CodeTokenType custom(QString name) { return {Kind::custom, std::move(name)}; }
    friend bool operator==(const CodeTokenType&, const CodeTokenType&) = default;
};

// What the tokenizer hands its pieces to, one by one.
class CodeTokenSink {
  public:
    virtual ~CodeTokenSink() = default;
    virtual void addToken(const QString& token, const CodeTokenType& type) = 0;
    virtual void addPlainText(const QString& text) = 0;
    virtual void addWhitespace(const QString& whitespace) = 0;
};

// Splits `code` with the C-family grammar. Any text is accepted: what the grammar does not know is plain text,
// an unterminated comment or string runs to the end of the text or line. The pieces joined give `code` back.
void tokenizeCFamilyCode(QStringView code, CodeTokenSink& sink);

// The highlighter: a format whose builder (a CodeTokenSink with build()) collects one pass.
template <class Format> class SyntaxHighlighter {
  public:
    explicit SyntaxHighlighter(Format format) : m_format(std::move(format)) {}
    auto highlight(QStringView code) const {
        auto builder = m_format.makeBuilder();
        tokenizeCFamilyCode(code, builder);
        return builder.build();
    }
    const Format& format() const { return m_format; }

  private:
    Format m_format;
};

} // namespace orvanta::platform
