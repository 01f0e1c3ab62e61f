#include "updates/DialogPanel.h"

#include "updates/DialogCard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace orvanta::updates {

DialogPanel::DialogPanel(const QSize& contentSize, WindowLevel level, std::unique_ptr<platform::OverlaySurface> surface)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      m_level(level), m_surface(surface ? std::move(surface) : platform::OverlaySurface::create()) {
    setWindowTitle(QStringLiteral("Orvanta"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(contentSize);
}

DialogPanel::~DialogPanel() = default;

void DialogPanel::setContentView(QWidget* view, bool fitToView) {
    delete m_view;
    m_view = view;
    view->setParent(this);
    if (fitToView) {
        // As wide as the view asks (its fixed width), as tall as its content needs at that width.
        const int width = std::max(view->minimumWidth(), view->sizeHint().width());
        const int height = view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
        setFixedSize(width, height);
    }
    view->setGeometry(rect());
    view->show();
    for (auto* card : view->findChildren<DialogCard*>())
        card->installEventFilter(this);
    if (auto* card = qobject_cast<DialogCard*>(view))
        card->installEventFilter(this);
    applyPaintedRegion();
}

void DialogPanel::orderFrontRegardless() {
    show();
    raise();
}

void DialogPanel::center() {
    QScreen* screen =
        windowHandle() && windowHandle()->screen() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void DialogPanel::orderOut() {
    hide();
}

void DialogPanel::makeKey() {
    if (windowHandle())
        m_surface->activate(windowHandle());
}

void DialogPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Before the window maps: the window manager reads the states from its properties.
    m_surface->configure(windowHandle());
    windowHandle()->removeEventFilter(this);
    windowHandle()->installEventFilter(this);
    applyPaintedRegion();
}

void DialogPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_mappedConfigured = false;
    m_dragOffset.reset();
}

void DialogPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(rect());
    applyPaintedRegion();
}

bool DialogPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && !m_mappedConfigured &&
        windowHandle()->isExposed()) {
        // Mapped and managed: the states again, as requests to the window manager.
        m_mappedConfigured = true;
        m_surface->configure(windowHandle());
        applyPaintedRegion();
    } else if (qobject_cast<DialogCard*>(watched) &&
               (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        applyPaintedRegion();
    }
    return QWidget::eventFilter(watched, event);
}

void DialogPanel::applyPaintedRegion() {
    if (!windowHandle())
        return;
    QRegion region;
    if (m_view) {
        QList<DialogCard*> cards = m_view->findChildren<DialogCard*>();
        if (auto* card = qobject_cast<DialogCard*>(m_view))
            cards.prepend(card);
        for (DialogCard* card : std::as_const(cards))
            region += card->cardRegion().translated(card->mapTo(this, QPoint()));
    }
    m_surface->setPaintedRegion(windowHandle(), region.isEmpty() ? QRegion(rect()) : region);
}

// The background drags the panel. The window manager is asked to move it; when it does, the pointer is its own
// until the button is released. Motion that still reaches the panel with the button down means it did not take
// over (some refuse the request while the pointer is grabbed), and the panel follows the pointer itself.
void DialogPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    event->accept();
    m_dragOffset = event->globalPosition().toPoint() - pos();
    if (windowHandle())
        windowHandle()->startSystemMove();
}

void DialogPanel::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void DialogPanel::mouseReleaseEvent(QMouseEvent* event) {
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

AboutPanel::AboutPanel(const QSize& contentSize) : DialogPanel(contentSize, WindowLevel::floating) {}

AutomationPanel::AutomationPanel(const QSize& contentSize) : DialogPanel(contentSize, WindowLevel::screenSaver) {}

UpdatePanel::UpdatePanel(const QSize& contentSize) : DialogPanel(contentSize, WindowLevel::floating) {}

} // namespace orvanta::updates
