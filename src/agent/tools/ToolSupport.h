#pragma once
// What every tool shares: its log ("Pellwick.Orvanta.AgentTools"), results of the common shapes, running a
// piece of work on the main thread, and the weak link to the service that registered the tool.
#include "agent/AgentLog.h"
#include "agent/AgentService.h"
#include "agent/ToolProtocol.h"
#include "agent/ToolTexts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <future>
#include <initializer_list>

namespace orvanta::agent::tools {

// Lines take the agent log's placeholders; values passed as secret() (commands, scripts, queries, URLs, paths)
// read "<private>" above debug level, and the complete line is repeated at debug level.
void toolLog(QtMsgType type, const char* format, std::initializer_list<LogArg> args = {});
inline void toolInfo(const char* format, std::initializer_list<LogArg> args = {}) {
    toolLog(QtInfoMsg, format, args);
}
inline void toolError(const char* format, std::initializer_list<LogArg> args = {}) {
    toolLog(QtCriticalMsg, format, args);
}

ToolResult failureResult(const QString& content, const std::optional<QString>& errorMessage, bool retryable);
ToolResult successResult(const QString& content, std::optional<AgentRichContent> richContent = {},
                         std::optional<QMap<QString, QString>> metadata = {});
// The first answer of a confirmable tool: content ending in "\nAwaiting user confirmation." and the card (with the
// name it is about, see AgentConfirmation::subject, and whether its command is typed into a terminal).
ToolResult confirmationResult(const QString& content, const QString& message, const std::optional<QString>& command,
                              const std::optional<QString>& preview = {}, const std::optional<QString>& subject = {},
                              bool typedCommand = false);

// Runs f on the main thread and returns its result; from another thread it waits until the main thread ran it.
template <class F> auto onMainThread(F&& f) -> decltype(f()) {
    using R = decltype(f());
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return f();
    std::packaged_task<R()> task(std::forward<F>(f));
    std::future<R> result = task.get_future();
    QMetaObject::invokeMethod(
        app, [&task] { task(); }, Qt::QueuedConnection);
    return result.get();
}

// The texts the system prompt lists for a tool (one of the thirteen names).
ToolTexts textsOf(const QString& name);

// A tool's weak link to the service that registered it.
class ServiceLink {
  public:
    explicit ServiceLink(AgentService* service) : m_service(service) {}
    // The registering service while it exists (main thread for everything but the pointer check).
    AgentService* service() const { return m_service.data(); }
    // The registering service, or the shared one when it is gone (made on the main thread).
    AgentService& serviceOrShared() const;

  private:
    QPointer<AgentService> m_service;
};

// The part every tool class shares: its texts for the model and its link to the registering service.
template <class Interface> class ToolBase : public Interface {
  public:
    ToolBase(const QString& toolName, AgentService* agentService)
        : m_texts(textsOf(toolName)), m_service(agentService) {}

    QString name() const override { return m_texts.name; }
    QString description() const override { return m_texts.description; }
    QString parametersSchema() const override { return m_texts.parametersSchema; }
    AgentService* agentService() const { return m_service.service(); }

  protected:
    ToolTexts m_texts;
    ServiceLink m_service;
};

} // namespace orvanta::agent::tools
