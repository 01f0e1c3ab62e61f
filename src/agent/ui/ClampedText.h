#pragma once
// A plain text that wraps at its width and shows at most a number of lines; when there are more, the last line
// shown ends in an ellipsis. Used where the chat shows the growing tail of a text in a fixed amount of room.
#include <QColor>
#include <QFont>
#include <QWidget>

namespace orvanta::agent::ui {

class ClampedText : public QWidget {
    Q_OBJECT
  public:
    ClampedText(const QFont& font, const QColor& color, double lineSpacing, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    int maxLines() const { return m_maxLines; }
    // Lines shown at most (noLimit: all).
    void setMaxLines(int maxLines);
    static constexpr int noLimit = 1 << 20;
    // The lines drawn at `width`, the elided one included, as they read.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont m_font;
    QColor m_color;
    double m_lineSpacing;
    int m_maxLines;
    QString m_text;
};

} // namespace orvanta::agent::ui
