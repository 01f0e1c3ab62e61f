/*
 * Supplies the widgets that fill the notch: pages for the expanded state, click zones for the
 * collapsed state, and the bar of buttons that changes page. Views read their state from a shared
 * NotchModel and send clicks back to it as expand, collapse or setPage calls. The page host builds
 * a view through NotchViewRegistry, with built-in fallbacks, cross-fades it with the outgoing one,
 * and emits sizeChanged so that the surrounding layout can follow. The navigation bar places its
 * buttons by hand, because they must leave a gap over the hardware notch.
 */
#include "notch/NotchPages.h"

#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "notch/NotchViewRegistry.h"
#include "platform/BrandMark.h"
#include "platform/Spring.h"
#include "platform/Symbols.h"
#include "settings/AppSettings.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <cmath>

namespace orvanta::notch {

// NotchPage::main itself is not in this set, nor is the now-playing notification.
bool isOnMainPage(NotchPage page) {
    return page == NotchPage::terminal || page == NotchPage::agent || page == NotchPage::music ||
           page == NotchPage::settings;
}

// Fade length in seconds, used for a page both when it arrives and when it leaves. Zero means that
// showPage swaps the view without an animation.
double pageFadeDuration(NotchPage page) {
    switch (page) {
    case NotchPage::terminal:
    case NotchPage::music:
    case NotchPage::agent:
        return 0.5;
    case NotchPage::nowPlayingNotification:
        return 0.1;
    case NotchPage::main:
    case NotchPage::settings:
        return 0;
    }
    return 0;
}

double notchBandHeight(const DisplayResolutionFactors& factors) {
    return std::min(38 * factors.y, 39.6);
}

double hardwareNotchWidth(const DisplayResolutionFactors& factors) {
    return 220 * factors.x;
}

// ---- Main page ----

NotchMainView::NotchMainView(NotchModel* model, QWidget* parent) : QWidget(parent), m_model(model) {
    // The title's position is derived from the vertical factor, so a new factor needs a repaint
    // even when the widget keeps its size.
    connect(model, &NotchModel::displayResolutionFactorsChanged, this, qOverload<>(&QWidget::update));
}

QFont NotchMainView::titleFont() const {
    QFont font = QWidget::font();
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    return font;
}

// With a height of 200, a factor of 1 and a title 20 high, the group is 38 + 20 + 20 = 78, so the
// title starts at (200 - 78) / 2 + 58 = 119.
QRectF NotchMainView::titleRect() const {
    // The band and the title form one group centred in the view.
    const double band = 38 * m_model->displayResolutionFactors().y;
    const QFontMetricsF metrics(titleFont());
    const double titleHeight = metrics.height();
    const double group = band + 20 + titleHeight;
    const double top = (height() - group) / 2 + band + 20;
    return {0, top, double(width()), titleHeight};
}

void NotchMainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(titleFont());
    p.setPen(Qt::white);
    p.drawText(titleRect(), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Orvanta"));
}

// ---- Empty page ----

EmptyPageView::EmptyPageView(NotchModel* model, NotchPage page, QWidget* parent)
    : QWidget(parent), m_model(model), m_page(page) {
    // The size hint is computed from the model's geometry, so a change there makes the old hint
    // stale.
    connect(model, &NotchModel::geometryChanged, this, &QWidget::updateGeometry);
}

// Asks the notch geometry how large it would be if expanded on the given page, whatever state the
// model is in now. The band is taken off the height because the page gets only the space beyond
// it, and the result is held at zero when the notch is no taller than the band.
QSize pageContentSize(const NotchModel& model, NotchPage page) {
    NotchGeometryInput in = model.geometryInput();
    in.isExpanded = true;
    in.page = page;
    const double band = notchBandHeight(in.factors);
    return {int(std::lround(notchWidth(in))), int(std::lround(std::max(0.0, notchHeight(in) - band)))};
}

QSize EmptyPageView::sizeHint() const {
    return pageContentSize(*m_model, m_page);
}

// ---- Page switch ----

PageSwitch::PageSwitch(NotchModel* model, QWidget* parent) : PressArea(parent), m_model(model) {}

// A registered factory takes precedence. If there is none, or it returns null, the main page gets
// the built-in title view and other pages an EmptyPageView, so callers can use the result without
// a null check.
QWidget* PageSwitch::makeView(NotchPage page) {
    if (const NotchViewRegistry::PageFactory factory = NotchViewRegistry::shared().pageView(page))
        if (QWidget* view = factory(m_model, this))
            return view;
    if (page == NotchPage::main)
        return new NotchMainView(m_model, this);
    return new EmptyPageView(m_model, page, this);
}

// Without a current page this is a default QSizeF, which is invalid (-1 by -1) and not zero by
// zero.
QSizeF PageSwitch::currentSize() const {
    if (!m_current)
        return {};
    return QSizeF(preferredSize(*m_current));
}

// Views that are fading out remain children until they are deleted, so the property set in
// showPage is what tells them apart from other child widgets.
int PageSwitch::leavingCount() const {
    int n = 0;
    for (QObject* child : children())
        if (child != m_current && child->isWidgetType() && child->property("orvantaLeaving").toBool())
            ++n;
    return n;
}

// The view owns the effect and is the parent of the animation, so both go away with it if it is
// deleted early. A finished fade-in removes the effect, so the view paints directly again; a
// finished fade-out deletes the view, through deleteLater because the call comes from a signal of
// the view's own child.
void PageSwitch::fade(QWidget* view, bool in, double seconds) {
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(in ? 0 : 1);
    view->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", view);
    animation->setDuration(int(std::lround(seconds * 1000)));
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    animation->setEasingCurve(in ? platform::easeInCurve() : platform::easeOutCurve());
    connect(animation, &QAbstractAnimation::finished, view, [view, in] {
        if (in)
            view->setGraphicsEffect(nullptr);
        else
            view->deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Replaces the shown view, or clears it when page is empty. The outgoing view fades for its own
// page's duration and the incoming one for its own: going from terminal to settings, the terminal
// fades over 500 ms while settings appears at once.
void PageSwitch::showPage(std::optional<NotchPage> page) {
    // Asking for the same page again does nothing, unless that page has no view, in which case it
    // is built again.
    if (page == m_page && (m_current || !page))
        return;
    if (m_current) {
        QWidget* leaving = m_current;
        // Cleared before the fade starts, so that currentSize, resizeEvent and eventFilter stop
        // treating the outgoing view as the page.
        m_current = nullptr;
        leaving->removeEventFilter(this);
        leaving->setProperty("orvantaLeaving", true);
        // Once it is gone the notch lays out without it.
        connect(leaving, &QObject::destroyed, this,
                [this] { QMetaObject::invokeMethod(this, &PageSwitch::sizeChanged, Qt::QueuedConnection); });
        // m_page still holds the outgoing page here. A hidden host skips the fade and deletes the
        // view immediately.
        const double seconds = m_page ? pageFadeDuration(*m_page) : 0;
        if (seconds > 0 && isVisible())
            fade(leaving, false, seconds);
        else
            delete leaving;
    }
    m_page = page;
    if (page) {
        QWidget* view = makeView(*page);
        view->installEventFilter(this);
        view->setGeometry(QRect(QPoint(), preferredSize(*view)));
        view->show();
        // Keeps the new page above the one that is still fading out.
        view->raise();
        m_current = view;
        if (const double seconds = pageFadeDuration(*page); seconds > 0 && isVisible())
            fade(view, true, seconds);
    }
    // Sent after m_current and m_page are updated, so a listener that calls currentSize gets the
    // new page's size.
    emit sizeChanged();
}

// A layout request reaching the page view means its content may want a different size. The event
// is only observed here and still goes on to the view through the base class.
bool PageSwitch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_current && event->type() == QEvent::LayoutRequest)
        emit sizeChanged();
    return PressArea::eventFilter(watched, event);
}

void PageSwitch::resizeEvent(QResizeEvent* event) {
    PressArea::resizeEvent(event);
    // Only the current page follows the host's size; a view that is fading out keeps the geometry
    // it had.
    if (m_current)
        m_current->setGeometry(QRect(QPoint(), size()));
}

void PageSwitch::released(PressGesture::Kind kind) {
    // A single click on a part of the page that takes no click itself closes the notch on some pages.
    if (kind != PressGesture::Kind::tap || !m_page)
        return;
    switch (*m_page) {
    case NotchPage::terminal:
        // m_page is the page shown here and may differ from the model's page, so the terminal
        // closes the notch only while the model is still expanded on it.
        if (m_model->isExpanded() && m_model->page() == NotchPage::terminal)
            m_model->collapse(true, true);
        break;
    case NotchPage::music:
    case NotchPage::settings:
        m_model->collapse(true, true);
        break;
    case NotchPage::main:
    case NotchPage::nowPlayingNotification:
    case NotchPage::agent:
        break;
    }
}

// ---- Collapsed zones ----

CollapsedZoneView::CollapsedZoneView(NotchModel* model, CollapsedZone zone, QWidget* parent)
    : PressArea(parent), m_model(model), m_zone(zone) {}

void CollapsedZoneView::released(PressGesture::Kind kind) {
    if (!PressGesture::opens(kind))
        return;
    const settings::AppSettings* s = m_model->appSettings();
    // The page to open depends on which zone was clicked and on which integrations are enabled,
    // read at the time of the click.
    m_model->expand(collapsedClickPage(m_zone, s->enableAppleMusicIntegration(), s->enableAI()), false, 3.0, false);
}

// ---- Right side ----

RightSideView::RightSideView(NotchModel* model, QWidget* parent) : PressArea(parent), m_model(model) {
    connect(model->appSettings(), &settings::AppSettings::enableAppleMusicIntegrationChanged, this,
            &RightSideView::refresh);
    connect(model, &NotchModel::geometryChanged, this, &RightSideView::refresh);
    refresh();
}

// Creates or removes the now-playing indicator to match the current state. It exists only while
// the notch is collapsed, not idle-minimal, the music integration is on and a factory is
// registered. Repeated calls keep an existing indicator and just fit it to the slot again.
void RightSideView::refresh() {
    const bool shown = !m_model->isExpanded() && !m_model->isIdleMinimal();
    const bool indicator = shown && m_model->appSettings()->enableAppleMusicIntegration();
    const auto& factory = NotchViewRegistry::shared().nowPlayingView();
    if (!indicator || !factory) {
        // Deleting a null pointer is harmless, so this branch can run repeatedly. The test further
        // down relies on m_nowPlaying reading as null after the delete.
        delete m_nowPlaying.data();
    } else if (!m_nowPlaying) {
        m_nowPlaying = factory(m_model, this);
        if (m_nowPlaying) {
            // The indicator draws only; the slot takes its clicks.
            m_nowPlaying->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_nowPlaying->show();
        }
    }
    if (m_nowPlaying)
        m_nowPlaying->setGeometry(rect());
}

double RightSideView::contentHeight() const {
    // An invalid preferred size has a negative height, which is raised to zero.
    return m_nowPlaying ? std::max(0, preferredSize(*m_nowPlaying).height()) : 0;
}

void RightSideView::resizeEvent(QResizeEvent* event) {
    PressArea::resizeEvent(event);
    if (m_nowPlaying)
        m_nowPlaying->setGeometry(rect());
}

void RightSideView::released(PressGesture::Kind kind) {
    if (!PressGesture::opens(kind))
        return;
    const settings::AppSettings* s = m_model->appSettings();
    m_model->expand(collapsedClickPage(CollapsedZone::rightEnd, s->enableAppleMusicIntegration(), s->enableAI()), false,
                    3.0, false);
}

// ---- Page bar ----

namespace {
constexpr double barItemSpacing = 4;
constexpr double barGroupPadding = 6;

} // namespace

PageBarButton::PageBarButton(NotchModel* model, Kind kind, QWidget* parent)
    : QAbstractButton(parent), m_model(model), m_kind(kind) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, &PageBarButton::activate);
    connect(model, &NotchModel::pageChanged, this, qOverload<>(&QWidget::update));
}

