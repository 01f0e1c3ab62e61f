#include "terminal/ui/TerminalTabBarView.h"

#include "notch/NotchModel.h"
#include "platform/SystemColors.h"
#include "terminal/ui/CircleIconButton.h"
#include "terminal/ui/PanelSurface.h"
#include "terminal/ui/TerminalTabButtonView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace orvanta::terminal::ui {

namespace {

constexpr int indicatorWidth = 3;
constexpr int indicatorHeight = 34;
constexpr int indicatorGlow = 4;
constexpr double copyScale = 1.1 * 1.05; // the copy's own drag scale inside the bar's
constexpr double copyShadowRadius = 8;
constexpr QPointF copyShadowOffset{0, 4};

// The blue bar marking the drop gap, with its glow.
class InsertionIndicator : public QWidget {
  public:
    explicit InsertionIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(indicatorWidth + 2 * indicatorGlow, indicatorHeight + 2 * indicatorGlow);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bar(indicatorGlow, indicatorGlow, indicatorWidth, indicatorHeight);
        QColor blue = platform::systemColor(platform::SystemColor::blue);
        QColor glow = blue;
        glow.setAlphaF(0.5f);
        paintSoftShadow(p, bar, 1.5, glow, indicatorGlow, QPointF());
        QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
        QColor faded = blue;
        faded.setAlphaF(0.9f);
        gradient.setColorAt(0, faded);
        gradient.setColorAt(0.5, blue);
        gradient.setColorAt(1, faded);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(bar, 1.5, 1.5);
    }
};

// The picture of the dragged tab that follows the pointer, lifted: larger, with a shadow; clicks go through.
class FloatingTabCopy : public QWidget {
  public:
    FloatingTabCopy(const QPixmap& picture, QWidget* parent) : QWidget(parent), m_picture(picture) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QSizeF scaled = QSizeF(picture.deviceIndependentSize()) * copyScale;
        const double margin = copyShadowRadius + copyShadowOffset.y();
        resize((scaled + QSizeF(2 * margin, 2 * margin)).toSize());
    }

    // Where the tab's own top-left would sit: the copy grows about its centre.
    void placeAt(const QPointF& topLeft) {
        const QSizeF natural = m_picture.deviceIndependentSize();
        const QPointF centre = topLeft + QPointF(natural.width() / 2, natural.height() / 2);
        move((centre - QPointF(width() / 2.0, height() / 2.0)).toPoint());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF scaled = QSizeF(m_picture.deviceIndependentSize()) * copyScale;
        const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        const double inset = TerminalTabButtonView::frameOutset * copyScale;
        paintSoftShadow(p, target.adjusted(inset, inset, -inset, -inset), 6, QColor::fromRgbF(0, 0, 0, 0.4f),
                        copyShadowRadius, copyShadowOffset);
        p.drawPixmap(target, m_picture, QRectF(QPointF(), m_picture.size()));
    }

  private:
    QPixmap m_picture;
};

} // namespace

