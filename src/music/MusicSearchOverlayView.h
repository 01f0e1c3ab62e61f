#pragma once
// The music page's floating search bar: the field whose text filters the song list, the number of matching songs
// and a close button. Escape, the close button and the field losing the keyboard close it; when a click on the
// found songs takes the keyboard, it closes once that click is over, so the click lands on the song it was aimed at,
// and the presses that go on clicking at that place (a double or triple click), which then meet the whole list, go
// nowhere.
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace orvanta::music {

class MusicModel;
class SymbolButton;

class MusicSearchOverlayView : public QWidget {
    Q_OBJECT
  public:
    explicit MusicSearchOverlayView(MusicModel* model, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    // Where the found songs are shown.
    void setResults(QWidget* results) { m_results = results; }
    SymbolButton* closeButton() const { return m_close; }
    // The count shown, or nothing when none is.
    std::optional<int> shownCount() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refreshCount();
    void layoutParts();
    // Whether a press is moving the keyboard from the field to the found songs.
    bool pressGoesToResults(Qt::FocusReason reason) const;
    void hideWhenClickEnds();

    MusicModel* m_model;
    QLineEdit* m_field;
    QString m_count;
    SymbolButton* m_close;
    QPointer<QWidget> m_results;
    QPointer<QObject> m_clickWatch; // closes the search once the click on the results is over
};

} // namespace orvanta::music
