#pragma once
// What the assistant and its tools share: the tool interface, the schema table that fixes the tool and
// argument names of the model's wire format, the typed arguments of a call and the call itself.
#include "agent/AgentMessage.h"

#include <QString>
#include <QByteArray>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvanta::agent {

using Json = nlohmann::ordered_json;

struct ShowResultItem {
    QString title;
    std::optional<QString> description;
    std::optional<QString> icon;
    std::optional<QString> url;
    std::optional<QString> path;
    std::optional<QString> actionLabel;
    bool operator==(const ShowResultItem&) const = default;
};

struct ShowResultData {
    std::optional<QString> title;
    std::optional<QList<ShowResultItem>> items;
    std::optional<QString> text;
    bool operator==(const ShowResultData&) const = default;

    Json toJson() const;
    // Throws std::runtime_error when a field has the wrong type or an item has no title.
    static ShowResultData fromJson(const Json& json);
};

// The typed arguments of one tool call: one case per tool, and one for a tool the table does not know.
struct ToolCallArgs {
    struct WebSearch {
        QString query;
        bool operator==(const WebSearch&) const = default;
    };
    struct WebFetch {
        QString url;
        bool operator==(const WebFetch&) const = default;
    };
    struct FileSearch {
        std::optional<QString> directory;
        QString pattern;
        std::optional<QString> contentType;
        bool operator==(const FileSearch&) const = default;
    };
    struct ShellCommand {
        QString command;
        bool operator==(const ShellCommand&) const = default;
    };
    struct AskUser {
        QString question;
        std::optional<QStringList> options;
        bool operator==(const AskUser&) const = default;
    };
    struct ShowResult {
        QString type;
        ShowResultData data;
        bool operator==(const ShowResult&) const = default;
    };
    struct AppInstall {
        QString name;
        std::optional<QString> method;
        std::optional<QString> source;
        bool operator==(const AppInstall&) const = default;
    };
    struct OpenURL {
        QString url;
        bool operator==(const OpenURL&) const = default;
    };
    struct AppleScript {
        QString script;
        bool operator==(const AppleScript&) const = default;
    };
    struct TerminalRead {
        std::optional<int> lines;
        bool operator==(const TerminalRead&) const = default;
    };
    struct TerminalWrite {
        QString text;
        bool operator==(const TerminalWrite&) const = default;
    };
    struct PresentFiles {
        QStringList paths;
        bool operator==(const PresentFiles&) const = default;
    };
    struct WriteFile {
        QString path;
        QString content;
        bool createDirectories = true;
        // The call named its content: without it the call is of the wrong shape, and nothing is written.
        bool hasContent = true;
        bool operator==(const WriteFile&) const = default;
    };
    struct ReadFile {
        QString path;
        std::optional<int> startLine;
        std::optional<int> endLine;
        bool operator==(const ReadFile&) const = default;
    };
    struct Unknown {
        QString toolName;
        Json rawArgs;
        bool operator==(const Unknown&) const = default;
    };
    struct TerminalGetCwd {
        bool operator==(const TerminalGetCwd&) const = default;
    };
    struct TerminalGetCommandOutput {
        bool operator==(const TerminalGetCommandOutput&) const = default;
    };

