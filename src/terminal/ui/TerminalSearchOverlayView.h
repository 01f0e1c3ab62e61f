#pragma once
// The find bar of the terminal page: a text field, previous and next buttons, the match counter ("3/12",
// only while there are matches) and a close button, on a rounded dark bar. It keeps no search state of its
// own: the field is bound both ways to the model's search text and the field's focus to the model's focus
// flag; every edit searches again (an emptied field clears the matches and the highlight). Return in the
// field does nothing; the page's key monitor handles the search keys and Escape, and lets the Super editing
// keys through to the field, which copies, pastes, cuts, selects all and undoes with them.
#include <QMargins>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

class SquareIconButton;

class TerminalSearchOverlayView : public QWidget {
    Q_OBJECT
  public:
    // Room around the bar for its shadow (radius 4, offset (0, 2)).
    static constexpr QMargins shadowOutset{6, 4, 6, 8};

    explicit TerminalSearchOverlayView(notch::NotchModel* notchModel, QWidget* parent = nullptr);

    QLineEdit* textField() const { return m_field; }
    SquareIconButton* previousButton() const { return m_previous; }
    SquareIconButton* nextButton() const { return m_next; }
    SquareIconButton* closeButton() const { return m_close; }
    QLabel* counter() const { return m_counter; }
    QRect barRect() const { return rect().marginsRemoved(shadowOutset); }

    QSize sizeHint() const override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void searchTextChanged(const QString& text);
    void refreshResults();
    void focusFlagChanged(bool focused);

    notch::NotchModel* m_notchModel;
    QLineEdit* m_field;
    SquareIconButton* m_previous;
    SquareIconButton* m_next;
    QLabel* m_counter;
    SquareIconButton* m_close;
};

} // namespace orvanta::terminal::ui
