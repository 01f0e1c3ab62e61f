#pragma once
// The system prompt every model session starts from: who the assistant is and where it runs, the conversation
// summary and topics, the attached terminal, the tool-priority order, the rules and the tool list.
#include "agent/ModelSession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvanta::agent {

struct MachineInfo {
    QString userName;
    QString hostName;
    QString systemName; // the distribution and its version, e.g. "Debian GNU/Linux 12 (bookworm)"
    QString shell;      // SHELL, else the login shell, else /bin/bash
    QString home;

    static MachineInfo current();
    // The distribution's name from an os-release file ("PRETTY_NAME", else "NAME VERSION_ID"); empty when none.
    static QString distributionName(const QString& osReleasePath);
};

struct ToolDescriptor {
    QString name;
    QString description;
    QString parametersSchema;
};

struct AttachedPaneInfo {
    std::optional<QString> cwd;
    std::optional<QString> currentCommand;
    std::optional<QString> lastCommand;
};

struct SystemPromptInputs {
    TemperatureStrategy strategy = TemperatureStrategy::balanced;
    std::optional<QString> contextSummary;
    QStringList topics;
    std::vector<ToolDescriptor> tools;        // registry order
    bool terminalAttached = false;            // a pane id is attached
    std::optional<AttachedPaneInfo> pane;     // the attached pane, when a tab holds it
    std::optional<QByteArray> terminalBuffer; // the attached terminal's active buffer, when it has a terminal
    MachineInfo machine;
};

QString buildSystemPrompt(const SystemPromptInputs& inputs);

} // namespace orvanta::agent
