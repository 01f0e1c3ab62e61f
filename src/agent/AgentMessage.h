#pragma once
// The conversation with the assistant: chat messages, their cards and attachments, and tool outcomes.
// Observable classes (messages, confirmations, questions, shell outputs) live on the main thread and are
// changed only there; the views connect to their change signals.
#include "agent/Observable.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace orvanta::agent {

// The standard 36-character form with upper-case hexadecimal digits (card ids, log lines).
QString uuidText(const QUuid& id);

class AgentConfirmation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool isResponded READ isResponded WRITE setIsResponded NOTIFY isRespondedChanged)
    Q_PROPERTY(bool wasAccepted READ wasAccepted WRITE setWasAccepted NOTIFY wasAcceptedChanged)
  public:
    // `preview` is what the action would produce (a file write's content), shown for reading before the answer.
    static std::shared_ptr<AgentConfirmation> create(const QString& message, std::optional<QString> command = {},
                                                     std::optional<QString> preview = {});

    QUuid id() const { return m_id; }
    QString message() const { return m_message; }
    void setMessage(const QString& message);
    std::optional<QString> command() const { return m_command; }
    void setCommand(const std::optional<QString>& command);
    std::optional<QString> preview() const { return m_preview; }
    // The name the request is about as it appears in the message (a path, an application, a terminal pane): the
    // card shows every character of it, a line feed too, where the message's own line feeds break the line.
    // Set before the card is shown.
    std::optional<QString> subject() const { return m_subject; }
    void setSubject(const std::optional<QString>& subject) { m_subject = subject; }
    // The command is typed into a terminal: each of its line feeds is an Enter, which the card shows. Set before
    // the card is shown.
    bool isTypedCommand() const { return m_isTypedCommand; }
    void setIsTypedCommand(bool typed) { m_isTypedCommand = typed; }
    bool isResponded() const { return m_isResponded; }
    void setIsResponded(bool value);
    bool wasAccepted() const { return m_wasAccepted; }
    void setWasAccepted(bool value);

  signals:
    void messageChanged();
    void commandChanged();
    void isRespondedChanged();
    void wasAcceptedChanged();

  private:
    template <class T, class... A> friend std::shared_ptr<T> makeObservable(A&&...);
    AgentConfirmation(const QString& message, std::optional<QString> command, std::optional<QString> preview);
    const QUuid m_id = QUuid::createUuid();
    QString m_message;
    std::optional<QString> m_command;
    const std::optional<QString> m_preview;
    std::optional<QString> m_subject;
    bool m_isTypedCommand = false;
    bool m_isResponded = false;
    bool m_wasAccepted = false;
};

class AgentQuestion : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    Q_PROPERTY(bool allowFreeText READ allowFreeText WRITE setAllowFreeText NOTIFY allowFreeTextChanged)
    Q_PROPERTY(bool isResponded READ isResponded WRITE setIsResponded NOTIFY isRespondedChanged)
  public:
    static std::shared_ptr<AgentQuestion> create(const QString& question, std::optional<QStringList> options,
                                                 bool allowFreeText);

    QUuid id() const { return m_id; }
    QString question() const { return m_question; }
    void setQuestion(const QString& question);
    std::optional<QStringList> options() const { return m_options; }
    void setOptions(const std::optional<QStringList>& options);
    bool allowFreeText() const { return m_allowFreeText; }
    void setAllowFreeText(bool value);
    bool isResponded() const { return m_isResponded; }
    void setIsResponded(bool value);

  signals:
    void questionChanged();
    void optionsChanged();
    void allowFreeTextChanged();
    void isRespondedChanged();

  private:
    template <class T, class... A> friend std::shared_ptr<T> makeObservable(A&&...);
    AgentQuestion(const QString& question, std::optional<QStringList> options, bool allowFreeText);
    const QUuid m_id = QUuid::createUuid();
    QString m_question;
    std::optional<QStringList> m_options;
    bool m_allowFreeText = false;
    bool m_isResponded = false;
};

