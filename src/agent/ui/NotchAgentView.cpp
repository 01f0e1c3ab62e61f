/*
 * Hosts the chat panel with its resize handle and registers the widget factories for the notch
 * page and the terminal popover. A drag never resizes the widget itself: handleResize passes a
 * limited size to the notch model, and applyStoredSize follows when the settings report a new
 * width or height. Start, move and end must come in that order, since each move builds on the size
 * recorded at the start.
 */
#include "agent/ui/NotchAgentView.h"

#include "agent/ui/AgentView.h"
#include "agent/ui/StatusPills.h"
#include "agent/ui/ThinkingAnimationView.h"
#include "agent/ui/ThinkingPhrases.h"
#include "notch/NotchModel.h"
#include "notch/NotchViewRegistry.h"
#include "settings/AppSettings.h"
#include "terminal/ui/ResizerButton.h"
#include "terminal/ui/TerminalPageRegistry.h"

#include <algorithm>
#include <cmath>

namespace orvanta::agent::ui {

// The handle is created after the chat panel, so as the later sibling it is stacked above it. Its
// callbacks capture this, which is sound because the handle is a child and goes with the view.
NotchAgentView::NotchAgentView(const AgentViewContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_agentView(new AgentView(context, this)),
      m_resizer(new terminal::ui::ResizerButton([this] { handleResizeStart(ResizeType::bottomRight); },
                                                [this](QSizeF delta) { handleResize(delta); },
                                                [this] { handleResizeEnd(); }, 16, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    const settings::AppSettings* s = context.notchModel->appSettings();
    connect(s, &settings::AppSettings::notchAgentWidthChanged, this, &NotchAgentView::applyStoredSize);
    connect(s, &settings::AppSettings::notchAgentHeightChanged, this, &NotchAgentView::applyStoredSize);
    applyStoredSize();
}

QSize NotchAgentView::storedSize() const {
    const settings::AppSettings* s = m_context.notchModel->appSettings();
    return {int(std::lround(s->notchAgentWidth())), int(std::lround(s->notchAgentHeight()))};
}

void NotchAgentView::applyStoredSize() {
    // A fixed size sets both minimum and maximum, so a surrounding layout cannot stretch the page
    // away from the stored size.
    setFixedSize(storedSize());
}

void NotchAgentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_agentView->setGeometry(rect());
}

QSizeF NotchAgentView::limitedSize(const QSizeF& start, const QSizeF& delta, const QSizeF& maximum) {
    // The minimum is applied last, so it holds even when the maximum is smaller, a case std::clamp
    // does not allow. Starting 700 wide, a delta of -50 gives 650, which is raised to 680.
    return {std::max(notch::NotchModel::minAgentWidth, std::min(start.width() + delta.width(), maximum.width())),
            std::max(notch::NotchModel::minAgentHeight, std::min(start.height() + delta.height(), maximum.height()))};
}

void NotchAgentView::setResizing(bool resizing) {
    m_isResizing = resizing;
    m_resizer->setIsResizing(resizing);
    m_agentView->setAttribute(Qt::WA_TransparentForMouseEvents, resizing);
    m_context.notchModel->setIsAgentResizing(resizing);
}

void NotchAgentView::handleResizeStart(ResizeType type) {
    m_resizeType = type;
    const settings::AppSettings* s = m_context.notchModel->appSettings();
    // Taken once per drag and unrounded. Deltas count from this size, so adding them to the
    // current size would apply earlier movement again.
    m_startSize = QSizeF(s->notchAgentWidth(), s->notchAgentHeight());
    setResizing(true);
}

void NotchAgentView::handleResize(const QSizeF& delta) {
    // A move outside a drag is dropped, because m_startSize would then be left over from an
    // earlier one.
    if (!m_resizeType)
        return;
    notch::NotchModel* model = m_context.notchModel;
    const QSizeF size = limitedSize(m_startSize, delta, QSizeF(model->maxAgentWidth(), model->maxAgentHeight()));
    model->updateAgentSize(size.width(), size.height());
}

void NotchAgentView::handleResizeEnd() {
    m_resizeType.reset();
    setResizing(false);
}

void registerAgentViews() {
    registerStatusPills();
    registerThinkingIndicators();
    notch::NotchViewRegistry::shared().setPageView(
        notch::NotchPage::agent, [](notch::NotchModel* model, QWidget* parent) -> QWidget* {
            return new NotchAgentView(AgentViewContext::application(model, false), parent);
        });
    terminal::ui::TerminalPageRegistry::shared().setAssistantChatView(
        [](notch::NotchModel* model, QWidget* parent) -> QWidget* {
            return new AgentView(AgentViewContext::application(model, true), parent);
        });
}

} // namespace orvanta::agent::ui
