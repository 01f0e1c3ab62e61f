/*
 * Resolves the context's optional parts at the moment of use: a scheduler or callback that was set
 * wins, otherwise the main scheduler or the desktop's own handler steps in.
 */
#include "agent/ui/AgentViewContext.h"

#include "agent/AgentService.h"
#include "model/LLMService.h"
#include "platform/FileManager.h"
#include "platform/Scheduler.h"

#include <QDesktopServices>

namespace orvanta::agent::ui {

platform::Scheduler& AgentViewContext::clock() const {
    return scheduler ? *scheduler : platform::Scheduler::main();
}

void AgentViewContext::open(const QUrl& url) const {
    if (openFile)
        openFile(url);
    else
        QDesktopServices::openUrl(url);
}

void AgentViewContext::reveal(const QString& path) const {
    if (revealFile)
        revealFile(path);
    else
        platform::revealFile(path);
}

AgentViewContext AgentViewContext::application(notch::NotchModel* notchModel, bool isInPopover) {
    // The scheduler and both callbacks stay unset, so a context made here takes those fallbacks.
    AgentViewContext context;
    context.service = &AgentService::shared();
    context.llm = &model::LLMService::shared();
    context.notchModel = notchModel;
    context.isInPopover = isInPopover;
    return context;
}

} // namespace orvanta::agent::ui
