#pragma once
// A monospaced, read-only block of text the user must be able to read whole before answering: every character
// that would not show itself is drawn visibly, the text runs left to right, it can be selected and copied, and past
// its line limit it scrolls instead of cutting the rest off.
#include <QPlainTextEdit>

namespace orvanta::agent::ui {

class CommandBlock : public QPlainTextEdit {
    Q_OBJECT
  public:
    // `maxLines` visible lines at most (0: as many as the text has).
    CommandBlock(const QString& text, const QFont& font, const QColor& color, int maxLines, QWidget* parent = nullptr);

    // The text as shown (line breaks kept, other invisible characters made visible).
    static QString shownText(const QString& text);
    // Lines the text takes when wrapped at `width`.
    int wrappedLineCount(int width) const;
    int maxLines() const { return m_maxLines; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    int m_maxLines;
};

} // namespace orvanta::agent::ui
