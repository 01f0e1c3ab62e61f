/*
 * Implements the conversation's observable objects and the value types they carry. Setters store a
 * value and then emit its signal, so connected views read the new state; the setters for texts a
 * turn is made of first drop the cached token figures and raise a revision number. Cards get their
 * view identity from their payload, attachments are read as bounded UTF-8 text, and tool results
 * and file sizes are turned into display strings. The token estimate and the context priority are
 * computed from the message's current state.
 */
#include "agent/AgentMessage.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace orvanta::agent {

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// MARK: AgentConfirmation

AgentConfirmation::AgentConfirmation(const QString& message, std::optional<QString> command,
                                     std::optional<QString> preview)
    : m_message(message), m_command(std::move(command)), m_preview(std::move(preview)) {}

// The constructor is private and makeObservable is a friend, so outside code gets its instances
// here, already owned by a shared_ptr. The other observable classes follow the same pattern.
std::shared_ptr<AgentConfirmation> AgentConfirmation::create(const QString& message, std::optional<QString> command,
                                                             std::optional<QString> preview) {
    return makeObservable<AgentConfirmation>(message, std::move(command), std::move(preview));
}

void AgentConfirmation::setMessage(const QString& message) {
    if (assignIfChanged(m_message, message))
        emit messageChanged();
}

void AgentConfirmation::setCommand(const std::optional<QString>& command) {
    if (assignIfChanged(m_command, command))
        emit commandChanged();
}

void AgentConfirmation::setIsResponded(bool value) {
    if (assignIfChanged(m_isResponded, value))
        emit isRespondedChanged();
}

// Independent of isResponded: neither setter touches the other flag. A listener of
// isRespondedChanged that reads wasAccepted() sees whatever is stored at that moment, so store the
// answer before marking the request responded.
void AgentConfirmation::setWasAccepted(bool value) {
    if (assignIfChanged(m_wasAccepted, value))
        emit wasAcceptedChanged();
}

// MARK: AgentQuestion

AgentQuestion::AgentQuestion(const QString& question, std::optional<QStringList> options, bool allowFreeText)
    : m_question(question), m_options(std::move(options)), m_allowFreeText(allowFreeText) {}

std::shared_ptr<AgentQuestion> AgentQuestion::create(const QString& question, std::optional<QStringList> options,
                                                     bool allowFreeText) {
    return makeObservable<AgentQuestion>(question, std::move(options), allowFreeText);
}

void AgentQuestion::setQuestion(const QString& question) {
    if (assignIfChanged(m_question, question))
        emit questionChanged();
}

void AgentQuestion::setOptions(const std::optional<QStringList>& options) {
    if (assignIfChanged(m_options, options))
        emit optionsChanged();
}

void AgentQuestion::setAllowFreeText(bool value) {
    if (assignIfChanged(m_allowFreeText, value))
        emit allowFreeTextChanged();
}

void AgentQuestion::setIsResponded(bool value) {
    if (assignIfChanged(m_isResponded, value))
        emit isRespondedChanged();
}

// MARK: ShellOutputData

ShellOutputData::ShellOutputData(const QString& command, const QString& out, const QString& err, qint32 exitCode,
                                 bool running)
    : m_command(command), m_stdout(out), m_stderr(err), m_exitCode(exitCode), m_isRunning(running) {}

std::shared_ptr<ShellOutputData> ShellOutputData::create(const QString& command, const QString& stdoutText,
                                                         const QString& stderrText, qint32 exitCode, bool isRunning) {
    return makeObservable<ShellOutputData>(command, stdoutText, stderrText, exitCode, isRunning);
}

void ShellOutputData::setStdout(const QString& text) {
    if (assignIfChanged(m_stdout, text))
        emit stdoutChanged();
}

// Appending grows the text in place: a command's output arrives in many chunks, and copying what is already
// there for each would cost in proportion to the whole output every time.
void ShellOutputData::appendStdout(const QString& text) {
    // An empty chunk changes nothing, so listeners are not woken for it.
    if (text.isEmpty())
        return;
    m_stdout += text;
    emit stdoutChanged();
}

void ShellOutputData::setStderr(const QString& text) {
    if (assignIfChanged(m_stderr, text))
        emit stderrChanged();
}

void ShellOutputData::appendStderr(const QString& text) {
    if (text.isEmpty())
        return;
    m_stderr += text;
    emit stderrChanged();
}