// The live output of one shell command run by the assistant.
class ShellOutputData : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stdout READ stdoutText WRITE setStdout NOTIFY stdoutChanged)
    Q_PROPERTY(QString stderr READ stderrText WRITE setStderr NOTIFY stderrChanged)
    Q_PROPERTY(int exitCode READ exitCode WRITE setExitCode NOTIFY exitCodeChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
  public:
    static std::shared_ptr<ShellOutputData> create(const QString& command, const QString& stdoutText = {},
                                                   const QString& stderrText = {}, qint32 exitCode = 0,
                                                   bool isRunning = true);

    QUuid id() const { return m_id; }
    QString command() const { return m_command; }
    QString stdoutText() const { return m_stdout; }
    void setStdout(const QString& text);
    void appendStdout(const QString& text);
    QString stderrText() const { return m_stderr; }
    void setStderr(const QString& text);
    void appendStderr(const QString& text);
    qint32 exitCode() const { return m_exitCode; }
    void setExitCode(qint32 code);
    bool isRunning() const { return m_isRunning; }
    void setIsRunning(bool value);

    bool isSuccess() const { return !m_isRunning && m_exitCode == 0; }
    QString displayText() const;

  signals:
    void stdoutChanged();
    void stderrChanged();
    void exitCodeChanged();
    void isRunningChanged();

  private:
    template <class T, class... A> friend std::shared_ptr<T> makeObservable(A&&...);
    ShellOutputData(const QString& command, const QString& out, const QString& err, qint32 exitCode, bool running);
    const QUuid m_id = QUuid::createUuid();
    const QString m_command;
    QString m_stdout;
    QString m_stderr;
    qint32 m_exitCode = 0;
    bool m_isRunning = true;
};

struct AgentOptionCard {
    QUuid id = QUuid::createUuid();
    QString title;
    QString description;
    std::optional<QString> icon;
    QString actionLabel;
};

struct AgentFileItem {
    QUuid id = QUuid::createUuid();
    QString name;
    QString path;
    std::optional<QString> size;
    std::optional<QString> modifiedDate;
    std::optional<QString> fileType;
};

struct AgentWebResult {
    QUuid id = QUuid::createUuid();
    QString title;
    QString url;
    QString snippet;
};

// The structured part of a message, one of nine kinds.
class AgentRichContent {
  public:
    struct OptionCards {
        QList<AgentOptionCard> cards;
    };
    struct FileList {
        QList<AgentFileItem> files;
    };
    struct WebResults {
        QList<AgentWebResult> results;
    };
    struct Confirmation {
        std::shared_ptr<AgentConfirmation> confirmation;
    };
    struct Question {
        std::shared_ptr<AgentQuestion> question;
    };
    struct ToolStatus {
        QString tool;
        QString status;
    };
    struct ToolCall {
        QString tool;
        QString detail;
    };
    struct Progress {
        QString label;
        std::optional<double> value;
    };
    struct ShellOutput {
        std::shared_ptr<ShellOutputData> data;
    };
    using Payload = std::variant<OptionCards, FileList, WebResults, Confirmation, Question, ToolStatus, ToolCall,
                                 Progress, ShellOutput>;

    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, AgentRichContent> && std::is_constructible_v<Payload, T>)
        AgentRichContent(T payload)
        : m_payload(std::move(payload)) {}

    static AgentRichContent optionCards(QList<AgentOptionCard> cards) { return OptionCards{std::move(cards)}; }
    static AgentRichContent fileList(QList<AgentFileItem> files) { return FileList{std::move(files)}; }
    static AgentRichContent webResults(QList<AgentWebResult> results) { return WebResults{std::move(results)}; }
    static AgentRichContent confirmation(std::shared_ptr<AgentConfirmation> c) { return Confirmation{std::move(c)}; }
    static AgentRichContent question(std::shared_ptr<AgentQuestion> q) { return Question{std::move(q)}; }
    static AgentRichContent toolStatus(QString tool, QString status) { return ToolStatus{tool, status}; }
    static AgentRichContent toolCall(QString tool, QString detail) { return ToolCall{tool, detail}; }
    static AgentRichContent progress(QString label, std::optional<double> value) { return Progress{label, value}; }
    static AgentRichContent shellOutput(std::shared_ptr<ShellOutputData> d) { return ShellOutput{std::move(d)}; }

    const Payload& payload() const { return m_payload; }
    template <class T> const T* get() const { return std::get_if<T>(&m_payload); }
    template <class T> bool is() const { return std::holds_alternative<T>(m_payload); }

    // The card's identity in the views ("options", "tool-web_search", "confirm-<UUID>", …).
    QString id() const;

  private:
    Payload m_payload;
};

