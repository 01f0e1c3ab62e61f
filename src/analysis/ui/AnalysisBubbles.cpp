/*
 * Draws the row of bubbles that stands for an analysis finding: a close bubble, a main bubble and
 * the first few quick actions. Each bubble pairs a button, which takes clicks and hover, with two
 * animated values. Model signals lead to updateActions(), which matches the action bubbles to the
 * wanted actions, and then to relayout(), which sets the buttons' geometry and title widths.
 * paintEvent() draws the bubbles from that geometry, so a layout must come before a correct paint.
 * Changes made inside notch::withAnimation() animate, because updateActions() and removeItem() ask
 * for the current animation; outside it they take effect at once.
 */
#include "analysis/ui/AnalysisBubbles.h"

#include "analysis/ui/AnimatedValue.h"
#include "analysis/ui/QuickActionButton.h"
#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "platform/Symbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvanta::analysis::ui {

namespace {

using platform::Spring;

constexpr double spacing = 8;
constexpr double marginX = 8; // room for a bubble that grows on hover past the row's ends
constexpr double marginY = 3;
// An upper bound: paintItem() takes half the bubble's height when that is smaller, so a bubble
// less than 52 high has fully round ends.
constexpr double cornerRadius = 26;
constexpr Spring hoverSpring{0.2, 0.7};
constexpr Spring revealSpring{0.6, 0.6};
constexpr Spring panelSpring{0.3, 1.0};

// The measures of one kind of bubble. A titleSize of 0 means symbol alone: layout then adds
// neither gap nor title width, and painting centres the symbol.
struct Style {
    double symbolSize;
    QFont::Weight symbolWeight;
    double titleSize;
    QFont::Weight titleWeight;
    double paddingX;
    double paddingY;
    double gap;
    double hoverScale;
};

Style styleOf(BubbleButton::Kind kind) {
    switch (kind) {
    case BubbleButton::Kind::close:
        return {12, QFont::DemiBold, 0, QFont::Normal, 8, 8, 0, 1.2};
    case BubbleButton::Kind::main:
        return {12, QFont::Bold, 12, QFont::DemiBold, 12, 8, 8, 1.05};
    case BubbleButton::Kind::action:
        // Leaves the switch for the return below it, which also gives the function a value on
        // every path.
        break;
    }
    return {10, QFont::DemiBold, 11, QFont::Medium, 10, 8, 6, 1.05};
}

// Call it with a titleSize above 0, as the callers here check first: Qt rejects a pixel size of 0,
// which is what the close bubble has.
QFont titleFont(const QFont& base, const Style& style) {
    QFont font = base;
    font.setPixelSize(int(style.titleSize));
    font.setWeight(style.titleWeight);
    return font;
}

// The platform's thin material standing in as a translucent dark fill.
QColor thinMaterialColor() {
    return QColor(44, 44, 48, 215);
}

} // namespace

// ---- Buttons ----

BubbleButton::BubbleButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
    // A click on a bubble leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void BubbleButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    emit hoverChanged(true);
}

void BubbleButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    emit hoverChanged(false);
}

// Keeps its own copy of the action. A different action at the same position therefore gets a new
// button in updateActions() instead of a change to this one.
AnalysisBubblesButton::AnalysisBubblesButton(AnalysisResult::QuickAction action, notch::NotchModel* notchModel,
                                             QuickActionServices services, QWidget* parent)
    : BubbleButton(Kind::action, parent), m_action(std::move(action)), m_notchModel(notchModel),
      m_services(std::move(services)) {
    // The title carries terminal output: the application shows tooltips as written.
    setToolTip(m_action.title);
    connect(this, &QAbstractButton::clicked, this, &AnalysisBubblesButton::performAction);
}

void AnalysisBubblesButton::performAction() {
    if (m_notchModel)
        performQuickAction(m_action, QuickActionSurface::bubble, *m_notchModel, m_services);
}

// ---- Row ----

