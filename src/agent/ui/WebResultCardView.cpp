#include "agent/ui/WebResultCardView.h"

#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/ClampedText.h"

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
      m_url(new ClampedText(uiMonoFont(10.5), white(0.45), 0, ClampedText::noLimit, this)),
      m_linkRow(new QWidget(this)),
      m_open(new ChipButton({ChipPart::symbol(QStringLiteral("arrow.up.right.square"), 10.5, white(0.9)),
                             ChipPart::text(QStringLiteral("Open Link"), uiFont(10.5, QFont::DemiBold), white(0.9))},
                            {}, m_linkRow)) {
    setCursor(Qt::PointingHandCursor);
    for (QWidget* w : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_snippet), static_cast<QWidget*>(m_url)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setText(result.title);
    m_snippet->setText(result.snippet.isEmpty() ? result.url : result.snippet);
    m_url->setText(result.url);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("globe"), 11, named(SystemColor::cyan, 0.9), QFont::DemiBold,
                                     this),
                      0, Qt::AlignTop);
    header->addWidget(m_title, 1, Qt::AlignTop);
    header->addWidget(m_chevron, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(m_snippet);
    column->addWidget(m_host);
    column->addWidget(m_url);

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
    column->addWidget(m_linkRow);

    const std::optional<QUrl> target = openableUrl(result.url);
    m_open->setEnabled(target.has_value());
    if (target)
        connect(m_open, &QAbstractButton::clicked, this, [this, url = *target] { m_context.open(url); });
    else
        m_open->setParts({ChipPart::symbol(QStringLiteral("arrow.up.right.square"), 10.5, white(0.35)),
                          ChipPart::text(QStringLiteral("Open Link"), uiFont(10.5, QFont::DemiBold), white(0.35))});
    connect(this, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    setExpanded(false);
}

QString WebResultCardView::hostDisplay(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host();
    return url;
}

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
    m_title->setMaxLines(expanded ? ClampedText::noLimit : 1);
    m_snippet->setMaxLines(expanded ? ClampedText::noLimit : 2);
    m_url->setVisible(expanded);
    m_linkRow->setVisible(expanded);
    updateGeometry();
}

} // namespace orvanta::agent::ui
