/*
 * Builds the assistant's header row and keeps it in step with the service and the panel state.
 * Clicks change only the service, the panel state or the notch, never the look of the row
 * directly; the change signals then lead to one refresh, which rereads everything and updates the
 * buttons and the topics popup. Painting and size hints share the same fonts and gaps, so what is
 * measured is what gets drawn. The popup is a child of a separate host widget, so its position is
 * mapped from the topics button whenever it is shown or the header moves or resizes.
 */
#include "agent/ui/AgentHeader.h"

#include "agent/AgentService.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/LoadingIndicator.h"
#include "notch/NotchModel.h"
#include "notch/NotchViewRegistry.h"
#include "platform/BrandMark.h"
#include "platform/Spring.h"
#include "platform/Symbols.h"
#include "platform/Text.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace orvanta::agent::ui {

namespace {
// Counted in graphemes, so an emoji built from several code points counts as one and is not cut
// apart.
constexpr int topicCharacters = 80;

// A fixed-size line of text that paints itself with its own opacity, so that it can fade together
// with the brand mark.
class BrandTitle : public QWidget {
  public:
    BrandTitle(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        setAttribute(Qt::WA_TranslucentBackground);
        const QFontMetricsF metrics(titleFont());
        // Measured with the font that paintEvent uses. Rounding up and adding one pixel keeps a
        // fractional width from clipping the last letter.
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 1, int(std::ceil(metrics.height())));
    }
    static QFont titleFont() { return uiFont(13, QFont::DemiBold); }
    const QString& text() const { return m_text; }
    void setOpacity(double opacity) {
        m_opacity = opacity;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Fully faded out it paints nothing but is not hidden, so it keeps its place in the row
        // and the other items do not shift.
        if (m_opacity <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setOpacity(m_opacity);
        p.setFont(titleFont());
        p.setPen(white(0.9));
        p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

  private:
    QString m_text;
    double m_opacity = 1;
};
} // namespace

// Created on the first call and shared from then on. A header asks for its factories once, in its
// constructor, so a factory registered later has no effect on headers that already exist.
AgentHeaderPills& AgentHeaderPills::shared() {
    static AgentHeaderPills pills;
    return pills;
}

// A topic of 81 graphemes becomes its first 80 plus three dots; one of exactly 80 is returned
// unchanged. The popup uses this for measuring as well as painting, so the two agree.
QString topicPopupText(const QString& topic) {
    if (platform::graphemeCount(topic) <= topicCharacters)
        return topic;
    return platform::graphemePrefix(topic, topicCharacters) + QStringLiteral("...");
}

// Gives the topics uncut, unlike the popup. An empty list that is not updating gives an empty
// text, which Qt shows as no tooltip.
QString topicsToolTipText(const QStringList& topics, bool isUpdating) {
    if (isUpdating)
        return QStringLiteral("Updating topics...");
    QStringList lines;
    for (qsizetype i = 0; i < topics.size(); ++i)
        lines << QString::number(i + 1) + QStringLiteral(". ") + topics[i];
    return lines.join(u'\n');
}

// ---- BrandButton ----

BrandButton::BrandButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void BrandButton::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

void BrandButton::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0)
        return;
    QPainter p(this);
    p.setOpacity(m_opacity);
    platform::paintBrandMark(p, QRectF(rect()), Qt::white);
}

// ---- TopicsButton ----

TopicsButton::TopicsButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

QString TopicsButton::labelText() const {
    return QStringLiteral("Topics (") + QString::number(m_count) + u')';
}

void TopicsButton::setState(int count, bool updating, bool expanded) {
    m_count = count;
    m_expanded = expanded;
    // Every refresh ends up here, so the indicator is replaced only when the updating state flips,
    // or when it should exist and does not. A running one is otherwise left alone.
    if (updating != m_updating || (updating && !m_indicator)) {
        m_updating = updating;
        delete m_indicator;
        // The code below and later calls test this pointer, so it must not keep the deleted
        // address.
        m_indicator = nullptr;
        if (updating) {
            m_indicator = new LoadingIndicator(12, this);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            m_indicator->show();
        }
    }
    updateGeometry();
    // The width depends on the digits of the count and on which icon is in use, so it is set anew
    // each time, and before the indicator is centred by the button's height.
    setFixedSize(sizeHint());
    if (m_indicator)
        m_indicator->move(8, (height() - 12) / 2);
    update();
}

