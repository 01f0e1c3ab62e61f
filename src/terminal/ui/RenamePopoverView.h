#pragma once
// The popover in which a tab is renamed: a "Tab name" field over Cancel and Rename. It only edits the text
// and reports the decision; its presenter (the tab button) decides what committing and cancelling mean.
// Return commits, Escape cancels; the Super editing keys edit the field. Each time it shows, the field takes
// the keyboard and, 0.1 s later, its whole text is selected so that typing replaces the old name.
//
// It is a popup window: a click outside closes it (dismissed() without a decision). Made as a child of its
// button, its window is transient for the overlay, so the notch does not take it for another application's
// window and stays open.
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace orvanta::terminal::ui {

class RenamePopoverView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int popoverWidth = 240;
    static constexpr int selectAllDelayMs = 100;

    RenamePopoverView(const QString& text, std::function<void()> onCommit, std::function<void()> onCancel,
                      QWidget* parent = nullptr);

    QString text() const;
    QLineEdit* textField() const { return m_field; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* renameButton() const { return m_rename; }

  signals:
    void textChanged(const QString& text);
    // The popover closed, whatever closed it.
    void dismissed();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QLineEdit* m_field;
    QPushButton* m_cancel;
    QPushButton* m_rename;
    std::function<void()> m_onCommit;
    std::function<void()> m_onCancel;
};

} // namespace orvanta::terminal::ui
