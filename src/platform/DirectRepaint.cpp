#include "platform/DirectRepaint.h"

#include "platform/X11.h"

#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <vector>

namespace orvanta::platform {

namespace {

// Set while this file renders into its own images: paint events sent meanwhile change nothing on the screen.
bool renderingOwnImage = false;

struct OwnRendering {
    OwnRendering() { renderingOwnImage = true; }
    ~OwnRendering() { renderingOwnImage = false; }
};

// What the window shows over a widget's area without the widget: everything its ancestors and the siblings
// beneath it paint there. Kept until the toolkit repaints part of the area (whatever it repaints there, it
// paints the widget over again, so the widget's paint events tell; its ancestors' too), then each frame is that
// picture with only the widget's own painting over it.
class Backdrop final : public QObject {
  public:
    explicit Backdrop(QWidget* widget) : QObject(widget), m_widget(widget) { all().insert(widget, this); }
    ~Backdrop() override { all().remove(m_widget); }

    static Backdrop* of(QWidget* widget) { return all().value(widget); }

    bool repaint(QWidget* top, const QRegion& shown, const QRect& inWindow, double ratio) {
        watchAncestors(top);
        const OwnRendering own;
        if (!m_valid || inWindow != m_inWindow || ratio != m_ratio) {
            m_inWindow = inWindow;
            m_ratio = ratio;
            m_backdrop = cleared(inWindow.size() * ratio, ratio);
            m_frame = m_backdrop;
            m_hidingWidget = true;
            top->render(&m_backdrop, QPoint(), QRegion(inWindow), QWidget::DrawChildren);
            m_hidingWidget = false;
            m_valid = true;
        }
        m_frame.detach();
        std::memcpy(m_frame.bits(), m_backdrop.constBits(), size_t(m_backdrop.sizeInBytes()));
        m_widget->render(&m_frame, QPoint(), shown, QWidget::RenderFlags());
        return x11::putImage(quint32(top->winId()), m_frame, inWindow.topLeft() * ratio);
    }

    void forget() { m_valid = false; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        if (m_hidingWidget && watched == m_widget)
            return true; // the backdrop is what lies under the widget
        if (!renderingOwnImage && m_valid) {
            // The toolkit repaints part of the window: what lies under the area may have changed.
            auto* w = static_cast<QWidget*>(watched);
            const QRect area(w->mapFrom(m_widget->window(), m_inWindow.topLeft()), m_inWindow.size());
            if (static_cast<QPaintEvent*>(event)->region().intersects(area))
                m_valid = false;
        }
        return false;
    }

  private:
    static QHash<QWidget*, Backdrop*>& all() {
        static QHash<QWidget*, Backdrop*> backdrops;
        return backdrops;
    }

    static QImage cleared(const QSize& size, double ratio) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A translucent window's backing store starts each repaint cleared, then every widget paints in turn.
        image.fill(Qt::transparent);
        return image;
    }

    // The widget and each of its ancestors, watched for the toolkit's repaints (again when it moved elsewhere).
    void watchAncestors(QWidget* top) {
        size_t i = 0;
        bool same = true;
        for (QWidget* w = m_widget; w; w = w == top ? nullptr : w->parentWidget(), ++i)
            same = same && i < m_watched.size() && m_watched[i] == w;
        if (same && i == m_watched.size())
            return;
        for (const QPointer<QWidget>& w : m_watched)
            if (w)
                w->removeEventFilter(this);
        m_watched.clear();
        for (QWidget* w = m_widget; w; w = w == top ? nullptr : w->parentWidget()) {
            w->installEventFilter(this);
            m_watched.emplace_back(w);
        }
        m_valid = false;
    }

    QWidget* m_widget;
    std::vector<QPointer<QWidget>> m_watched;
    QImage m_backdrop;
    QImage m_frame;
    QRect m_inWindow;
    double m_ratio = 0;
    bool m_valid = false;
    bool m_hidingWidget = false;
};

// Whether anything the toolkit paints after the widget (its children, and what lies above it or above an
// ancestor) covers part of the area: then the widget's painting is not the top of the picture there.
bool coveredAbove(QWidget* widget, QWidget* top, const QRect& inWindow) {
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && w->isVisible() && QRect(w->mapTo(top, QPoint()), w->size()).intersects(inWindow))
            return true;
    }
    for (QWidget* w = widget; w != top; w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            auto* s = qobject_cast<QWidget*>(siblings[i]);
            if (s && !s->isWindow() && s->isVisible() &&
                QRect(s->mapTo(top, QPoint()), s->size()).intersects(inWindow))
                return true;
        }
    }
    return false;
}

} // namespace

bool repaintDirectly(QWidget* widget, const QRect& area) {
    if (!widget || area.isEmpty() || !widget->isVisible() || !x11::connection())
        return false;
    QWidget* top = widget->window();
    QWindow* handle = top->windowHandle();
    if (!handle || !handle->isExposed() || !top->testAttribute(Qt::WA_TranslucentBackground))
        return false;
    const double ratio = top->devicePixelRatioF();
    if (ratio != std::round(ratio))
        return false;
    // Only what the widget shows of the area: what lies outside it, and what its ancestors clip, stays.
    const QRegion shown = widget->visibleRegion() & QRegion(area);
    if (shown.isEmpty())
        return false;
    const QRect inWidget = shown.boundingRect();
    const QRect inWindow(widget->mapTo(top, inWidget.topLeft()), inWidget.size());
    Backdrop* backdrop = Backdrop::of(widget);
    if (widget != top && !coveredAbove(widget, top, inWindow)) {
        if (!backdrop)
            backdrop = new Backdrop(widget);
        return backdrop->repaint(top, shown, inWindow, ratio);
    }
    if (backdrop)
        backdrop->forget();
    const OwnRendering own;
    QImage frame(inWindow.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    top->render(&frame, QPoint(), QRegion(inWindow), QWidget::DrawChildren);
    return x11::putImage(quint32(top->winId()), frame, inWindow.topLeft() * ratio);
}

} // namespace orvanta::platform
