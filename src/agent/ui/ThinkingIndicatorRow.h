#pragma once
// The thinking phrase of a row of the thinking-phrase table beside its icon, as the chat shows it while the
// assistant works (the panel's thinking row and a message's live thinking row), both in the row's colour. The icon
// is made for the first row it shows; a later row changes the text and the colour but keeps the icon's kind.
#include <QColor>
#include <QFont>
#include <QWidget>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::agent::ui {

class ThinkingAnimationView;

class ThinkingIndicatorRow : public QWidget {
    Q_OBJECT
  public:
    struct Metrics {
        double iconSide = 18;
        QFont font;
        double spacing = 8;
    };

    ThinkingIndicatorRow(int phraseIndex, Metrics metrics, QWidget* parent = nullptr,
                         platform::Scheduler* clock = nullptr);

    void setPhraseIndex(int index);
    int phraseIndex() const { return m_phraseIndex; }
    QString text() const;
    QColor accentColor() const;
    ThinkingAnimationView* icon() const { return m_icon; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int m_phraseIndex;
    Metrics m_metrics;
    ThinkingAnimationView* m_icon;
};

} // namespace orvanta::agent::ui
