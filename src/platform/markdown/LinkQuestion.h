#pragma once
// The question a click on a link asks when the link's text is not plainly harmless: it names the target's hosts in
// its title and shows the whole target (every recipient of a mail link), and opens it only on "Open". A popup
// window: a click outside or Escape closes it without opening. Made as a child of the view that was clicked, its
// window is transient for the overlay, so the notch does not take it for another application's window.
#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

namespace orvanta::platform::markdown {

class PlainTextView;

class LinkQuestion : public QWidget {
    Q_OBJECT
  public:
    static constexpr int questionWidth = 340;

    // `shownHosts` are the hosts the link's text shows; `onOpen` runs when the user answers "Open".
    LinkQuestion(const QUrl& target, const QStringList& shownHosts, std::function<void()> onOpen, QWidget* parent);

    QString title() const;
    QString message() const;
    QString targetText() const;
    QPushButton* openButton() const { return m_open; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Shows the question below `anchor` (global coordinates), kept on the anchor's screen.
    void showBelow(const QRect& anchor);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int layoutContents();

    PlainTextView* m_title;
    PlainTextView* m_message;
    PlainTextView* m_target;
    QPushButton* m_cancel;
    QPushButton* m_open;
    std::function<void()> m_onOpen;
};

} // namespace orvanta::platform::markdown
