/*
 * Holds the colour table of the code theme and the builder that pairs each piece of highlighted
 * code with a colour. Pieces are appended in call order, so the caller must feed them in text
 * order; build() returns whatever has gathered so far.
 */
#include "platform/markdown/TextOutputFormat.h"

namespace orvanta::platform::markdown {

namespace {
QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}
} // namespace

const CodeTheme& CodeTheme::standard() {
    // Built once, on the first call, then shared by reference; C++ makes the initialisation of a
    // local static thread-safe.
    static const CodeTheme theme = [] {
        using Kind = platform::CodeTokenType::Kind;
        CodeTheme t;
        t.plainTextColor = rgb(0.84, 0.84, 0.84);
        const QColor keyword = rgb(0.992, 0.791, 0.45);
        const QColor green = rgb(0.431, 0.714, 0.533);
        t.tokenColors = {
            {Kind::keyword, keyword},
            {Kind::string, rgb(0.966, 0.517, 0.29)},
            {Kind::type, green},
            {Kind::call, green},
            {Kind::number, rgb(0.559, 0.504, 0.745)},
            {Kind::comment, rgb(0.484, 0.483, 0.504)},
            {Kind::property, green},
            {Kind::dotAccess, green},
            {Kind::preprocessing, keyword},
        };
        t.backgroundColor = rgb(0.098, 0.098, 0.11);
        return t;
    }();
    return theme;
}

void TextOutputFormat::Builder::addToken(const QString& token, const platform::CodeTokenType& type) {
    const auto it = m_theme.tokenColors.constFind(type.kind);
    // The custom kind is tested apart from the lookup, so it would keep the plain-text colour even
    // if the table gained an entry for it.
    const bool known = type.kind != platform::CodeTokenType::Kind::custom && it != m_theme.tokenColors.constEnd();
    m_accumulatedText.append({token, known ? *it : m_theme.plainTextColor});
}

void TextOutputFormat::Builder::addPlainText(const QString& text) {
    m_accumulatedText.append({text, m_theme.plainTextColor});
}

void TextOutputFormat::Builder::addWhitespace(const QString& whitespace) {
    m_accumulatedText.append({whitespace, std::nullopt});
}

platform::StyledText TextOutputFormat::Builder::build() const {
    return m_accumulatedText;
}

} // namespace orvanta::platform::markdown
