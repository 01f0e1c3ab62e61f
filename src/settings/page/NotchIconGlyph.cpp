/*
 * Draws one notch icon centred in a fixed frame, either as an animated icon or as a coloured
 * symbol. show() picks the kind and, where a factory is registered, creates a live layer whose
 * change signal drives the repaints. The show, hide and ancestor events all lead to
 * updateRunning(), which alone decides whether that layer runs.
 */
#include "settings/page/NotchIconGlyph.h"

#include "notch/NotchIcons.h"
#include "notch/NotchViewRegistry.h"
#include "platform/DirectRepaint.h"
#include "platform/Symbols.h"

#include <QEvent>
#include <QPainter>

namespace orvanta::settings::page {

NotchIconGlyph::NotchIconGlyph(QSize frame, QWidget* parent) : QWidget(parent), m_frame(frame) {
    setFixedSize(frame);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Hides QWidget::show(), so making the glyph visible through this type needs setVisible(true). A
// call with the same icon keeps the layer, and its animation goes on undisturbed while scale and
// colour change.
void NotchIconGlyph::show(const QString& id, double symbolSize, double animatedScale, const QColor& colour) {
    const bool animated = notch::NotchViewRegistry::animatedIconFrame(id).has_value();
    if (id != m_id || animated != m_animated) {
        delete m_layer;
        if (animated)
            if (const auto factory = notch::NotchViewRegistry::shared().animatedIcon(id)) {
                // The layer is a child of the glyph and may be null; painting then falls back to
                // the still form.
                m_layer = factory(this);
                if (m_layer)
                    connect(m_layer, &notch::NotchLayer::changed, this, [this] {
                        // Many times a second: straight to the window where it can be.
                        if (!platform::repaintDirectly(this, rect()))
                            update();
                    });
                updateRunning();
            }
    }
    m_id = id;
    m_animated = animated;
    m_symbolSize = symbolSize;
    m_scale = animatedScale;
    m_colour = colour;
    update();
}

bool NotchIconGlyph::isAnimating() const {
    return m_layer && m_layer->isRunning();
}

void NotchIconGlyph::updateRunning() {
    // visibleRegion() is clipped by the ancestors, so it is empty once the glyph is scrolled out
    // of sight although isVisible() still holds.
    if (m_layer)
        m_layer->setRunning(isVisible() && !visibleRegion().isEmpty());
}

void NotchIconGlyph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Scrolling moves a scroll area's content, never this: its ancestors tell.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // Shown again, it adds only ancestors it does not watch yet.
        if (m_watched.contains(w))
            continue;
        m_watched.append(w);
        w->installEventFilter(this);
    }
    updateRunning();
}

void NotchIconGlyph::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateRunning();
}

bool NotchIconGlyph::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        updateRunning();
        break;
    default:
        break;
    }
    // The base class lets the event through, so the ancestors still handle it.
    return QWidget::eventFilter(watched, event);
}

void NotchIconGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    if (m_animated) {
        // Dereferenced unchecked: m_animated is set only when show() found a frame for this id.
        const QSizeF natural = *notch::NotchViewRegistry::animatedIconFrame(m_id);
        const QRectF frame(centre.x() - natural.width() / 2, centre.y() - natural.height() / 2, natural.width(),
                           natural.height());
        // Scales about the centre. In a 40 by 40 glyph a 30 by 20 icon sits at (5, 10); at scale
        // 0.5 it covers 15 by 10 from (12.5, 15).
        p.translate(centre);
        p.scale(m_scale, m_scale);
        p.translate(-centre);
        if (m_layer)
            m_layer->paint(p, frame);
        else
            notch::paintPlainNotchIcon(p, m_id, frame);
        return;
    }
    const QString symbol = m_id == QLatin1String("random") ? QStringLiteral("shuffle") : m_id;
    // An id that names no symbol leaves the frame empty, as a missing symbol does.
    const QSizeF box = platform::symbolSize(symbol, m_symbolSize);
    platform::drawSymbol(p, symbol, QRectF(centre.x() - box.width() / 2, centre.y() - box.height() / 2, box.width(),
                                           box.height()),
                         m_colour, m_symbolSize);
}

} // namespace orvanta::settings::page