// A file attached to a user message.
struct AgentAttachment {
    QUuid id = QUuid::createUuid();
    QUrl url;
    QString name;
    qint64 fileSize = 0;
    QString fileType;

    // Fills name and type from the URL and the size from the file (0 when it cannot be read).
    static AgentAttachment fromFile(const QString& path);

    // The text of a small text file: none for other extensions, unreadable files and text that is not UTF-8.
    std::optional<QString> readTextContent(qint64 maxBytes) const;
};

class AgentMessageRole {
  public:
    enum class Kind { user, assistant, system, toolResult };

    static AgentMessageRole user() { return AgentMessageRole(Kind::user); }
    static AgentMessageRole assistant() { return AgentMessageRole(Kind::assistant); }
    static AgentMessageRole system() { return AgentMessageRole(Kind::system); }
    static AgentMessageRole toolResult(const QString& toolName) { return AgentMessageRole(Kind::toolResult, toolName); }

    Kind kind() const { return m_kind; }
    // The tool's name for a tool result; empty otherwise.
    QString toolName() const { return m_toolName; }
    bool isUser() const { return m_kind == Kind::user; }
    bool isAssistant() const { return m_kind == Kind::assistant; }
    bool isSystem() const { return m_kind == Kind::system; }
    bool isToolResult() const { return m_kind == Kind::toolResult; }

    bool operator==(const AgentMessageRole& other) const = default;

  private:
    explicit AgentMessageRole(Kind kind, QString toolName = {}) : m_kind(kind), m_toolName(std::move(toolName)) {}
    Kind m_kind;
    QString m_toolName;
};

