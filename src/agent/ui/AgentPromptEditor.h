#pragma once
// The prompt editor of the chat's input bar: plain, multi-line text that grows with its content from one line to
// six and then scrolls, submits on Return (Shift+Return breaks the line; while an input method is composing,
// Return belongs to it), walks the prompt history with Up at the very start and Down at the very end, and draws
// its placeholder while empty. Super+C, V, X, A, Z (Super+Shift+Z redoes) edit as the Command keys do, and so do
// Qt's own Ctrl keys (Ctrl+Shift+Z redoes).
#include <QPlainTextEdit>

#include <functional>
#include <optional>

namespace orvanta::agent {
class PromptHistory;
}

namespace orvanta::agent::ui {

struct PromptEditorConfiguration {
    QString placeholder = QStringLiteral("Ask me anything...");
    double fontSize = 13;
    int maxVisibleLines = 6;
    double insetPadding = 8;
};

class PromptTextView : public QPlainTextEdit {
    Q_OBJECT
  public:
    using Configuration = PromptEditorConfiguration;

    explicit PromptTextView(Configuration configuration = {}, QWidget* parent = nullptr);

    // The recall list; none disables recall.
    void setPromptHistory(PromptHistory* history) { m_history = history; }
    // Replaces the text from outside: no edit is reported and the history walk goes on. Equal text is left alone.
    void setTextFromOutside(const QString& text);

    QString placeholderString() const { return m_configuration.placeholder; }
    double editorHeight() const { return m_editorHeight; }
    bool isNavigatingHistory() const { return m_navigatingHistory; }
    bool isComposing() const { return !m_preedit.isEmpty(); }
    // The height the text asks for now, within one line and the visible maximum.
    double targetHeight() const;
    double lineHeight() const;
    void recalculateHeight();
    // The height to report next: `target` unless it is within half a point of `current` (so sub-point
    // differences do not make the layout oscillate).
    static std::optional<double> nextHeight(double current, double target);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {40, 20}; }

  signals:
    void submitRequested();
    void editorHeightChanged(double height);
    // The user changed the text (typing, pasting, undo, a recalled prompt).
    void textEdited(const QString& text);
    void focusChanged(bool focused);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void textDidChange();
    void recall(const QString& text, bool caretAtEnd);

    Configuration m_configuration;
    PromptHistory* m_history = nullptr;
    bool m_navigatingHistory = false;
    bool m_replacing = false;
    double m_editorHeight = 30;
    QString m_preedit;
};

} // namespace orvanta::agent::ui