// Set the code before clearing isRunning. In the opposite order a listener of isRunningChanged
// would still see the old code, 0 by default, and isSuccess() would report true for a failed
// command.
void ShellOutputData::setExitCode(qint32 code) {
    if (assignIfChanged(m_exitCode, code))
        emit exitCodeChanged();
}

void ShellOutputData::setIsRunning(bool value) {
    if (assignIfChanged(m_isRunning, value))
        emit isRunningChanged();
}

// Standard output comes first, then standard error, whatever order they arrived in. The joining
// line feed is added even when the first text ends in one: "a\n" and "b" give "a\n\nb".
QString ShellOutputData::displayText() const {
    QStringList parts;
    if (!m_stdout.isEmpty())
        parts << m_stdout;
    if (!m_stderr.isEmpty())
        parts << m_stderr;
    if (!parts.isEmpty())
        return parts.join(QLatin1Char('\n'));
    // Silence means "(no output)" only once the command has ended; while it runs, output may still
    // come.
    return m_isRunning ? QString() : QStringLiteral("(no output)");
}

// MARK: AgentRichContent

QString AgentRichContent::id() const {
    // One overload per payload type: a kind added to Payload without one here fails to compile in
    // std::visit.
    struct Visitor {
        QString operator()(const OptionCards&) const { return QStringLiteral("options"); }
        QString operator()(const FileList&) const { return QStringLiteral("files"); }
        QString operator()(const WebResults&) const { return QStringLiteral("web"); }
        QString operator()(const Confirmation& c) const {
            // A card without its object falls back to the null UUID, so the id is still well
            // formed, but such cards of one kind share it.
            return QStringLiteral("confirm-") + uuidText(c.confirmation ? c.confirmation->id() : QUuid());
        }
        QString operator()(const Question& q) const {
            return QStringLiteral("question-") + uuidText(q.question ? q.question->id() : QUuid());
        }
        // The status is left out, so the id stays the same while a tool's status moves on. Two
        // status cards of the same tool therefore have equal ids.
        QString operator()(const ToolStatus& s) const { return QStringLiteral("tool-") + s.tool; }
        QString operator()(const ToolCall& c) const { return QStringLiteral("toolcall-") + c.tool; }
        QString operator()(const Progress& p) const { return QStringLiteral("progress-") + p.label; }
        QString operator()(const ShellOutput& s) const {
            return QStringLiteral("shell-") + uuidText(s.data ? s.data->id() : QUuid());
        }
    };
    return std::visit(Visitor{}, m_payload);
}

// MARK: AgentAttachment

AgentAttachment AgentAttachment::fromFile(const QString& path) {
    const QFileInfo info(path);
    AgentAttachment attachment;
    // A relative path is resolved against the current directory now, so a later change of
    // directory does not redirect the URL.
    attachment.url = QUrl::fromLocalFile(info.absoluteFilePath());
    attachment.name = info.fileName();
    attachment.fileSize = info.exists() ? info.size() : 0;
    // Only the part after the last dot counts: "a.tar.gz" gives "gz", and a name without a dot
    // gives an empty type.
    attachment.fileType = info.suffix().toLower();
    return attachment;
}

std::optional<QString> AgentAttachment::readTextContent(qint64 maxBytes) const {
    static const QSet<QString> textExtensions = {
        QStringLiteral("txt"),  QStringLiteral("md"),   QStringLiteral("swift"), QStringLiteral("py"),
        QStringLiteral("js"),   QStringLiteral("ts"),   QStringLiteral("json"),  QStringLiteral("xml"),
        QStringLiteral("html"), QStringLiteral("css"),  QStringLiteral("c"),     QStringLiteral("h"),
        QStringLiteral("cpp"),  QStringLiteral("hpp"),  QStringLiteral("java"),  QStringLiteral("kt"),
        QStringLiteral("rs"),   QStringLiteral("go"),   QStringLiteral("rb"),    QStringLiteral("sh"),
        QStringLiteral("bash"), QStringLiteral("zsh"),  QStringLiteral("fish"),  QStringLiteral("yml"),
        QStringLiteral("yaml"), QStringLiteral("toml"), QStringLiteral("ini"),   QStringLiteral("cfg"),
        QStringLiteral("conf"), QStringLiteral("log"),  QStringLiteral("csv"),   QStringLiteral("tsv"),
        QStringLiteral("sql"),  QStringLiteral("r"),    QStringLiteral("m"),     QStringLiteral("tex"),
        QStringLiteral("rst"),  QStringLiteral("plist")};
    // The path and its extension come from the URL, not from fileType. A URL that is not a local
    // file yields an empty path, which has no listed extension and ends in none.
    const QString path = url.toLocalFile();
    if (!textExtensions.contains(QFileInfo(path).suffix().toLower()))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A negative limit would be an invalid read size, so it becomes 0.
    QByteArray bytes = file.read(std::max<qint64>(0, maxBytes));
    // Has to be asked while the file is open: it tells whether bytes remain beyond the limit.
    const bool cut = !file.atEnd();
    file.close();
    // A cut inside a multi-byte character must not make a readable file look like binary.
    if (cut)
        bytes = platform::withoutIncompleteUtf8Tail(bytes).toByteArray();
    // Strict decoding is the second filter: a file with a listed extension but invalid UTF-8 gives
    // none rather than replacement characters.
    std::optional<QString> content = platform::decodeUtf8Strict(bytes);
    if (!content)
        return std::nullopt;
    // Goes by the size recorded in the attachment. With a limit of 1000 and a fileSize of 20500
    // the text ends in "[...truncated, 20.5 kB total]"; a limit equal to the size adds nothing.
    if (maxBytes < fileSize)
        *content += QStringLiteral("\n[...truncated, ") + formatFileSize(fileSize) + QStringLiteral(" total]");
    return content;
}

