#pragma once
// The thinking phrase of a row of the thinking-phrase table beside its icon, as the chat shows it while the
// assistant works (the panel's thinking row and a message's live thinking row). This is the plain form: the
// loading indicator and "Thinking..." in purple, whatever the row; the phrase table with its animated icons
// takes its place.
#include <QColor>
#include <QFont>
#include <QWidget>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::agent::ui {

class LoadingIndicator;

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

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int m_phraseIndex;
    Metrics m_metrics;
    LoadingIndicator* m_icon;
};

} // namespace orvanta::agent::ui
