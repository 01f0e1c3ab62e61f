// Processes started by tools: tracked by the message that shows them, stopped with their whole tree.
#include "agent/AgentLog.h"
#include "agent/AgentService.h"

#include <thread>

namespace orvanta::agent {

// Tracks the process behind a message under that message's id and stops it on request. Stopping
// hands the process to a detached thread that kills its tree, while the entry is removed and the
// message marked as stopped at once, without waiting for the kill. Registering and unregistering
// go through onMain; the other methods touch the shared map and messages directly, so they belong
// on the main thread.
void AgentService::registerProcess(std::shared_ptr<AgentProcess> process, const QUuid& messageId) {
    onMain([&] {
        m_runningProcesses[messageId] = std::move(process);
        emit runningProcessesChanged();
    });
}

// An id with no entry is fine, for instance after stopTool has already removed it; no signal is
// sent then.
void AgentService::unregisterProcess(const QUuid& messageId) {
    onMain([&] {
        if (m_runningProcesses.erase(messageId) > 0)
            emit runningProcessesChanged();
    });
}

void AgentService::killInBackground(std::shared_ptr<AgentProcess> process, QString logLine) {
    // The stop waits out a grace for the tree to end: keep it off the main thread.
    auto done = std::make_shared<std::promise<void>>();
    // The future is taken before the thread starts, and the shared promise outlives this call. It
    // becomes ready after the kill has returned and been logged.
    m_pendingKills.push_back(done->get_future().share());
    std::thread([process = std::move(process), logLine = std::move(logLine), done] {
        processes::killProcessTree(*process);
        logInfo("%s", {logLine});
        done->set_value();
    }).detach();
}

void AgentService::stopTool(const QUuid& messageId) {
    // The line of an allowed action stops the run its card shows.
    if (const auto run = m_runsOfLines.find(messageId); run != m_runsOfLines.end()) {
        const QUuid shown = run->second;
        // The link is removed before the nested call, so it is followed once. Afterwards the
        // line's own id is handled below as well.
        m_runsOfLines.erase(run);
        stopTool(shown);
    }
    if (const auto it = m_runningProcesses.find(messageId); it != m_runningProcesses.end() && it->second->isRunning())
        killInBackground(it->second, QStringLiteral("Terminated process tree for tool message ") + uuidText(messageId));
    if (m_runningProcesses.erase(messageId) > 0)
        emit runningProcessesChanged();
    if (const AgentMessagePtr message = messageWithId(messageId)) {
        if (const auto* status =
                message->richContent() ? message->richContent()->get<AgentRichContent::ToolStatus>() : nullptr)
            message->setRichContent(AgentRichContent::toolStatus(status->tool, QStringLiteral("Stopped")));
    }
    markShellOutputStopped(messageId);
}

void AgentService::markShellOutputStopped(const QUuid& messageId) {
    for (const AgentMessagePtr& m : m_messages) {
        if (m->id() != messageId || !m->richContent())
            continue;
        const auto* shell = m->richContent()->get<AgentRichContent::ShellOutput>();
        // A command that has already finished keeps its real exit code; -1 is set just on one
        // still marked as running.
        if (shell && shell->data && shell->data->isRunning()) {
            shell->data->setIsRunning(false);
            shell->data->setExitCode(-1);
            return;
        }
    }
}

void AgentService::terminateAllRunningProcesses() {
    for (const auto& [id, process] : m_runningProcesses) {
        // The kill thread gets its own shared pointer, so clearing the map below does not end the
        // process object's life early.
        if (process->isRunning())
            killInBackground(process, QStringLiteral("Terminated process tree for message ") + uuidText(id));
    }
    if (!m_runningProcesses.empty()) {
        m_runningProcesses.clear();
        emit runningProcessesChanged();
    }
    // Runs even with no process registered, so no shell output is left showing as running.
    finalizeRunningShellOutputs();
}

void AgentService::finalizeRunningShellOutputs() {
    for (const AgentMessagePtr& m : m_messages) {
        const auto* shell = m->richContent() ? m->richContent()->get<AgentRichContent::ShellOutput>() : nullptr;
        if (shell && shell->data && shell->data->isRunning()) {
            shell->data->setIsRunning(false);
            shell->data->setExitCode(-1);
        }
    }
}

} // namespace orvanta::agent