// MARK: AgentMessage

AgentMessage::AgentMessage(AgentMessageRole role, const QString& content, std::optional<AgentRichContent> richContent,
                           QList<AgentAttachment> attachments, bool isStreaming)
    : m_role(std::move(role)), m_content(content), m_richContent(std::move(richContent)),
      m_attachments(std::move(attachments)), m_isStreaming(isStreaming) {}

std::shared_ptr<AgentMessage> AgentMessage::create(AgentMessageRole role, const QString& content,
                                                   std::optional<AgentRichContent> richContent,
                                                   QList<AgentAttachment> attachments, bool isStreaming) {
    return makeObservable<AgentMessage>(std::move(role), content, std::move(richContent), std::move(attachments),
                                        isStreaming);
}

// Call this after every change to a text the turn is made of, and before emitting the signal, so
// that a listener asking for a token figure does not get the old one. Raising the revision also
// disowns counts still under way.
void AgentMessage::countedTextChanged() {
    m_estimatedTokens = -1;
    m_tokenCount.reset();
    ++m_tokenRevision;
}

void AgentMessage::setTokenCount(int count, quint64 revision) {
    // Counting happens on another thread, so the text may have changed meanwhile. A count begun at
    // revision 4 is dropped if an edit has since made it 5; the message then stays uncounted until
    // a newer count arrives.
    if (revision == m_tokenRevision)
        m_tokenCount = count;
}

void AgentMessage::setContent(const QString& content) {
    if (assignIfChanged(m_content, content)) {
        countedTextChanged();
        emit contentChanged();
    }
}

void AgentMessage::setRichContent(std::optional<AgentRichContent> content) {
    // Rich content has no equality operator, so there is no comparison with the old card and even
    // an identical one resets the counts.
    m_richContent = std::move(content);
    countedTextChanged(); // the card decides what the turn holds
    emit richContentChanged();
}

void AgentMessage::setAttachments(QList<AgentAttachment> attachments) {
    m_attachments = std::move(attachments);
    // Attachments do not enter estimatedTokens(), but they belong to the turn, so an exact count
    // made without them no longer holds.
    countedTextChanged();
    emit attachmentsChanged();
}

void AgentMessage::setIsStreaming(bool value) {
    if (assignIfChanged(m_isStreaming, value))
        emit isStreamingChanged();
}

void AgentMessage::setIsArchived(bool value) {
    if (assignIfChanged(m_isArchived, value))
        emit isArchivedChanged();
}

void AgentMessage::setIsPinned(bool value) {
    if (assignIfChanged(m_isPinned, value))
        emit isPinnedChanged();
}

// Leaves the token figures alone: thinking text is not treated as part of the counted turn.
void AgentMessage::setThinkingContent(const QString& text) {
    if (assignIfChanged(m_thinkingContent, text))
        emit thinkingContentChanged();
}

void AgentMessage::setIsThinking(bool value) {
    if (assignIfChanged(m_isThinking, value))
        emit isThinkingChanged();
}

void AgentMessage::setToolCallContent(const QString& text) {
    if (assignIfChanged(m_toolCallContent, text)) {
        // Tool-call text is part of the estimate, so it invalidates the counts just as the content
        // does.
        countedTextChanged();
        emit toolCallContentChanged();
    }
}

