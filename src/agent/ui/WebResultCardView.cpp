/*
 * Builds a clickable card for one web result and switches it between a cut and a whole form. The
 * constructor lays out the cut texts, the host and the link row, decides once whether the address
 * may be opened, and ends collapsed through setExpanded. A click on the card toggles setExpanded,
 * which makes the whole texts on the first expansion and from then on only shows or hides them.
 */
#include "agent/ui/WebResultCardView.h"

#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/ClampedText.h"
#include "agent/ui/CommandBlock.h"

#include <QBoxLayout>
#include <QUrl>

namespace orvanta::agent::ui {

WebResultCardView::WebResultCardView(const AgentWebResult& result, const AgentViewContext& context, QWidget* parent)
    : CardSurface({9, white(0.04), {}, white(0.08), 0.5}, parent), m_result(result), m_context(context),
      m_title(new ClampedText(uiFont(12.5, QFont::DemiBold), white(0.94), 0, 1, this)),
      m_chevron(new SymbolView(QStringLiteral("chevron.down"), 10, white(0.45), QFont::DemiBold, this)),
      m_snippet(new ClampedText(uiFont(11.5), white(0.68), 2, 2, this)),
      m_host(new ElidedText(hostDisplay(result.url), uiFont(10.5, QFont::Medium), named(SystemColor::cyan, 0.75),
                            Qt::ElideMiddle, this)),
      m_linkRow(new QWidget(this)),
      m_open(new ChipButton({ChipPart::symbol(QStringLiteral("arrow.up.right.square"), 10.5, white(0.9)),
                             ChipPart::text(QStringLiteral("Open Link"), uiFont(10.5, QFont::DemiBold), white(0.9))},
                            {}, m_linkRow)) {
    setCursor(Qt::PointingHandCursor);
    setHeightFollowsWidth();
    // Presses on the cut texts fall through to the card, so a click there toggles it too.
    for (QWidget* w : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_snippet)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setText(result.title);
    // An empty snippet shows the address, which runs in order as the address does.
    m_snippet->setKeepsLinesInOrder(result.snippet.isEmpty());
    m_snippet->setText(result.snippet.isEmpty() ? result.url : result.snippet);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(8);
    m_header = new QHBoxLayout;
    m_header->setSpacing(8);
    m_header->addWidget(new SymbolView(QStringLiteral("globe"), 11, named(SystemColor::cyan, 0.9), QFont::DemiBold,
                                       this),
                        0, Qt::AlignTop);
    m_header->addWidget(m_title, 1, Qt::AlignTop);
    m_header->addWidget(m_chevron, 0, Qt::AlignTop);
    m_column->addLayout(m_header);
    m_column->addWidget(m_snippet);
    m_column->addWidget(m_host);

    ChipLook look;
    look.padding = QMarginsF(8, 5, 8, 5);
    look.spacing = 5;
    look.radius = 6;
    look.fill = white(0.09);
    m_open->setLook(look);
    auto* link = new QHBoxLayout(m_linkRow);
    link->setContentsMargins(0, 2, 0, 0);
    link->setSpacing(8);
    link->addWidget(m_open);
    link->addStretch(1);
    m_column->addWidget(m_linkRow);

    // The check runs once here, and the click handler keeps its own copy of the parsed address.
    // Without a target the button gets no handler and its parts are dimmed.
    const std::optional<QUrl> target = openableUrl(result.url);
    m_open->setEnabled(target.has_value());
    if (target)
        connect(m_open, &QAbstractButton::clicked, this, [this, url = *target] { m_context.open(url); });
    else
        m_open->setParts({ChipPart::symbol(QStringLiteral("arrow.up.right.square"), 10.5, white(0.35)),
                          ChipPart::text(QStringLiteral("Open Link"), uiFont(10.5, QFont::DemiBold), white(0.35))});
    connect(this, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // Sets the collapsed state through the same path as later toggles, which hides the link row;
    // the whole texts are still null at this point.
    setExpanded(false);
}

QString WebResultCardView::hostDisplay(const QString& url) {
    // Strict parsing rejects malformed input instead of repairing it. A bare word parses but has
    // no host, so it is shown unchanged.
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host();
    return url;
}

// All three conditions must hold: an ftp address fails on its scheme even with a host, and a
// relative path fails for having neither.
std::optional<QUrl> WebResultCardView::openableUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return parsed;
}

void WebResultCardView::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_chevron->setSymbol(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), white(0.45));
    // m_url stands for all three whole texts. It is assigned last in this block, so once it is set
    // the other two are as well, and later expansions reuse them.
    if (expanded && !m_url) {
        // The whole texts, in the places of the cut ones; a click on them goes to the card.
        const QString snippet = m_result.snippet.isEmpty() ? m_result.url : m_result.snippet;
        m_fullTitle = CommandBlock::words(m_result.title, uiFont(12.5, QFont::DemiBold), white(0.94),
                                          {.inButton = true}, this);
        m_fullSnippet = CommandBlock::words(snippet, uiFont(11.5), white(0.68),
                                            {.inOrder = m_result.snippet.isEmpty(), .inButton = true}, this);
        m_url = CommandBlock::words(m_result.url, uiMonoFont(10.5), white(0.45), {.inOrder = true, .inButton = true},
                                    this);
        // Each whole text goes directly after its cut one, with the position looked up afresh
        // because earlier insertions shift it. In the column the snippet is at 1, so its whole
        // text lands at 2; that moves the host to 3 and puts the address at 4, above the link row.
        m_header->insertWidget(m_header->indexOf(m_title) + 1, m_fullTitle, 1, Qt::AlignTop);
        m_column->insertWidget(m_column->indexOf(m_snippet) + 1, m_fullSnippet);
        m_column->insertWidget(m_column->indexOf(m_host) + 1, m_url);
    }
    m_title->setVisible(!expanded);
    m_snippet->setVisible(!expanded);
    // These are null until the first expansion, so a card that was never opened skips them. The
    // host is in neither group and stays visible in both states.
    for (QWidget* w : {static_cast<QWidget*>(m_fullTitle), static_cast<QWidget*>(m_fullSnippet),
                       static_cast<QWidget*>(m_url)})
        if (w)
            w->setVisible(expanded);
    m_linkRow->setVisible(expanded);
    updateGeometry();
}

} // namespace orvanta::agent::ui
