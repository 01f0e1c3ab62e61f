/*
 * Hosts the terminal page and turns drags of the resize handle into panel sizes. The handle's
 * callbacks have to come as start, changes, end: the start records the size, and each change adds
 * the travel to it, limits the result and passes it to the model. The widget is resized through
 * the model's terminalPanelSizeChanged signal, which leads to applyShownSize(); resizeEvent() then
 * fits the page.
 */
#include "terminal/ui/NotchTerminalView.h"

#include "notch/NotchModel.h"
#include "notch/NotchViewRegistry.h"
#include "terminal/ui/ResizerButton.h"

#include <algorithm>
#include <cmath>

namespace orvanta::terminal::ui {

// The member order matters: the key monitor token exists before the page receives its address, and
// the handle, created after the page, is stacked above it.
NotchTerminalView::NotchTerminalView(notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_page(new SessionTerminalView(notchModel, &m_keyMonitor, this)),
      m_resizer(new ResizerButton([this] { handleResizeStart(ResizeType::bottomRight); },
                                  [this](QSizeF delta) { handleResize(delta); }, [this] { handleResizeEnd(); }, 16,
                                  this)) {
    connect(notchModel, &notch::NotchModel::terminalPanelSizeChanged, this, &NotchTerminalView::applyShownSize);
    applyShownSize();
}

// The page releases its key monitor on the way out: it goes while the token it holds is still here.
NotchTerminalView::~NotchTerminalView() {
    // Left to QWidget's destructor, the page would be deleted only after this class's members, the
    // token among them, were gone.
    delete m_page;
}

QSize NotchTerminalView::shownSize() const {
    const QSizeF size = m_notchModel->terminalPanelSize();
    return {int(std::lround(size.width())), int(std::lround(size.height()))};
}

void NotchTerminalView::applyShownSize() {
    setFixedSize(shownSize());
}

void NotchTerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_page->setGeometry(rect());
}

QSizeF NotchTerminalView::limitedSize(const QSizeF& start, const QSizeF& delta, const QSizeF& maximum) {
    // From a width of 800, a travel of 300 under a maximum of 1000 gives 1000.
    return {
        std::max(std::min(start.width() + delta.width(), maximum.width()), notch::NotchModel::minTerminalWidth),
        std::max(std::min(start.height() + delta.height(), maximum.height()), notch::NotchModel::minTerminalHeight)};
}

void NotchTerminalView::handleResizeStart(ResizeType type) {
    // The size at the drag's start, once: the handle reports the pointer's whole travel since the press.
    m_resizeType = type;
    m_startSize = m_notchModel->terminalPanelSize(); // where the corner is seen
    m_resizer->setIsResizing(true);
    m_notchModel->setIsTerminalResizing(true);
}

void NotchTerminalView::handleResize(const QSizeF& delta) {
    // Travel reported outside a start and end pair has no valid start size and is dropped.
    if (!m_resizeType)
        return;
    // A centred panel that grows by 100 moves each side by 50, so a travel of 50 has to count as
    // 100. The height grows downwards only and is taken as it is.
    const QSizeF travel(m_centred ? 2 * delta.width() : delta.width(), delta.height());
    const QSizeF size =
        limitedSize(m_startSize, travel, QSizeF(m_notchModel->maxTerminalWidth(), m_notchModel->maxTerminalHeight()));
    m_notchModel->updateTerminalSize(size.width(), size.height());
}

void NotchTerminalView::handleResizeEnd() {
    m_resizeType.reset();
    m_resizer->setIsResizing(false);
    m_notchModel->setIsTerminalResizing(false);
}

void registerTerminalPage() {
    notch::NotchViewRegistry::shared().setPageView(
        notch::NotchPage::terminal,
        [](notch::NotchModel* model, QWidget* parent) -> QWidget* {
            auto* view = new NotchTerminalView(model, parent);
            view->setCentred(true); // the notch grows on both sides
            return view;
        });
}

} // namespace orvanta::terminal::ui