void PageBarButton::setPage(const QString& icon, const QString& label, NotchPage page) {
    m_icon = icon;
    m_label = label;
    m_page = page;
    updateGeometry();
}

// The logo is an action and not a page, so it never shows as selected.
bool PageBarButton::isSelected() const {
    switch (m_kind) {
    case Kind::page:
        return m_page && m_model->page() == *m_page;
    case Kind::settings:
        return m_model->page() == NotchPage::settings;
    case Kind::logo:
        return false;
    }
    return false;
}

QFont PageBarButton::labelFont(QFont::Weight weight) const {
    QFont font = QWidget::font();
    font.setPixelSize(11);
    font.setWeight(weight);
    return font;
}

// The size of the visible label with its padding, which sizeHint, hitButton, paintEvent and the
// bar's layout share. Changing the padding here means changing the insets in paintEvent too.
QSizeF PageBarButton::labelSize() const {
    switch (m_kind) {
    case Kind::logo:
        return {14 + 10, 14 + 10};
    case Kind::settings: {
        const QSizeF symbol = platform::symbolSize("gearshape.fill", 11);
        return {symbol.width() + 10, symbol.height() + 10};
    }
    case Kind::page: {
        const QSizeF symbol = platform::symbolSize(m_icon, 11);
        const QFontMetricsF metrics(labelFont(QFont::Medium));
        const double text = metrics.horizontalAdvance(m_label);
        const double height = std::max(symbol.height(), metrics.height());
        // Ten units of padding at each side and five above and below. A symbol 12 wide with text
        // 44 wide gives 20 + 12 + 4 + 44 = 80; an empty symbol also drops the gap of 4.
        return {20 + symbol.width() + (symbol.isEmpty() ? 0 : barItemSpacing) + text, height + 10};
    }
    }
    return {};
}