AnalysisBubbles::AnalysisBubbles(notch::NotchModel* notchModel, QuickActionServices services, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_services(std::move(services)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    // Both items are made before either presence is set: a presence change runs relayout(), which
    // reads the buttons of both.
    m_close = makeItem(new BubbleButton(BubbleButton::Kind::close, this));
    m_main = makeItem(new BubbleButton(BubbleButton::Kind::main, this));
    m_close.presence->setValue(1);
    m_main.presence->setValue(1);

    connect(m_close.button, &QAbstractButton::clicked, this, [this] {
        if (m_notchModel)
            notch::withAnimation(panelSpring, [this] { m_notchModel->clearAIAnalysis(); });
    });
    connect(m_main.button, &QAbstractButton::clicked, this, &AnalysisBubbles::mainBubbleClicked);
    connect(notchModel, &notch::NotchModel::analysisResultChanged, this, &AnalysisBubbles::updateActions);
    connect(notchModel, &notch::NotchModel::analysisBubbleTypeChanged, this, &AnalysisBubbles::relayout);
    connect(notchModel, &notch::NotchModel::showAnalysisBubblesChanged, this, [this](bool shown) {
        // The notch takes a leaving row back when the bubble returns before it has gone: a new appearance.
        if (shown)
            appeared();
        else if (m_notchModel)
            m_notchModel->analysisBubblesDisappeared();
    });
    // The panel's width bounds the row, so a resized panel can shorten or restore action titles.
    connect(notchModel, &notch::NotchModel::terminalPanelSizeChanged, this, &AnalysisBubbles::relayout);
    appeared();
    relayout();
}

// The model can be told twice about one row, once when the bubbles are switched off and again
// here.
AnalysisBubbles::~AnalysisBubbles() {
    if (m_notchModel)
        m_notchModel->analysisBubblesDisappeared();
}

// Both animated values are children of the button, so deleting the button ends its animations and
// their connections. Presence starts at 0, and the caller decides whether it jumps or springs to
// 1. Hover changes just the painted scale and needs a repaint; presence also changes the room a
// bubble takes and needs a new layout.
AnalysisBubbles::Item AnalysisBubbles::makeItem(BubbleButton* button) {
    Item item{button, new AnimatedValue(0, button), new AnimatedValue(0, button), false};
    connect(button, &BubbleButton::hoverChanged, item.hover,
            [hover = item.hover](bool hovered) { hover->springTo(hovered ? 1 : 0, hoverSpring); });
    connect(item.hover, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(item.presence, &AnimatedValue::valueChanged, this, &AnalysisBubbles::relayout);
    // Qt does not show a child added to an already visible parent by itself, and action bubbles
    // are made while the row is on screen.
    button->show();
    return item;
}

QList<AnalysisBubblesButton*> AnalysisBubbles::actionButtons() const {
    QList<AnalysisBubblesButton*> buttons;
    for (const Item& item : m_actions) {
        if (!item.leaving)
            buttons.append(static_cast<AnalysisBubblesButton*>(item.button));
    }
    return buttons;
}

// Starts an appearance without action bubbles and reveals them after actionsDelay. The count makes
// an earlier timer harmless: if the row appears as number 4 and again as number 5 before the delay
// has passed, the callback holding 4 does nothing, and the full delay runs from the second
// appearance.
void AnalysisBubbles::appeared() {
    m_showActions = false;
    updateActions();
    const quint64 appearance = ++m_appearance;
    if (!m_notchModel)
        return;
    m_notchModel->scheduler().schedule(actionsDelay, this, [this, appearance] {
        // The spring reaches the bubbles through notch::currentAnimation(), which updateActions()
        // reads during this call.
        if (appearance == m_appearance)
            notch::withAnimation(revealSpring, [this] { setShowActions(true); });
    });
}

void AnalysisBubbles::setShowActions(bool show) {
    if (m_showActions == show)
        return;
    m_showActions = show;
    updateActions();
}

// Matches the bubbles to the wanted actions by position. With three bubbles and two wanted
// actions, the first two are kept or replaced and the third leaves; with one bubble and three
// wanted, two are added at the end.
void AnalysisBubbles::updateActions() {
    QList<AnalysisResult::QuickAction> wanted;
    // Without permission to show, a model or a result, the wanted list stays empty and all bubbles
    // are sent away.
    if (m_showActions && m_notchModel && m_notchModel->analysisResult())
        wanted = m_notchModel->analysisResult()->quickActions.mid(0, maxActions);
    const std::optional<platform::Spring> animation = notch::currentAnimation();

    // Bubbles are known by their position: a changed action at a kept position is replaced in place.
    QList<Item> kept;
    // Works on a copy, since removeItem() may take entries out of m_actions at once. Leaving
    // bubbles no longer hold a position, so they are skipped.
    for (const Item& item : std::as_const(m_actions)) {
        if (!item.leaving)
            kept.append(item);
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        auto* button = static_cast<AnalysisBubblesButton*>(kept[i].button);
        if (i >= wanted.size()) {
            removeItem(kept[i]);
            continue;
        }
        // An unchanged action keeps its button, and with it the hover and any growth under way.
        if (button->action() == wanted[i])
            continue;
        // Found by its button and not by index: leaving bubbles still in m_actions shift the
        // indices.
        for (Item& item : m_actions) {
            if (item.button != button)
                continue;
            Item fresh = makeItem(new AnalysisBubblesButton(wanted[i], m_notchModel, m_services, this));
            // The replacement carries on from the old bubble's presence: one replaced at 0.4 grows
            // from 0.4 to 1 instead of starting over.
            fresh.presence->setValue(item.presence->value());
            if (item.presence->value() < 1)
                fresh.presence->springTo(1, revealSpring);
            // Deleted later, so that a signal the old button may be sending can finish first.
            button->deleteLater();
            item = fresh;
            break;
        }
    }
    for (qsizetype i = kept.size(); i < wanted.size(); ++i) {
        Item item = makeItem(new AnalysisBubblesButton(wanted[i], m_notchModel, m_services, this));
        if (animation)
            item.presence->springTo(1, *animation);
        else
            item.presence->setValue(1);
        m_actions.append(item);
    }
    relayout();
}

// Takes the item by value and looks up the entry by its button. With an animation the entry stays
// in m_actions, marked as leaving, until it has shrunk; without one it goes at once.
void AnalysisBubbles::removeItem(Item item) {
    for (Item& entry : m_actions) {
        if (entry.button != item.button)
            continue;
        entry.leaving = true;
        // A bubble that is fading out must not take a click for an action that is no longer
        // offered.
        entry.button->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Copied out because the entry itself is destroyed by the removal inside drop.
        BubbleButton* button = entry.button;
        const auto drop = [this, button] {
            m_actions.removeIf([button](const Item& i) { return i.button == button; });
            button->deleteLater();
            relayout();
        };
        if (const std::optional<platform::Spring> animation = notch::currentAnimation()) {
            entry.presence->springTo(0, *animation);
            // The target is checked too, so a low value on the way up does not count as gone. A
            // further change before the deletion runs drop again, which finds no entry; a repeated
            // deleteLater() does no harm.
            connect(entry.presence, &AnimatedValue::valueChanged, this, [presence = entry.presence, drop](double v) {
                if (v <= 0.001 && presence->target() == 0)
                    drop();
            });
        } else {
            drop();
        }
        // The loop must end here: drop may have changed the list it walks over, and the entry may
        // be gone.
        return;
    }
}

void AnalysisBubbles::mainBubbleClicked() {
    notch::NotchModel* model = m_notchModel;
    if (!model)
        return;
    if (!model->isExpanded())
        model->expand(notch::NotchPage::terminal, false, 3.0, false);
    // Starts an analysis just when there is neither a result nor one under way, so repeated clicks
    // do not start more.
    if (!model->analysisResult() && !model->isAnalyzing())
        model->analyzeTerminalOutputWithAI();
    // Opens the panel even with the assistant off: the finding is there to be read.
    notch::withAnimation(panelSpring, [this, model] {
        // One animation covers the whole exchange: the panel comes as the row goes, and
        // setShowActions() sends the action bubbles away with the same spring.
        model->hideAssistiveTerminal();
        model->setIsShowAnalysis(true);
        model->setShowAnalysisBubbles(false);
        setShowActions(false);
    });
}

// ---- Layout and painting ----

QString AnalysisBubbles::symbolOf(const Item& item) const {
    switch (item.button->kind()) {
    case BubbleButton::Kind::close:
        return QStringLiteral("xmark.circle.fill");
    case BubbleButton::Kind::action:
        return static_cast<AnalysisBubblesButton*>(item.button)->action().icon;
    case BubbleButton::Kind::main:
        break;
    }
    // Without a model the main bubble falls back to the suggestion look, here and in titleOf().
    switch (m_notchModel ? m_notchModel->analysisBubbleType() : AnalysisBubbleType::suggestion) {
    case AnalysisBubbleType::error:
        return QStringLiteral("exclamationmark.triangle.fill");
    case AnalysisBubbleType::warning:
        return QStringLiteral("exclamationmark.circle.fill");
    case AnalysisBubbleType::suggestion:
        break;
    }
    return QStringLiteral("lightbulb.fill");
}

QString AnalysisBubbles::titleOf(const Item& item) const {
    switch (item.button->kind()) {
    case BubbleButton::Kind::close:
        return {};
    case BubbleButton::Kind::action:
        return static_cast<AnalysisBubblesButton*>(item.button)->action().title;
    case BubbleButton::Kind::main:
        break;
    }
    switch (m_notchModel ? m_notchModel->analysisBubbleType() : AnalysisBubbleType::suggestion) {
    case AnalysisBubbleType::error:
        return QStringLiteral("Error Detected");
    case AnalysisBubbleType::warning:
        return QStringLiteral("Warning Found");
    case AnalysisBubbleType::suggestion:
        break;
    }
    return QStringLiteral("Suggestion");
}

// Takes the title width as an argument so that relayout() can measure shortened titles. An action
// with a symbol 12 wide and a title of 60 needs 12 + 6 + 60 + 2 * 10 = 98.
QSizeF AnalysisBubbles::naturalSize(const Item& item, double titleWidth) const {
    const Style style = styleOf(item.button->kind());
    const QSizeF symbol = platform::symbolSize(symbolOf(item), style.symbolSize);
    double contentHeight = symbol.height();
    double contentWidth = symbol.width();
    if (style.titleSize > 0) {
        contentHeight = std::max(contentHeight, QFontMetricsF(titleFont(font(), style)).height());
        contentWidth += style.gap + titleWidth;
    }
    return {std::ceil(contentWidth + 2 * style.paddingX), std::ceil(contentHeight + 2 * style.paddingY)};
}

double AnalysisBubbles::maxRowWidth() const {
    // No model means practically no bound: this is Qt's largest widget size.
    if (!m_notchModel)
        return QWIDGETSIZE_MAX;
    return m_notchModel->terminalPanelSize().width() * m_notchModel->displayResolutionFactors().x;
}

void AnalysisBubbles::relayout() {
    // These pointers reach into m_actions, so the list must not change while the layout runs.
    // Positions 0 and 1 are the close and main bubbles, which the shortening below relies on.
    QList<Item*> items{&m_close, &m_main};
    for (Item& item : m_actions)
        items.append(&item);

    // Titles at their full width, unless the row would pass its bound: then the actions' titles give way,
    // the longest first.
    QList<double> titles;
    for (Item* item : items) {
        const Style style = styleOf(item->button->kind());
        titles.append(style.titleSize > 0 ? QFontMetricsF(titleFont(font(), style)).horizontalAdvance(titleOf(*item))
                                          : 0);
    }
    const auto rowWidth = [&](const QList<double>& widths) {
        double width = 2 * marginX;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const double p = std::clamp(items[i]->presence->value(), 0.0, 1.0);
            // Presence scales both the bubble and the gap before it: at 0.5 a bubble 100 wide
            // takes 50 + 4, so its neighbours move smoothly.
            width += naturalSize(*items[i], widths[i]).width() * p + (i > 0 ? spacing * p : 0);
        }
        return width;
    };
    const double bound = maxRowWidth();
    double excess = rowWidth(titles) - bound;
    // Each round shortens the longest action title by its share of the excess, but by at least 1,
    // which makes the loop end. With titles of 120 and 60 and an excess of 30, the first becomes
    // 105, and the next round starts from the remaining excess of about 15.
    while (excess > 0.5) {
        qsizetype widest = -1;
        for (qsizetype i = 2; i < items.size(); ++i) {
            if (widest < 0 || titles[i] > titles[widest])
                widest = i;
        }
        // With no action bubbles, or no title left to cut, the row is allowed to pass its bound.
        if (widest < 0 || titles[widest] <= 1)
            break;
        titles[widest] = std::max(0.0, titles[widest] - std::max(1.0, excess / double(items.size() - 2)));
        excess = rowWidth(titles) - bound;
    }

    double height = 0;
    for (qsizetype i = 0; i < items.size(); ++i)
        height = std::max(height, naturalSize(*items[i], titles[i]).height());
    double x = marginX;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const double p = std::clamp(items[i]->presence->value(), 0.0, 1.0);
        const QSizeF size = naturalSize(*items[i], titles[i]);
        if (i > 0)
            x += spacing * p;
        // The button gets its full size whatever its presence; just the step to the next bubble
        // shrinks. Bubbles can overlap while one comes or goes.
        items[i]->button->setGeometry(QRectF(QPointF(x, marginY + (height - size.height()) / 2), size).toRect());
        // paintItem() reads this width back to shorten the title to the room given here.
        items[i]->button->setProperty("titleWidth", titles[i]);
        x += size.width() * p;
    }
    const QSize size(int(std::ceil(x + marginX)), int(std::ceil(height + 2 * marginY)));
    // The parent is told about a new size hint just when it differs, since this runs at each step
    // of a presence animation.
    if (size != m_size) {
        m_size = size;
        resize(size);
        updateGeometry();
    }
    // Needed even at an unchanged size: a symbol, a title or a bubble's place may have changed.
    update();
}