// Padding, icon, gap, label, padding. While updating, a label 50 wide gives 8 + 12 + 4 + 50 + 8 =
// 82.
QSize TopicsButton::sizeHint() const {
    const QFontMetricsF metrics(uiFont(10, QFont::Medium));
    const double icon = m_updating ? 12 : platform::symbolSize("target", 9).width();
    const double w = 8 + icon + 4 + metrics.horizontalAdvance(labelText()) + 8;
    const double h = 3 + std::max(metrics.height(), 12.0) + 3;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void TopicsButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(p, QRectF(rect()), 6, named(SystemColor::cyan, m_expanded ? 0.12 : 0.05),
                    named(SystemColor::cyan, m_expanded ? 0.3 : 0.08), 0.5);
    QList<ChipPart> parts;
    if (!m_updating)
        parts << ChipPart::symbol(QStringLiteral("target"), 9, named(SystemColor::cyan, 0.8), QFont::DemiBold);
    parts << ChipPart::text(labelText(), uiFont(10, QFont::Medium), named(SystemColor::cyan, 0.8));
    // While updating, the indicator widget covers 8 to 20 and the label starts at 24, after the
    // gap of 4. Otherwise the symbol is painted as the first part, starting at 8.
    const double left = 8 + (m_updating ? 12 + 4 : 0);
    paintChipParts(p, parts, QRectF(left, 0, width() - left, height()), 4);
}

// ---- TopicsPopup ----

TopicsPopup::TopicsPopup(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Hidden explicitly, so that showing the host does not show it too; refresh decides when it
    // appears.
    hide();
}

void TopicsPopup::setTopics(const QStringList& topics) {
    m_topics = topics;
    resize(sizeHint());
    update();
}

QStringList TopicsPopup::shownLines() const {
    QStringList lines;
    for (qsizetype i = 0; i < m_topics.size(); ++i)
        lines << QString::number(i + 1) + QStringLiteral(". ") + topicPopupText(m_topics[i]);
    return lines;
}

namespace {
constexpr double popupPadding = 10;
constexpr double popupShadow = 12; // room for the shadow around the box

QFont topicFont(bool first) {
    return uiFont(10, first ? QFont::DemiBold : QFont::Normal);
}
QFont numberFont() {
    return uiMonoFont(9, QFont::Bold);
}
} // namespace

// The widest row sets the width, with the first row measured in its heavier font. Three rows 14
// high give 3 × 14 + 2 × 4 = 50, plus 20 of padding and 24 of shadow room: 94.
QSize TopicsPopup::sizeHint() const {
    double w = 0, h = 0;
    for (qsizetype i = 0; i < m_topics.size(); ++i) {
        const QFontMetricsF number(numberFont()), text(topicFont(i == 0));
        w = std::max(w, number.horizontalAdvance(QString::number(i + 1) + u'.') + 4 +
                            text.horizontalAdvance(topicPopupText(m_topics[i])));
        h += std::max(number.height(), text.height()) + (i > 0 ? 4 : 0);
    }
    return {int(std::ceil(w + 2 * popupPadding + 2 * popupShadow)),
            int(std::ceil(h + 2 * popupPadding + 2 * popupShadow))};
}

void TopicsPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect()).adjusted(popupShadow, popupShadow, -popupShadow, -popupShadow);
    // Four faint layers, grown by 8, 6, 4 and 2, overlap so that the shadow darkens towards the
    // box. The largest reaches 8 + 4 = 12 below the box, exactly the room popupShadow leaves; a
    // bigger spread or offset would be cut off.
    for (int i = 8; i >= 1; i -= 2)
        paintRoundedBox(p, box.translated(0, 4).adjusted(-i, -i, i, i), 8 + i, black(0.3 / 5));
    paintRoundedBox(p, box, 8, QColor(44, 44, 46, 235), named(SystemColor::cyan, 0.2), 0.5);
    double y = box.top() + popupPadding;
    for (qsizetype i = 0; i < m_topics.size(); ++i) {
        const bool first = i == 0;
        const QFontMetricsF number(numberFont()), text(topicFont(first));
        const double lineHeight = std::max(number.height(), text.height());
        const QString numberText = QString::number(i + 1) + u'.';
        double x = box.left() + popupPadding;
        p.setFont(numberFont());
        p.setPen(named(SystemColor::cyan, first ? 1.0 : 0.5));
        p.drawText(QRectF(x, y, number.horizontalAdvance(numberText) + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   numberText);
        x += number.horizontalAdvance(numberText) + 4;
        p.setFont(topicFont(first));
        p.setPen(named(SystemColor::cyan, first ? 0.9 : 0.6));
        // A line break inside a topic is drawn as a space, so each topic keeps to its one row.
        p.drawText(QRectF(x, y, box.right() - popupPadding - x, lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, topicPopupText(m_topics[i]));
        y += lineHeight + 4;
    }
}

// ---- AgentHeader ----

AgentHeader::AgentHeader(const AgentViewContext& context, AgentPanelState* state, QWidget* popupHost, QWidget* parent)
    : QWidget(parent), m_context(context), m_state(state), m_popupHost(popupHost), m_row(new QHBoxLayout(this)),
      m_brand(new BrandButton(this)),
      m_title(new BrandTitle(context.isInPopover ? QStringLiteral("Tavrin") : QStringLiteral("Orvanta Tavrin"), this)),
      m_topics(new TopicsButton(this)), m_popup(new TopicsPopup(popupHost)), m_autopilot(new ChipButton({}, {}, this)),
      m_stop(new ChipButton({ChipPart::symbol(QStringLiteral("stop.circle.fill"), 14, named(SystemColor::red))}, {},
                            this)),
      m_clear(new ChipButton({ChipPart::symbol(QStringLiteral("trash"), 12, white(0.5))}, {}, this)),
      m_brandFade(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_row->setContentsMargins(16, 10, 16, 10);
    m_row->setSpacing(6);
    m_row->addWidget(m_brand, 0, Qt::AlignVCenter);
    m_row->addWidget(m_title, 0, Qt::AlignVCenter);
    m_row->addStretch(1);
    // A slot without a factory, or whose factory returns null, leaves no gap and no entry in
    // m_slots. The order of the calls below is the order in the row.
    const auto addSlot = [this](AgentHeaderPills::Slot slot) {
        if (const AgentHeaderPills::Factory factory = AgentHeaderPills::shared().factory(slot))
            if (QWidget* pill = factory(m_context, m_state, this)) {
                m_slots.insert(slot, pill);
                m_row->addWidget(pill, 0, Qt::AlignVCenter);
            }
    };
    addSlot(AgentHeaderPills::Slot::terminalPicker);
    m_row->addWidget(m_topics, 0, Qt::AlignVCenter);
    addSlot(AgentHeaderPills::Slot::contextWindow);
    addSlot(AgentHeaderPills::Slot::toolIterations);
    m_row->addWidget(m_autopilot, 0, Qt::AlignVCenter);
    m_row->addWidget(m_stop, 0, Qt::AlignVCenter);
    m_row->addWidget(m_clear, 0, Qt::AlignVCenter);

    m_stop->setToolTip(QStringLiteral("Stop generation"));
    m_clear->setToolTip(QStringLiteral("Clear conversation"));

    AgentService* service = context.service;
    connect(m_brand, &QAbstractButton::clicked, this, [this] {
        notch::NotchViewRegistry::shared().showAboutPanel();
        if (m_context.notchModel)
            m_context.notchModel->collapse(false, true);
    });
    connect(m_topics, &QAbstractButton::clicked, this, [this] {
        // Only the state changes here; its signal brings refresh, which shows or hides the popup.
        // Opening the topics closes the context view, so the two are not left expanded together.
        m_state->setIsTopicExpanded(!m_state->isTopicExpanded());
        if (m_state->isTopicExpanded())
            m_state->setIsContextExpanded(false);
    });
    connect(m_autopilot, &QAbstractButton::clicked, service,
            [service] { service->setIsAutopilotMode(!service->isAutopilotMode()); });
    connect(m_stop, &QAbstractButton::clicked, service, &AgentService::stopGeneration);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // In the popover the assistant stays with its pane.
        if (!m_context.isInPopover)
            m_context.service->detachTerminal();
        m_context.service->clearConversation();
    });

    m_brandFade->setDuration(300);
    m_brandFade->setEasingCurve(platform::easeInOutCurve());
    // One animation drives both widgets, so mark and title cannot drift apart. The cast holds
    // because the constructor creates m_title as a BrandTitle.
    connect(m_brandFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_brand->setOpacity(value.toDouble());
        static_cast<BrandTitle*>(m_title)->setOpacity(value.toDouble());
    });

    // The braced list needs one common pointer type, so a signal with a different signature needs
    // a connect of its own.
    for (auto signal : {&AgentService::messagesChanged, &AgentService::chatTopicsChanged,
                        &AgentService::isUpdatingTopicsChanged, &AgentService::isAutopilotModeChanged,
                        &AgentService::isProcessingChanged, &AgentService::currentToolCallCountChanged})
        connect(service, signal, this, &AgentHeader::refresh);
    connect(state, &AgentPanelState::isTopicExpandedChanged, this, &AgentHeader::refresh);
    // Set before the first refresh, which then sees no change and starts no fade; the brand takes
    // its initial opacity at once.
    m_hasMessages = !service->messages().isEmpty();
    refreshBrand(false);
    refresh();
}

QString AgentHeader::titleText() const {
    return static_cast<BrandTitle*>(m_title)->text();
}

double AgentHeader::brandOpacity() const {
    return m_brand->opacity();
}

