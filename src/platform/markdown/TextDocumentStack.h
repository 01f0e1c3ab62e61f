#pragma once
// A widget that stacks text documents (the rendered blocks of a Markdown text, or one plain text) and draws them
// with their decorations. The text can be selected with the mouse across the documents and copied (Ctrl+C, and
// the X11 primary selection). Hovering a link shows its target; a click opens it only when its scheme is http,
// https or mailto, and asks first unless the link's text is plainly harmless (LinkTarget.h).
// Documents are laid out only when the width changes or they are new; adding text to the end leaves the
// documents before it alone. The pieces of one long block stand as one: each at the room its item gives, a long
// quote's bar running on across them, and a long table's rows at the columns of its first piece, one border apart.
#include "platform/markdown/MarkdownBlock.h"
#include "platform/markdown/MarkdownStyle.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QTextDocument;

namespace orvanta::platform::markdown {

class LinkQuestion;

// The schemes a click may open.
bool isOpenableLink(const QUrl& url);
// Where allowed links go (the desktop's handler when empty); returns the previous opener (tests replace it).
using LinkOpener = std::function<void(const QUrl&)>;
LinkOpener setLinkOpener(LinkOpener opener);
// Opens `href` through the opener when it is allowed; false when it is not.
bool openLink(const QString& href);

class TextDocumentStack : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        QTextDocument* document = nullptr;
        const BlockDecorations* decorations = nullptr;
        std::optional<double> spacingAbove; // room above it; the style's paragraph spacing when absent
    };

    explicit TextDocumentStack(MarkdownStyle style, QWidget* parent = nullptr);
    ~TextDocumentStack() override;

    const MarkdownStyle& style() const { return m_style; }
    void setTextColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    // Height of the stacked documents at `width`, laid out for it (fractional).
    double layoutHeight(double width) const;
    // The width the widest line takes when laid out at `width` (no more than `width`).
    double idealWidth(double width) const;
    int itemCount() const { return int(m_slots.size()); }
    // The top of item `index` and its height, at the current layout width.
    QRectF itemRect(int index) const;

    bool hasSelection() const;
    QString selectedText() const;
    void selectAll();
    void clearSelection();
    void copy() const;

    // The question the last click on a link asked, while it is open.
    LinkQuestion* linkQuestion() const;

  protected:
    // The documents changed: [first, first + removed) became `added`. The widget keeps no ownership. When the
    // replaced documents are still alive (`replaced`, in order), only what looks different is repainted.
    void replaceItems(int first, int removed, const std::vector<Item>& added,
                      const std::vector<const QTextDocument*>& replaced = {});
    // The document of item `index` changed in place from `position` on; what stands above it looks as before.
    void itemChanged(int index, int position);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    struct Slot {
        Item item;
        double top = 0;
        double height = 0;
    };
    struct Position {
        int item = 0;
        int offset = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    // A link under a point: its target, whether a click asks first and the hosts its text shows, and where it
    // stands on that line (widget coordinates).
    struct LinkHit {
        QString href;
        bool asks = false;
        QStringList shownHosts;
        QRectF rect;
    };

    void layoutFrom(int first) const;
    void ensureWidth(double width) const;
    // Gives item `index` its width, its table the column widths of the one above when it asks for them.
    void setItemWidth(size_t index, double width) const;
    double spacingAbove(const Slot& slot) const;
    std::optional<Position> hitTest(const QPointF& point) const;
    std::optional<LinkHit> linkAt(const QPointF& point) const;
    void activateLink(const LinkHit& link);
    std::pair<Position, Position> orderedSelection() const;
    void paintDecorations(QPainter& painter, const Slot& slot, bool markers) const;

    MarkdownStyle m_style;
    mutable std::vector<Slot> m_slots;
    mutable double m_layoutWidth = -1;
    mutable double m_height = 0;
    std::optional<Position> m_anchor;
    std::optional<Position> m_focus;
    QPointF m_pressPoint;
    bool m_dragging = false;
    QPointer<QWidget> m_linkQuestion;
};

} // namespace orvanta::platform::markdown