    using Value = std::variant<WebSearch, WebFetch, FileSearch, ShellCommand, AskUser, ShowResult, AppInstall, OpenURL,
                               AppleScript, TerminalRead, TerminalWrite, PresentFiles, WriteFile, ReadFile, Unknown,
                               TerminalGetCwd, TerminalGetCommandOutput>;

    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, ToolCallArgs>) ToolCallArgs(T v) : value(std::move(v)) {}

    template <class T> const T* get() const { return std::get_if<T>(&value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    bool operator==(const ToolCallArgs&) const = default;

    // What a path held when a confirmation card was shown.
    struct PathState {
        bool exists = false;
        bool isDirectory = false;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 device = 0;
        quint64 inode = 0;
        // Of a regular file's content (a change within the clock's resolution keeps the times).
        QByteArray digest;
        // The file a write through the path changes, every link followed.
        QString destination;
        bool operator==(const PathState&) const = default;
    };
    // What a confirmation card named, fixed by the tool when it showed the card (never by the model): the pane a
    // terminal write goes to, the file a write replaces as it was then. Not part of the JSON form.
    struct CardTarget {
        std::optional<QUuid> paneId;
        std::optional<PathState> path;
        bool operator==(const CardTarget&) const = default;
    };
    CardTarget cardTarget;

    // The flat JSON form: camel-case keys, the case's fields in order, absent optionals as null.
    Json toJson() const;
    // Reads the flat JSON form back by the keys present; throws std::runtime_error ("Cannot decode tool args").
    static ToolCallArgs fromJson(const Json& json);

    Value value;
};

struct ToolCall {
    QString tool; // as the model wrote it
    ToolCallArgs args;
    bool operator==(const ToolCall&) const = default;

    Json toJson() const;
    static ToolCall fromJson(const Json& json);
};

struct ToolSchema {
    QString toolName;
    std::set<QString> requiredArgs;
    std::set<QString> optionalArgs;
    std::map<QString, QString> argTypes;

    struct Validation {
        bool isValid = true;
        QStringList errors;
    };

    // Checks an arguments object against the schema, one message per problem; never fails.
    Validation validate(const Json& arguments) const;

    // The sixteen tools the model may call, by name.
    static const std::map<QString, ToolSchema>& schemas();
    static const ToolSchema* find(const QString& toolName);
};

// A tool failure with a description for the model ("Error executing <tool>: <description>").
class ToolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The interface every tool implements. Tools run on the request's worker thread; stop is requested when the
// user stops the request, and must reach every wait of the tool (process, network, sleep).
class AgentTool {
  public:
    virtual ~AgentTool() = default;
    virtual QString name() const = 0;
    virtual QString description() const = 0;
    // A flat JSON object, as text, describing each argument for the model.
    virtual QString parametersSchema() const = 0;
    // May throw (std::exception): the agent logs it and turns it into a failed, retryable result.
    virtual ToolResult execute(const ToolCallArgs& args, std::stop_token stop) = 0;
};

// A tool that acts only after the user has allowed it: execute() returns a confirmation card; this performs the
// action and returns its output text. Never throws. A request stopped before the action acts (the token is
// checked right before every side effect) leaves everything as it was and returns stoppedBeforeActing.
// What the card names (a pane, the state of a file) execute() fixes in the result's actionArgs: the action gets
// those arguments, so Allow acts on what the card showed.
class ConfirmableAgentTool : public AgentTool {
  public:
    static inline const QString stoppedBeforeActing = QStringLiteral("Stopped before acting: nothing was done.");
    virtual QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) = 0;
    // Whether what the card described still holds, asked at Allow before acting: when it does not, the agent
    // asks again with the card execute() makes for the target as it is now.
    virtual bool targetUnchanged(const ToolCallArgs& args) const {
        Q_UNUSED(args);
        return true;
    }
};

// What the agent core needs of the shell-command tool to run an accepted command itself, streaming into a card.
class ShellCommandRunner {
  public:
    virtual ~ShellCommandRunner() = default;
    // Runs the command, streams its output into streamingResult on the main thread, registers its process under
    // messageId, and returns the result text.
    virtual QString runCommand(const QString& command, std::shared_ptr<ShellOutputData> streamingResult,
                               std::optional<QUuid> messageId, std::stop_token stop) = 0;
    virtual void setLastStructuredResult(std::shared_ptr<ShellOutputData> result) = 0;
    virtual std::shared_ptr<ShellOutputData> lastStructuredResult() const = 0;
};

// Conversions between QString and the JSON library's UTF-8 strings.
inline Json toJson(const QString& s) {
    return Json(s.toStdString());
}
inline QString qstr(const Json& j) {
    return QString::fromStdString(j.get<std::string>());
}

} // namespace orvanta::agent