void AgentMessage::setIsGeneratingToolCall(bool value) {
    if (assignIfChanged(m_isGeneratingToolCall, value))
        emit isGeneratingToolCallChanged();
}

int estimateTokens(qsizetype characters) {
    // The division rounds down: 7 characters give 1 and 8 give 2. Up to 3 would give 0, so these
    // are raised to 1, and even an empty message costs something.
    return characters > 3 ? int(characters / 4) : 1;
}

int AgentMessage::estimatedTokens() const {
    // Computed on first use and then kept. An estimate is at least 1, which leaves -1 free to mean
    // "not computed". The two texts are added before dividing: 6 and 6 graphemes give 3 tokens,
    // not 1 and 1.
    if (m_estimatedTokens < 0)
        m_estimatedTokens =
            estimateTokens(platform::graphemeCount(m_content) + platform::graphemeCount(m_toolCallContent));
    return m_estimatedTokens;
}

// A higher value means more worth keeping. The pin is tested first and outranks every role; below
// it come user turns at 10, tool results at 8 or 6, ordinary replies at 5 and system turns at 3.
int AgentMessage::contextPriority() const {
    if (m_isPinned)
        return 100;
    switch (m_role.kind()) {
    case AgentMessageRole::Kind::user:
        return 10;
    case AgentMessageRole::Kind::assistant:
        // Cards that merely report a tool's activity rank lowest, whatever text accompanies them.
        if (m_richContent &&
            (m_richContent->is<AgentRichContent::ToolStatus>() || m_richContent->is<AgentRichContent::ToolCall>()))
            return 1;
        // Near-empty replies rank lowest too: "Ok." has 3 graphemes and gets 1, while "Hello" has
        // 5 and gets 5. Trimming keeps blank padding from counting.
        return platform::graphemeCount(m_content.trimmed()) < 5 ? 1 : 5;
    case AgentMessageRole::Kind::system:
        return 3;
    case AgentMessageRole::Kind::toolResult:
        // Results under the tool name "system" rank below genuine system turns; for other tools, a
        // card lifts the result from 6 to 8.
        if (m_role.toolName() == QLatin1String("system"))
            return 2;
        return m_richContent ? 8 : 6;
    }
    return 0;
}

// MARK: ToolResult

QString toRawValue(ToolResultStatus status) {
    // There is no default label, so a compiler can warn about a status left out. The empty string
    // after the switch is reached only by a value outside the enum.
    switch (status) {
    case ToolResultStatus::success:
        return QStringLiteral("success");
    case ToolResultStatus::partialSuccess:
        return QStringLiteral("partial_success");
    case ToolResultStatus::failure:
        return QStringLiteral("failure");
    case ToolResultStatus::timeout:
        return QStringLiteral("timeout");
    }
    return {};
}

std::optional<ToolResultStatus> toolResultStatusFromRawValue(const QString& raw) {
    // Inverts toRawValue by trying each status, so the spellings live in one place. The match is
    // exact, case included. A new status must be added to this list too, or its raw value reads as
    // none.
    for (ToolResultStatus s : {ToolResultStatus::success, ToolResultStatus::partialSuccess, ToolResultStatus::failure,
                               ToolResultStatus::timeout}) {
        if (toRawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

// Wording for display only; toolResultStatusFromRawValue does not read these back, "Failed" being
// "failure" there.
QString statusLabel(ToolResultStatus status) {
    switch (status) {
    case ToolResultStatus::success:
        return QStringLiteral("Success");
    case ToolResultStatus::partialSuccess:
        return QStringLiteral("Partial Success");
    case ToolResultStatus::failure:
        return QStringLiteral("Failed");
    case ToolResultStatus::timeout:
        return QStringLiteral("Timeout");
    }
    return {};
}

QString ToolResult::displayMessage() const {
    // An error message replaces the content entirely: a timeout with "no answer" shows "[Timeout]
    // no answer". Presence decides, so even an empty message hides the content.
    if (errorMessage)
        return QStringLiteral("[") + statusLabel(status) + QStringLiteral("] ") + *errorMessage;
    return content;
}

QString formatFileSize(qint64 bytes) {
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QString::number(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    // Starts in kB, matching index 0 of the units. For 1234567 bytes the value is 1234.567, one
    // more division gives 1.234567 and index 1, and the result is "1.2 MB".
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // The bound on unit stops at "EB", the last entry, and keeps the index inside the table.
    while (value >= 1000.0 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace orvanta::agent
