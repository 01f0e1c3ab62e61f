#pragma once
// A text from outside that wraps at its width and shows at most a number of lines; when there are more, the last
// line shown ends in an ellipsis. Used where the chat shows a text, or the growing tail of one, in a fixed amount
// of room. It shows the text as a card's blocks do (see ShownText): every hidden character as its mark, runs of
// combining marks folded with their count, colour emoji drawn from the glyph cache; its lines run as their script
// runs, or, where the text names what runs or is sent, left to right in the order of their characters. It reads
// only as much of the text as its lines can show: a text of any length costs what a few lines cost.
#include "agent/ui/CardParts.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QWidget>

#include <memory>

namespace orvanta::agent::ui {

class ClampedText : public QWidget {
    Q_OBJECT
  public:
    ClampedText(const QFont& font, const QColor& color, double lineSpacing, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    int maxLines() const { return m_maxLines; }
    // Lines shown at most.
    void setMaxLines(int maxLines);
    // Each line runs left to right in the order of its characters (a command's text, an address).
    void setKeepsLinesInOrder(bool keeps);
    // The lines drawn at `width`, the elided one included, as they read (marks as their text, emoji as themselves).
    QStringList shownLines(int width) const;
    // The text as laid out at `width` (its marks and the stand-ins of emoji have formats of their own).
    const QTextLayout& shownLayout(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The text laid out at one width: what is drawn (cut after the ellipsis when it is shortened) and its lines.
    struct Laid {
        int width = -1;
        std::unique_ptr<ShownText> shown;
        std::unique_ptr<QTextLayout> layout;
        int lines = 0;
    };
    // Reads as much of the text as the lines can show.
    void read();
    const Laid& laidOut(int width) const;

    QFont m_font;
    QColor m_color;
    double m_lineSpacing;
    int m_maxLines;
    bool m_inOrder = false;
    QString m_text;
    ShownText m_shown; // what is read
    bool m_more = false; // the text goes on past what is read
    mutable Laid m_laid;
    mutable QHash<int, int> m_heights;
};

} // namespace orvanta::agent::ui
