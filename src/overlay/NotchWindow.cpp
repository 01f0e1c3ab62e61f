/*
 * Keeps one overlay window over the primary screen and tells the surface where it takes the
 * pointer and what it paints. setupWindow() creates the native window, hands it to the surface,
 * registers with the model and then builds the content. After that the content's regionsChanged
 * signal, a show, the first exposure and a switch of the mouse-event state lead to applyRegions(),
 * which pushes both regions to the surface. Screen changes come in through fitToPrimaryScreen(),
 * which gives the widget a new target frame to hold. Until setupWindow() has run, the methods that
 * act on the window return early.
 */
#include "overlay/NotchWindow.h"

#include "overlay/OverlayContent.h"
#include "platform/FirstFrame.h"
#include "platform/OverlaySurface.h"
#include "platform/ScreenChanges.h"
#include "platform/X11.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace orvanta::overlay {

namespace {

// Not an owner: the window that is set here clears the pointer itself when it is destroyed.
NotchWindow* globalNotchWindow = nullptr;

// The top-level window. It keeps itself on the primary screen's frame: some window managers place a new
// window by their own policy when it maps, so it moves back, a few times at most so it never fights one that
// insists.
class OverlayWidget final : public QWidget {
  public:
    explicit OverlayWidget(std::function<void()> shown)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
          m_shown(std::move(shown)) {}

    void setTargetGeometry(const QRect& frame) {
        // The target is stored before setGeometry(), because the move and resize events that
        // follow make correct() compare the geometry with it. A new target also gets a fresh
        // budget of corrections.
        m_target = frame;
        m_corrections = 0;
        setGeometry(frame);
    }

  protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        m_shown();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        correct();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        correct();
    }

  private:
    // Allows three corrections in a window of one second that starts with the first. If a window
    // manager moves the window at 0, 100, 200 and 300 ms, the first three moves are undone and the
    // fourth stands; a move after 1000 ms opens a new window and is corrected again.
    void correct() {
        if (!isVisible() || !m_target.isValid() || geometry() == m_target)
            return;
        // A few corrections a second at most.
        if (!m_window.isValid() || m_window.elapsed() > 1000) {
            m_window.start();
            m_corrections = 0;
        }
        if (m_corrections < 3) {
            ++m_corrections;
            // Runs on the next turn of the event loop so the geometry is not changed from inside
            // the move or resize handler. It compares again because an earlier queued correction
            // may already have restored the frame.
            QTimer::singleShot(0, this, [this] {
                if (geometry() != m_target)
                    setGeometry(m_target);
            });
        }
    }

    std::function<void()> m_shown;
    QRect m_target;
    int m_corrections = 0;
    QElapsedTimer m_window;
};

} // namespace

NotchHostingView::NotchHostingView(OverlayContent* rootView, QWidget* parent) : QWidget(parent), m_rootView(rootView) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(rootView);
    // Focus given to this view goes on to the root view, which is how the setFocus() in
    // makeKeyAndOrderFront() reaches the content.
    setFocusProxy(rootView);
}

NotchWindow::NotchWindow(OverlayModel* model, std::unique_ptr<platform::OverlaySurface> surface, QObject* parent)
    : QObject(parent), m_model(model),
      m_surface(surface ? std::move(surface) : platform::OverlaySurface::create()) {}

NotchWindow::~NotchWindow() {
    // Both registrations are cleared only while they still name this object, so a window that has
    // since taken its place stays registered.
    if (m_model && m_model->notchWindow() == this)
        m_model->setNotchWindow(nullptr);
    if (globalNotchWindow == this)
        globalNotchWindow = nullptr;
    // Takes the content view and the root view with it, as they are its child widgets; deleting
    // null does nothing if the window is already gone.
    delete m_window.data();
}

QScreen* NotchWindow::getPrimaryScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