TerminalTabBarView::TerminalTabBarView(notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_scroll(new QScrollArea(this)), m_strip(new QWidget),
      m_plus(new CircleIconButton(QStringLiteral("plus"), this)), m_indicator(new InsertionIndicator(m_strip)) {
    setFixedHeight(barHeight);
    m_indicator->hide();
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(m_strip);
    m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    // A button whose size changes (its close control, a new command) asks its parent to lay out again.
    m_strip->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(sidePadding, 0, sidePadding, 0);
    layout->setSpacing(0);
    layout->addWidget(m_scroll, 1);
    layout->addSpacing(plusPadding);
    layout->addWidget(m_plus, 0, Qt::AlignVCenter);
    layout->addSpacing(plusPadding);
    connect(m_plus, &QAbstractButton::clicked, notchModel, &notch::NotchModel::addNewSession);

    connect(notchModel, &notch::NotchModel::terminalSessionsChanged, this, &TerminalTabBarView::syncTabs);
    connect(notchModel, &notch::NotchModel::selectedSessionIndexChanged, this, &TerminalTabBarView::syncTabs);
    syncTabs();
}

int TerminalTabBarView::positionOf(const QUuid& sessionId) const {
    const auto& sessions = m_notchModel->terminalSessions();
    for (int i = 0; i < sessions.size(); ++i) {
        if (sessions.at(i)->id() == sessionId)
            return i;
    }
    return -1;
}

void TerminalTabBarView::syncTabs() {
    const auto& sessions = m_notchModel->terminalSessions();
    QList<TerminalTabButtonView*> buttons;
    for (int i = 0; i < sessions.size(); ++i) {
        const TerminalSessionPtr& session = sessions.at(i);
        const QUuid id = session->id();
        TerminalTabButtonView* button = nullptr;
        for (TerminalTabButtonView* existing : std::as_const(m_buttons)) {
            if (existing->session()->id() == id)
                button = existing;
        }
        if (!button) {
            notch::NotchModel* model = m_notchModel;
            QPointer<TerminalTabBarView> bar(this);
            std::weak_ptr<TerminalSession> weak = session;
            TerminalTabButtonView::Callbacks callbacks;
            callbacks.onSelect = [bar, model, id] {
                if (!bar || bar->m_draggingId)
                    return;
                const int index = bar->positionOf(id);
                if (index < 0)
                    return;
                model->setSelectedSessionIndex(index);
                model->updateTouchBar();
            };
            callbacks.onClose = [bar, model, id] {
                if (const int index = bar ? bar->positionOf(id) : -1; index >= 0)
                    model->closeSession(index);
            };
            callbacks.onRename = [bar, model, id](const QString& name) {
                if (const int index = bar ? bar->positionOf(id) : -1; index >= 0)
                    model->renameSession(index, name);
            };
            callbacks.onDetachAgent = [model] { model->detachAssistantFromTerminal(); };
            callbacks.onDragChanged = [bar, weak](const QPointF& translation, const QPointF& location) {
                if (const TerminalSessionPtr tab = weak.lock(); tab && bar)
                    bar->handleDragChanged(tab, translation, location);
            };
            callbacks.onDragEnded = [bar, weak](const QPointF&, const QPointF&) {
                if (const TerminalSessionPtr tab = weak.lock(); tab && bar)
                    bar->handleDragEnded(tab);
            };
            button = new TerminalTabButtonView(m_notchModel, session, i, false, false, std::move(callbacks), m_strip);
            button->setDragSpace(m_strip);
            button->show();
        }
        button->setIndex(i);
        button->setSelected(i == m_notchModel->selectedSessionIndex());
        buttons << button;
    }
    for (TerminalTabButtonView* old : std::as_const(m_buttons)) {
        if (!buttons.contains(old))
            old->deleteLater();
    }
    m_buttons = buttons;
    relayout();
}

void TerminalTabBarView::relayout() {
    const int count = int(m_buttons.size());
    double x = stripPadding;
    const auto placeIndicator = [&] {
        m_indicator->move(int(x) - indicatorGlow, (barHeight - m_indicator->height()) / 2);
        m_indicator->show();
        m_indicator->raise();
        x += indicatorWidth + tabSpacing;
    };
    const bool indicatorShown = m_insertionIndex && *m_insertionIndex >= 0 && *m_insertionIndex <= count;
    for (int i = 0; i < count; ++i) {
        if (indicatorShown && *m_insertionIndex == i)
            placeIndicator();
        TerminalTabButtonView* button = m_buttons.at(i);
        const QSize size = button->sizeHint();
        const int outset = TerminalTabButtonView::frameOutset;
        button->setGeometry(int(x) - outset, (barHeight - size.height()) / 2, size.width(), size.height());
        x += size.width() - 2 * outset + tabSpacing;
        const bool dragged = m_draggingId && button->session()->id() == *m_draggingId;
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        if (dragged && !effect) {
            effect = new QGraphicsOpacityEffect(button);
            effect->setOpacity(draggedTabOpacity);
            button->setGraphicsEffect(effect);
        } else if (!dragged && effect) {
            button->setGraphicsEffect(nullptr);
        }
    }
    if (indicatorShown && *m_insertionIndex == count && count > 0)
        placeIndicator();
    if (!indicatorShown || count == 0)
        m_indicator->hide();
    const double end = count > 0 ? x - tabSpacing + stripPadding : 2 * stripPadding;
    m_strip->resize(int(std::ceil(end)), barHeight);
}

int TerminalTabBarView::insertionIndexFor(double x, int count) {
    const int k = int(std::round((x - leadingInset) / slotWidth)); // std::round: halves away from zero
    return std::clamp(k, 0, std::max(count, 0));
}

void TerminalTabBarView::setDragging(const TerminalSessionPtr& session) {
    m_draggingId = session->id();
    // The watchdog: a drag still held by this tab 3 s on is dropped (nothing cancels it; a later check
    // finds another drag or none and does nothing).
    const QUuid id = session->id();
    QPointer<TerminalTabBarView> self(this);
    m_notchModel->scheduler().schedule(staleDragTimeout, this, [self, id] {
        if (self && self->m_draggingId == id)
            self->resetDrag();
    });
    // The lifted copy: the tab as a dragged tab shows itself (no close control, never hovered).
    TerminalTabButtonView copy(m_notchModel, session, 0, false, true, {});
    copy.resize(copy.sizeHint());
    const qreal dpr = devicePixelRatioF();
    QPixmap picture(copy.size() * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    copy.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    delete m_floatingCopy.data();
    auto* floating = new FloatingTabCopy(picture, this);
    m_floatingCopy = floating;
    floating->show();
    floating->raise();
}

void TerminalTabBarView::handleDragChanged(const TerminalSessionPtr& session, const QPointF& translation,
                                           const QPointF& location) {
    if (!m_draggingId && (std::abs(translation.x()) > dragThreshold || std::abs(translation.y()) > dragThreshold))
        setDragging(session);
    if (m_draggingId != session->id())
        return;
    const int i = positionOf(session->id());
    m_dragOffset = QPointF(translation.x() + (i >= 0 ? i * slotWidth + leadingInset : 0), translation.y());
    updateFloatingCopy();
    updateInsertionIndex(location, session);
    relayout();
}

void TerminalTabBarView::updateInsertionIndex(const QPointF& location, const TerminalSessionPtr&) {
    const int k = insertionIndexFor(location.x(), int(m_notchModel->terminalSessions().size()));
    if (m_insertionIndex == k)
        return;
    m_insertionIndex = k;
}

void TerminalTabBarView::handleDragEnded(const TerminalSessionPtr& session) {
    const int from = positionOf(session->id());
    if (m_insertionIndex && from >= 0) {
        const int gap = *m_insertionIndex;
        const int to = from < gap ? gap - 1 : gap;
        if (to != from)
            m_notchModel->moveSession(from, to);
    }
    resetDrag();
}

void TerminalTabBarView::resetDrag() {
    m_draggingId.reset();
    m_dragOffset = QPointF();
    m_insertionIndex.reset();
    delete m_floatingCopy.data();
    relayout();
}

void TerminalTabBarView::updateFloatingCopy() {
    auto* copy = static_cast<FloatingTabCopy*>(m_floatingCopy.data());
    if (!copy)
        return;
    // Offsets are from the bar's top-leading corner, in the strip's scrolled place.
    const QPointF stripOrigin = m_strip->mapTo(this, QPoint(0, 0));
    const int outset = TerminalTabButtonView::frameOutset;
    copy->placeAt(QPointF(m_dragOffset.x() + stripOrigin.x() - outset, m_dragOffset.y() - outset));
    copy->raise();
}

void TerminalTabBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A drag left over from an earlier showing is dropped.
    if (m_draggingId)
        resetDrag();
}

void TerminalTabBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

bool TerminalTabBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_strip && event->type() == QEvent::LayoutRequest)
        relayout();
    // The wheel scrolls the tabs sideways.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().x() != 0 ? wheel->angleDelta().x() : wheel->angleDelta().y();
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        bar->setValue(bar->value() - delta / 4);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvanta::terminal::ui