QSize PageBarButton::sizeHint() const {
    const QSizeF label = labelSize();
    return {int(std::ceil(label.width())), int(std::ceil(label.height()))};
}

// Limits the logo and gear to their capsule. QAbstractButton ignores a press for which this
// returns false, so the press passes on to the parent bar.
bool PageBarButton::hitButton(const QPoint& position) const {
    const QSizeF label = labelSize();
    const QRectF box(QPointF((width() - label.width()) / 2, (height() - label.height()) / 2), label);
    switch (m_kind) {
    case Kind::page:
        // The label's frame reaches the bar's full height.
        return rect().contains(position);
    case Kind::logo:
    case Kind::settings: {
        QPainterPath shape;
        shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
        return shape.contains(position);
    }
    }
    return false;
}

void PageBarButton::activate() {
    switch (m_kind) {
    case Kind::logo:
        // The notch is collapsed first, then the about panel is opened.
        m_model->collapse(false, true);
        NotchViewRegistry::shared().showAboutPanel();
        break;
    case Kind::page:
        // A click on the page already shown changes nothing and starts no animation.
        if (m_page && !isSelected())
            withAnimation(expandSpring, [&] { m_model->setPage(*m_page); });
        break;
    case Kind::settings:
        if (!isSelected())
            withAnimation(expandSpring, [&] { m_model->setPage(NotchPage::settings); });
        break;
    }
}

void PageBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF label = labelSize();
    // The label is centred in the widget, so a page button stretched to the bar's height still
    // draws its capsule at label height.
    const QRectF box(QPointF((width() - label.width()) / 2, (height() - label.height()) / 2), label);
    const bool selected = isSelected();
    const QColor content = QColor::fromRgbF(1, 1, 1, selected ? 0.9f : 0.35f);
    switch (m_kind) {
    case Kind::logo:
        // Taking 5 off each side undoes the padding added in labelSize, leaving a mark of 14 by
        // 14.
        platform::paintBrandMark(p, box.adjusted(5, 5, -5, -5), QColor::fromRgbF(1, 1, 1, 0.85f));
        break;
    case Kind::settings:
        if (selected) {
            QPainterPath capsule;
            capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
            p.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.12f));
        }
        platform::drawSymbol(p, "gearshape.fill", box.adjusted(5, 5, -5, -5), content, 11, QFont::DemiBold);
        break;
    case Kind::page: {
        if (selected) {
            // No glass here: the plain capsule, filled and outlined.
            const QRectF outline = box.adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath capsule;
            capsule.addRoundedRect(outline, outline.height() / 2, outline.height() / 2);
            p.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.12f));
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.3f), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            p.drawPath(capsule);
        }
        const QSizeF symbol = platform::symbolSize(m_icon, 11);
        double x = box.left() + 10;
        if (!symbol.isEmpty()) {
            platform::drawSymbol(p, m_icon, QRectF(QPointF(x, box.center().y() - symbol.height() / 2), symbol), content,
                                 11, QFont::DemiBold);
            x += symbol.width() + barItemSpacing;
        }
        p.setFont(labelFont(QFont::Medium));
        p.setPen(content);
        p.drawText(QRectF(x, box.top(), box.right() - 10 - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
        break;
    }
    }
}