void NotchWindow::setupWindow(const std::function<OverlayContent*()>& makeContent) {
    QScreen* screen = getPrimaryScreen();
    // Without any screen a fixed frame keeps the target valid until fitToPrimaryScreen() finds a
    // real one.
    const QRect frame = screen ? screen->geometry() : QRect(0, 0, 1440, 900);

    auto* window = new OverlayWidget([this] { windowShown(); });
    m_window = window;
    window->setWindowTitle(QStringLiteral("Orvanta"));
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setTargetGeometry(frame);
    // Forces the native window into existence, so windowHandle() is not null for configure()
    // before the first show. The translucency attribute has to be set before this point.
    window->winId();
    m_surface->configure(window->windowHandle());

    m_touchBar = m_model->touchBarButtons();
    // Registered before makeContent() runs, so that code building the content can already reach
    // this window through the model.
    m_model->setNotchWindow(this);

    m_rootView = makeContent();
    m_contentView = new NotchHostingView(m_rootView, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_contentView);
    connect(m_rootView, &OverlayContent::regionsChanged, this, &NotchWindow::applyRegions);
    // Applied once by hand, since a regionsChanged emitted while the content was being built came
    // before the connection.
    applyRegions();

    orderFront();
    // The map request goes out now, not when the rest of start-up has run.
    platform::x11::flush();
    // Compares with the strip stored above, so touchBarChanged is emitted only if the strip has
    // changed since then.
    QTimer::singleShot(0, this, [this] { updateTouchBar(); });
}

void NotchWindow::setupScreenChangeMonitoring() {
    if (m_screenChanges)
        return;
    m_screenChanges = new platform::ScreenChanges(this);
    connect(m_screenChanges, &platform::ScreenChanges::screenParametersChanged, this, [this] { fitToPrimaryScreen(); });
}

void NotchWindow::fitToPrimaryScreen() {
    // The cast holds because setupWindow() assigns m_window nothing but an OverlayWidget.
    auto* window = static_cast<OverlayWidget*>(m_window.data());
    QScreen* screen = getPrimaryScreen();
    if (!window || !screen)
        return;
    if (window->windowHandle() && window->windowHandle()->screen() != screen)
        window->windowHandle()->setScreen(screen);
    window->setTargetGeometry(screen->geometry());
    window->update();
}

void NotchWindow::orderFront() {
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
}

void NotchWindow::makeKeyAndOrderFront() {
    if (!m_window)
        return;
    m_window->show();
    m_surface->activate(m_window->windowHandle());
    if (m_contentView)
        m_contentView->setFocus(Qt::ActiveWindowFocusReason);
}

void NotchWindow::setIgnoresMouseEvents(bool ignores) {
    if (m_ignoresMouseEvents == ignores)
        return;
    m_ignoresMouseEvents = ignores;
    applyRegions();
    emit ignoresMouseEventsChanged(ignores);
}

QRegion NotchWindow::inputRegion() const {
    if (!m_rootView)
        return {};
    // Ignoring mouse events narrows the input region instead of emptying it, so the pointer can
    // still enter the outline and be noticed.
    return m_ignoresMouseEvents ? m_rootView->hitRegion() : m_rootView->interactiveRegion();
}

void NotchWindow::applyRegions() {
    if (!m_window || !m_rootView || !m_window->windowHandle())
        return;
    m_surface->setInputRegion(m_window->windowHandle(), inputRegion());
    m_surface->setPaintedRegion(m_window->windowHandle(), m_rootView->paintedRegion());
}

void NotchWindow::windowShown() {
    // A window can be shown many times, but the filter is installed once. It sits on the QWindow
    // because expose events go there and not to the widget.
    if (!m_configured && m_window && m_window->windowHandle()) {
        m_configured = true;
        m_window->windowHandle()->installEventFilter(this);
    }
    applyRegions();
}

bool NotchWindow::eventFilter(QObject* watched, QEvent* event) {
    // First exposure: the window is mapped and managed; repeat the states as requests to the window manager.
    if (event->type() == QEvent::Expose && m_window && watched == m_window->windowHandle() && !m_mappedConfigured &&
        m_window->windowHandle()->isExposed()) {
        // Latched so that later exposures, such as after the window was hidden, do not configure
        // the surface or report the first frame again.
        m_mappedConfigured = true;
        m_surface->configure(m_window->windowHandle());
        applyRegions();
        platform::FirstFrame::shown();
    }
    return QObject::eventFilter(watched, event);
}

void NotchWindow::updateTouchBar() {
    auto bar = m_model->touchBarButtons();
    if (bar == m_touchBar)
        return;
    m_touchBar = std::move(bar);
    emit touchBarChanged();
}

NotchWindow* notchWindow() {
    return globalNotchWindow;
}

void setNotchWindow(NotchWindow* window) {
    globalNotchWindow = window;
}

} // namespace orvanta::overlay
