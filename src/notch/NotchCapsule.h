#pragma once
// The terminal's capsules on the collapsed notch: the current line (a waveform symbol and the line) and the
// running command (a chevron and the command, scrolling or cut to 87 characters).
#include <QColor>
#include <QWidget>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::notch {

class MarqueeText;

class NotchCapsule : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { line, command };

    // Characters of a command shown without scrolling text.
    static constexpr int commandPrefixLength = 87;

    NotchCapsule(Kind kind, bool withMarqueeText, QWidget* parent = nullptr, platform::Scheduler* scheduler = nullptr);

    Kind kind() const { return m_kind; }
    bool withMarqueeText() const { return m_marquee != nullptr; }
    void setText(const QString& text);
    QString text() const { return m_text; }
    // The text as shown (the first 87 characters of a command without scrolling text).
    QString shownText() const;
    void setColour(const QColor& colour);
    MarqueeText* marquee() const { return m_marquee; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString symbolName() const;
    QRectF textRect() const;

    Kind m_kind;
    QString m_text;
    QColor m_colour;
    MarqueeText* m_marquee = nullptr;
    QFont m_monoFont;
};

} // namespace orvanta::notch
