#pragma once
// The output format of the code highlighter: each token takes the colour its kind has in the code theme (the
// plain-text colour when its kind has none, a custom kind included), plain text the plain-text colour, and
// whitespace no colour of its own. The pieces are joined into one styled text.
#include "platform/CodeTokenizer.h"
#include "platform/StyledText.h"

#include <QColor>
#include <QFont>
#include <QMap>

namespace orvanta::platform::markdown {

struct CodeTheme {
    QColor plainTextColor;
    QMap<platform::CodeTokenType::Kind, QColor> tokenColors;
    // Carried by the theme, applied by nobody: code takes the font and background of its block.
    QFont font;
    QColor backgroundColor;

    // The program's one code theme.
    static const CodeTheme& standard();
};

class TextOutputFormat {
  public:
    explicit TextOutputFormat(CodeTheme theme = CodeTheme::standard()) : m_theme(std::move(theme)) {}

    class Builder : public platform::CodeTokenSink {
      public:
        explicit Builder(CodeTheme theme) : m_theme(std::move(theme)) {}
        void addToken(const QString& token, const platform::CodeTokenType& type) override;
        void addPlainText(const QString& text) override;
        void addWhitespace(const QString& whitespace) override;
        platform::StyledText build() const;

      private:
        CodeTheme m_theme;
        platform::StyledText m_accumulatedText;
    };

    Builder makeBuilder() const { return Builder(m_theme); }
    const CodeTheme& theme() const { return m_theme; }

  private:
    CodeTheme m_theme;
};

} // namespace orvanta::platform::markdown