QSize AnalysisBubbles::sizeHint() const {
    return m_size;
}

// Title widths and heights are measured with the widget's font, so the old layout no longer fits.
void AnalysisBubbles::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

// The flag pairs the calls: the dismiss timer is paused once per visit and resumed once in
// leaveEvent(), even if Qt reports an enter twice.
void AnalysisBubbles::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (m_hovered || !m_notchModel)
        return;
    m_hovered = true;
    m_notchModel->setIsAnalysisBubbleHovered(true);
    m_notchModel->pauseAIBubbleDismissTimer();
}

void AnalysisBubbles::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!m_hovered || !m_notchModel)
        return;
    m_hovered = false;
    m_notchModel->setIsAnalysisBubbleHovered(false);
    m_notchModel->resumeAIBubbleDismissTimer();
}

void AnalysisBubbles::paintItem(QPainter& p, const Item& item) const {
    const Style style = styleOf(item.button->kind());
    const double presence = item.presence->value();
    if (presence <= 0)
        return;
    const QRectF rect = item.button->geometry();
    const double hoverScale = 1 + (style.hoverScale - 1) * item.hover->value();
    // Entering: in from the leading edge, fading in and growing from 0.3; leaving: fading and shrinking.
    const double transitionScale = 0.3 + 0.7 * std::max(0.0, presence);
    // An entering bubble starts half its width to the left: 100 wide at presence 0.5, it is drawn
    // 25 to the left. The minimum keeps a spring that overshoots 1 from pushing it to the right.
    const double shift = item.leaving ? 0 : -(1 - std::min(1.0, presence)) * rect.width() / 2;

    p.save();
    // Clamped because a spring may pass 1, while the scale above is left free to overshoot.
    p.setOpacity(std::clamp(presence, 0.0, 1.0));
    // Moves the origin to the bubble's centre before scaling and back by half its size afterwards,
    // so it grows around its middle and not from a corner.
    p.translate(rect.center() + QPointF(shift, 0));
    p.scale(hoverScale * transitionScale, hoverScale * transitionScale);
    p.translate(-rect.width() / 2, -rect.height() / 2);
    const QRectF local(QPointF(), rect.size());
    const double radius = std::min(cornerRadius, local.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(thinMaterialColor());
    p.drawRoundedRect(local, radius, radius);

    const QString symbol = symbolOf(item);
    const QSizeF symbolBox = platform::symbolSize(symbol, style.symbolSize);
    const QRectF content = local.adjusted(style.paddingX, style.paddingY, -style.paddingX, -style.paddingY);
    QRectF symbolRect(QPointF(content.left(), content.center().y() - symbolBox.height() / 2), symbolBox);
    // Without a title there is nothing to the right of the symbol, so it goes to the middle.
    if (style.titleSize <= 0)
        symbolRect.moveCenter(content.center());
    platform::drawSymbol(p, symbol, symbolRect, Qt::white, style.symbolSize, style.symbolWeight);
    if (style.titleSize > 0) {
        const QFont font = titleFont(this->font(), style);
        p.setFont(font);
        p.setPen(Qt::white);
        const double titleWidth = item.button->property("titleWidth").toDouble();
        const QRectF titleRect(symbolRect.right() + style.gap, content.top(), titleWidth + 1, content.height());
        // The extra half pixel keeps rounding from shortening a title that has its full measured
        // width.
        const QString title =
            item.button->kind() == BubbleButton::Kind::action
                ? shownActionTitle(static_cast<AnalysisBubblesButton*>(item.button)->action(), font, titleWidth + 0.5)
                : QFontMetricsF(font).elidedText(titleOf(item), Qt::ElideRight, titleWidth + 0.5);
        // Single-line drawing treats a line break in a title as a space.
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    }
    p.restore();
}

void AnalysisBubbles::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintItem(p, m_close);
    paintItem(p, m_main);
    // Leaving bubbles are still in this list and are painted until they have gone. Where bubbles
    // overlap, the later one lies on top.
    for (const Item& item : m_actions)
        paintItem(p, item);
}

} // namespace orvanta::analysis::ui
