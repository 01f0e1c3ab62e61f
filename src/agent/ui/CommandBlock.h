#pragma once
// A monospaced, read-only block of text the user must be able to read whole before answering: every character
// that would not show itself is drawn as a mark in a style no typed text has, each line runs left to right in
// the order of its characters, it can be selected and copied, and past its line limit it scrolls instead of
// cutting the rest off.
#include "agent/AgentText.h"
#include "agent/ui/ReadOnlyTextView.h"

namespace orvanta::agent::ui {

class CommandBlock : public ReadOnlyTextView {
    Q_OBJECT
  public:
    using Lines = QList<QList<text::ShownPart>>;

    // `maxLines` visible lines at most (0: as many as the text has).
    CommandBlock(const QString& text, const QFont& font, const QColor& color, int maxLines,
                 text::LineFeeds lineFeeds = text::LineFeeds::breakLine, QWidget* parent = nullptr);
    CommandBlock(const Lines& lines, const QFont& font, const QColor& color, int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    void show();

    const Lines m_lines;
    int m_maxLines;
};

} // namespace orvanta::agent::ui