void AgentHeader::refreshBrand(bool animated) {
    // In the notch the brand shows only once there is a conversation; in the popover always.
    const double target = m_context.isInPopover || m_hasMessages ? 1.0 : 0.0;
    // In the popover the brand is visible even without a conversation, but it reacts to clicks
    // only once there are messages.
    m_brand->setEnabled(m_hasMessages);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents, !m_hasMessages);
    // A fade still running would otherwise overwrite the opacity set directly below.
    m_brandFade->stop();
    if (!animated || !isVisible()) {
        m_brand->setOpacity(target);
        static_cast<BrandTitle*>(m_title)->setOpacity(target);
        return;
    }
    // Starts from the current opacity, so a change of direction at 0.4 continues from there
    // without a jump.
    m_brandFade->setStartValue(m_brand->opacity());
    m_brandFade->setEndValue(target);
    m_brandFade->start();
}

void AgentHeader::refresh() {
    AgentService* service = m_context.service;
    const bool hasMessages = !service->messages().isEmpty();
    if (hasMessages != m_hasMessages) {
        m_hasMessages = hasMessages;
        refreshBrand(true);
    }

    const QStringList topics = service->chatTopics();
    const bool updating = service->isUpdatingTopics();
    // A list whose first topic is an empty text counts as having none, but a running update shows
    // the button in either case.
    const bool showTopics = (!topics.isEmpty() && !topics.first().isEmpty()) || updating;
    m_topics->setState(int(topics.size()), updating, m_state->isTopicExpanded());
    m_topics->setVisible(showTopics);
    m_topics->setEnabled(!topics.isEmpty());
    m_topics->setToolTip(topicsToolTipText(topics, updating));
    m_popup->setTopics(topics);
    // The expanded flag is not reset when the topics run out, so the popup comes back by itself
    // once there are topics again.
    m_popup->setVisible(m_state->isTopicExpanded() && !topics.isEmpty());
    if (m_popup->isVisible()) {
        m_popup->raise();
        placePopup();
    }

    // Null when no such pill was created. It shows only during processing, from the first tool
    // call on.
    if (QWidget* iterations = m_slots.value(AgentHeaderPills::Slot::toolIterations))
        iterations->setVisible(service->isProcessing() && service->currentToolCallCount() >= 1);

    const bool autopilot = service->isAutopilotMode();
    const QColor tint = autopilot ? named(SystemColor::orange) : white(0.4);
    ChipLook look;
    look.padding = QMarginsF(8, 3, 8, 3);
    look.spacing = 4;
    look.radius = 6;
    look.fill = autopilot ? named(SystemColor::orange, 0.15) : white(0.05);
    look.stroke = autopilot ? named(SystemColor::orange, 0.3) : white(0.08);
    look.strokeWidth = 0.5;
    m_autopilot->setLook(look);
    m_autopilot->setParts(
        {ChipPart::symbol(autopilot ? QStringLiteral("bolt.fill") : QStringLiteral("bolt.slash"), 10, tint,
                          QFont::DemiBold),
         ChipPart::text(QStringLiteral("Autopilot"), uiFont(10, QFont::Medium), tint)});
    m_autopilot->setToolTip(autopilot ? QStringLiteral("Autopilot ON — actions auto-approved")
                                      : QStringLiteral("Autopilot OFF — actions require approval"));
    m_stop->setVisible(service->isProcessing());
}

void AgentHeader::placePopup() {
    if (!m_popupHost)
        return;
    // Button and popup have different parents, so the corner is converted to the host's
    // coordinates. With the corner at x = 300 and a popup 200 wide, x becomes 300 - 200 + 12 =
    // 112: the widget ends at 312 and the visible box at 300.
    const QPoint topRight = m_topics->mapTo(m_popupHost, QPoint(m_topics->width(), 0));
    const QSize size = m_popup->sizeHint();
    // The box (inside its shadow margin) hangs from the button's top-right corner, 28 points down.
    int x = topRight.x() - size.width() + int(popupShadow);
    // Keeps the popup inside the host. The inner max matters when the popup is the wider one: a
    // host of 200 and a popup of 240 would give an upper bound of -40, below the lower one, which
    // std::clamp does not allow.
    x = std::clamp(x, 0, std::max(0, m_popupHost->width() - size.width()));
    // The shadow margin is taken off so that the box itself, not the widget, sits 28 down: a
    // corner at y = 10 puts the widget at 26 and the box at 38.
    m_popup->setGeometry(x, topRight.y() + 28 - int(popupShadow), size.width(), size.height());
}

// A new width moves the topics button within the row, and the popup, being outside the layout,
// does not follow by itself.
void AgentHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_popup->isVisible())
        placePopup();
}

// A move without a change of size sends no resize event, so the popup has to be placed here as
// well.
void AgentHeader::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (m_popup->isVisible())
        placePopup();
}

} // namespace orvanta::agent::ui