PageNavigationBar::PageNavigationBar(NotchModel* model, QWidget* parent) : PressArea(parent), m_model(model) {
    m_logo = new PageBarButton(model, PageBarButton::Kind::logo, this);
    m_terminal = new PageBarButton(model, PageBarButton::Kind::page, this);
    m_terminal->setPage(QStringLiteral("apple.terminal"), QStringLiteral("Terminal"), NotchPage::terminal);
    m_agent = new PageBarButton(model, PageBarButton::Kind::page, this);
    m_agent->setPage(QStringLiteral("rectangle.3.group.bubble"), QStringLiteral("Tavrin"), NotchPage::agent);
    m_music = new PageBarButton(model, PageBarButton::Kind::page, this);
    m_music->setPage(QStringLiteral("music.note"), QStringLiteral("Music"), NotchPage::music);
    m_settings = new PageBarButton(model, PageBarButton::Kind::settings, this);
    const settings::AppSettings* s = model->appSettings();
    connect(s, &settings::AppSettings::enableAIChanged, this, &PageNavigationBar::refresh);
    connect(s, &settings::AppSettings::enableAppleMusicIntegrationChanged, this, &PageNavigationBar::refresh);
    connect(model, &NotchModel::displayResolutionFactorsChanged, this, &PageNavigationBar::refresh);
    // Needs to come last, since refresh and the layout it runs use all five buttons.
    refresh();
}

// Tests isHidden and not isVisible, so buttons that have not been switched off are still listed
// while the bar itself is not on screen.
QList<PageBarButton*> PageNavigationBar::buttons() const {
    QList<PageBarButton*> shown;
    for (PageBarButton* b : {m_logo, m_terminal, m_agent, m_music, m_settings})
        if (!b->isHidden())
            shown << b;
    return shown;
}

void PageNavigationBar::refresh() {
    const settings::AppSettings* s = m_model->appSettings();
    m_agent->setVisible(s->enableAI());
    m_music->setVisible(s->enableAppleMusicIntegration());
    // No layout manager is involved, so the positions must be computed again whenever a button
    // appears or disappears.
    layoutButtons();
}

void PageNavigationBar::layoutButtons() {
    // Two groups beside a clear gap over the physical notch: the logo and the terminal and assistant buttons
    // (pushed to the gap), then the music button and the gear (pushed apart).
    const double n = hardwareNotchWidth(m_model->displayResolutionFactors());
    // Width of the space on either side of the gap. A bar 640 wide with a gap of 220 leaves 210
    // each; a bar narrower than the gap leaves zero.
    const double group = std::max(0.0, (width() - n) / 2);
    const double h = height();
    auto place = [&](PageBarButton* b, double x, bool fullHeight) {
        const QSizeF label = b->labelSize();
        const double bh = fullHeight ? h : label.height();
        // toAlignedRect rounds outwards, so a fractional label size is never cut off.
        b->setGeometry(QRectF(x, (h - bh) / 2, label.width(), bh).toAlignedRect());
    };
    place(m_logo, barGroupPadding, false);
    double right = group - barGroupPadding;
    // Works leftwards from the gap, so the agent button sits next to it and the terminal button
    // takes that place when the agent is hidden. With a side of 210 and an agent button 80 wide,
    // it starts at 204 - 80 = 124, and the terminal button ends at 120.
    for (PageBarButton* b : {m_agent, m_terminal}) {
        if (b->isHidden())
            continue;
        right -= b->labelSize().width();
        place(b, right, true);
        right -= barItemSpacing;
    }
    const double rightGroup = group + n;
    if (!m_music->isHidden())
        place(m_music, rightGroup + barGroupPadding, true);
    // The gear is anchored to the right edge, so it stays put whether or not the music button is
    // shown.
    place(m_settings, width() - barGroupPadding - m_settings->labelSize().width(), false);
}

void PageNavigationBar::resizeEvent(QResizeEvent* event) {
    PressArea::resizeEvent(event);
    layoutButtons();
}

void PageNavigationBar::released(PressGesture::Kind) {
    // A click or a drag of any length on a part no button takes closes the notch.
    m_model->collapse(true, false);
}

} // namespace orvanta::notch