class AgentMessage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming WRITE setIsStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(bool isArchived READ isArchived WRITE setIsArchived NOTIFY isArchivedChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)
    Q_PROPERTY(QString thinkingContent READ thinkingContent WRITE setThinkingContent NOTIFY thinkingContentChanged)
    Q_PROPERTY(bool isThinking READ isThinking WRITE setIsThinking NOTIFY isThinkingChanged)
    Q_PROPERTY(QString toolCallContent READ toolCallContent WRITE setToolCallContent NOTIFY toolCallContentChanged)
    Q_PROPERTY(bool isGeneratingToolCall READ isGeneratingToolCall WRITE setIsGeneratingToolCall NOTIFY
                   isGeneratingToolCallChanged)
  public:
    static std::shared_ptr<AgentMessage> create(AgentMessageRole role, const QString& content,
                                                std::optional<AgentRichContent> richContent = {},
                                                QList<AgentAttachment> attachments = {}, bool isStreaming = false);

    QUuid id() const { return m_id; }
    const AgentMessageRole& role() const { return m_role; }
    QDateTime timestamp() const { return m_timestamp; }

    QString content() const { return m_content; }
    void setContent(const QString& content);
    const std::optional<AgentRichContent>& richContent() const { return m_richContent; }
    void setRichContent(std::optional<AgentRichContent> content); // notifies on every write
    const QList<AgentAttachment>& attachments() const { return m_attachments; }
    void setAttachments(QList<AgentAttachment> attachments); // notifies on every write
    bool isStreaming() const { return m_isStreaming; }
    void setIsStreaming(bool value);
    bool isArchived() const { return m_isArchived; }
    void setIsArchived(bool value);
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool value);
    QString thinkingContent() const { return m_thinkingContent; }
    void setThinkingContent(const QString& text);
    bool isThinking() const { return m_isThinking; }
    void setIsThinking(bool value);
    QString toolCallContent() const { return m_toolCallContent; }
    void setToolCallContent(const QString& text);
    bool isGeneratingToolCall() const { return m_isGeneratingToolCall; }
    void setIsGeneratingToolCall(bool value);

    // Characters of content and tool-call text divided by 4, at least 1: what the message stands for until the
    // model's tokenizer has counted it.
    int estimatedTokens() const;
    // What this message's turn takes in the model's prompt, as the assistant's thread counted it with the model's
    // tokenizer; none until then, and again once a text the turn is made of changes.
    std::optional<int> tokenCount() const { return m_tokenCount; }
    // Grows whenever a text the turn is made of changes.
    quint64 tokenRevision() const { return m_tokenRevision; }
    // A count of the texts as they were at `revision`; an outdated one is not kept.
    void setTokenCount(int count, quint64 revision);
    void clearTokenCount() { m_tokenCount.reset(); }
    // The weight the context budget keeps first.
    int contextPriority() const;

  signals:
    void contentChanged();
    void richContentChanged();
    void attachmentsChanged();
    void isStreamingChanged();
    void isArchivedChanged();
    void isPinnedChanged();
    void thinkingContentChanged();
    void isThinkingChanged();
    void toolCallContentChanged();
    void isGeneratingToolCallChanged();

  private:
    template <class T, class... A> friend std::shared_ptr<T> makeObservable(A&&...);
    AgentMessage(AgentMessageRole role, const QString& content, std::optional<AgentRichContent> richContent,
                 QList<AgentAttachment> attachments, bool isStreaming);

    const QUuid m_id = QUuid::createUuid();
    const AgentMessageRole m_role;
    QString m_content;
    std::optional<AgentRichContent> m_richContent;
    QList<AgentAttachment> m_attachments;
    bool m_isStreaming = false;
    bool m_isArchived = false;
    bool m_isPinned = false;
    QString m_thinkingContent;
    bool m_isThinking = false;
    QString m_toolCallContent;
    bool m_isGeneratingToolCall = false;
    const QDateTime m_timestamp = QDateTime::currentDateTimeUtc();
    mutable int m_estimatedTokens = -1; // cached; dropped when the counted texts change
    std::optional<int> m_tokenCount;
    quint64 m_tokenRevision = 0;

    void countedTextChanged();
};

using AgentMessagePtr = std::shared_ptr<AgentMessage>;

// Token estimate of a text of n characters: n / 4, at least 1.
int estimateTokens(qsizetype characters);

enum class ToolResultStatus { success, partialSuccess, failure, timeout };

QString toRawValue(ToolResultStatus status);
std::optional<ToolResultStatus> toolResultStatusFromRawValue(const QString& raw);
QString statusLabel(ToolResultStatus status);
inline bool isFailing(ToolResultStatus status) {
    return status == ToolResultStatus::failure || status == ToolResultStatus::timeout;
}

struct ToolCallArgs;

struct ToolResult {
    ToolResultStatus status = ToolResultStatus::success;
    QString content;
    std::optional<AgentRichContent> richContent;
    std::optional<QString> errorMessage;
    std::optional<QMap<QString, QString>> metadata;
    bool isRetryable = false;
    // With a confirmation card: the arguments the confirmed action runs with, when the tool fixed what the card
    // names (see ConfirmableAgentTool); none: the call's own.
    std::shared_ptr<const ToolCallArgs> actionArgs;

    // "[<label>] <error>" when there is an error message, else the content.
    QString displayMessage() const;
};

// Decimal file size the way Linux file browsers show it ("834 bytes", "20.5 kB", "1.2 MB").
QString formatFileSize(qint64 bytes);

} // namespace orvanta::agent
