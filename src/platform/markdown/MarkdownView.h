#pragma once
// The Markdown view renderer: GitHub-flavoured Markdown drawn as text documents, one per top-level block, with
// the code blocks styled by the style's hook. Model text never goes through HTML: raw HTML shows as text, images
// as their alt text (nothing is fetched), and links open only for http, https and mailto.
#include "platform/markdown/MarkdownContent.h"
#include "platform/markdown/TextDocumentStack.h"

namespace orvanta::platform::markdown {

class MarkdownView : public TextDocumentStack {
    Q_OBJECT
  public:
    explicit MarkdownView(MarkdownStyle style, QWidget* parent = nullptr);

    // Updates the view to `text`; only blocks that changed are rendered and laid out again.
    void setMarkdown(const QString& text);
    const MarkdownContent& content() const { return m_content; }

  private:
    MarkdownContent m_content;
};

// A plain text in one document: selectable like the Markdown view, never interpreted.
class PlainTextView : public TextDocumentStack {
    Q_OBJECT
  public:
    PlainTextView(const QFont& font, const QColor& color, double lineSpacing = 0, QWidget* parent = nullptr);
    ~PlainTextView() override;

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setAlignment(Qt::Alignment alignment);

  private:
    void rebuild();

    std::unique_ptr<QTextDocument> m_document;
    QString m_text;
    double m_lineSpacing;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace orvanta::platform::markdown
