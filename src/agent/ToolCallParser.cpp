/*
 * Finds a tool call in a model's reply by pattern matching and turns it into typed arguments.
 * parseToolCall cuts candidates out of the reply and hands them to decodeToolCall, which tries a
 * strict JSON reading first and falls back on a repair that picks the tool name and argument
 * strings out of broken text. Both ways end in decodeToolArgs and look in ToolSchema for the
 * arguments a tool takes. The state they share is m_lastToolCallError: a failed strict reading
 * writes it, and a success by either way clears it.
 */
#include "agent/ToolCallParser.h"


#include "agent/AgentLog.h"
#include "agent/BoundedJson.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvanta::agent {
namespace {

// The lazy capture stops at the first closing tag, and [\s\S] lets it run over line breaks. A
// block without its closing tag does not match.
const QRegularExpression& tagBlockPattern() {
    static const QRegularExpression re(QStringLiteral(R"(<tool_call>\s*([\s\S]*?)\s*</tool_call>)"));
    return re;
}

// The json label is part of the pattern, so a fence with another label or none is passed over.
const QRegularExpression& fencedBlockPattern() {
    static const QRegularExpression re(QStringLiteral(R"(```json\s*\n?([\s\S]*?)\n?\s*```)"));
    return re;
}

// With the multiline option the anchors also match at line edges, so an object that starts on its
// own line after some prose matches too. The word "tool" must appear in quotes; an object that has
// just "name" is not picked up here.
const QRegularExpression& wholeReplyPattern() {
    static const QRegularExpression re(QStringLiteral(R"(^\s*\{[\s\S]*"tool"[\s\S]*\}\s*$)"),
                                       QRegularExpression::MultilineOption);
    return re;
}

// No brace may occur between the outer two, so this finds objects without nesting, such as one
// whose "args" is a plain string. An object with an inner arguments object does not match.
const QRegularExpression& flatObjectPattern() {
    static const QRegularExpression re(QStringLiteral(R"(\{[^{}]*"tool"[^{}]*\})"));
    return re;
}

const QRegularExpression& tagConfusionPattern() {
    static const QRegularExpression re(QStringLiteral(R"(^\s*<\s*"?(name|tool)\s*")"));
    return re;
}

// The raw string has its own delimiter because the pattern contains a closing parenthesis followed
// by a quote, which would end a plain raw string early.
const QRegularExpression& structuralNamePattern() {
    static const QRegularExpression re(QStringLiteral(R"re((?:"name"|"tool")\s*:\s*"(\w+)")re"));
    return re;
}

const QRegularExpression& structuralArgsPattern() {
    static const QRegularExpression re(QStringLiteral(R"((?:"arguments"|"args")\s*:\s*)"));
    return re;
}

// The pointer refers into the object and lives no longer than it does. A key whose value is JSON
// null still gives a pointer; null is returned for an absent key or a value that is not an object.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Nothing is converted: a number or null under the key counts as absent, which lets callers fall
// back to a default or another spelling.
std::optional<QString> textOf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_string() ? std::optional<QString>(qstr(*v)) : std::nullopt;
}

// One element that is not a string discards the whole list, while an empty array gives an empty
// list rather than none.
std::optional<QStringList> textListOf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList list;
    for (const Json& item : *v) {
        if (!item.is_string())
            return std::nullopt;
        list << qstr(item);
    }
    return list;
}

// Neither 10.0 nor "10" is accepted, since both fail the integer test. The range is checked before
// narrowing, so 3000000000 gives none instead of a wrapped int.
std::optional<int> intOf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    const auto n = v->get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

std::optional<bool> boolOf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_boolean() ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

// "name" wins over "tool" when both are strings, even if it is empty. Callers take an empty result
// as a missing name.
QString nameOf(const Json& object) {
    if (auto n = textOf(object, "name"))
        return *n;
    if (auto t = textOf(object, "tool"))
        return *t;
    return {};
}

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

const QString kCorrectFormat =
    QStringLiteral("Correct format: <tool_call>{\"name\": \"tool_name\", \"arguments\": {...}}</tool_call>");

} // namespace

QString ToolCallParser::toolList() {
    QStringList names;
    for (const auto& [name, schema] : ToolSchema::schemas()) {
        Q_UNUSED(schema);
        names << name;
    }
    names.sort();
    return names.join(QStringLiteral(", "));
}

// The names come from a set and so are in sorted order: write_file gives "content", "path".
QString ToolCallParser::requiredList(const ToolSchema& schema) {
    QStringList names;
    for (const QString& n : schema.requiredArgs)
        names << quoted(n);
    return names.join(QStringLiteral(", "));
}

// Required arguments come first, then the optional ones with a single "(optional)" after the last.
// An argument without a listed type is shown as String.
QString ToolCallParser::typedList(const ToolSchema& schema) {
    const auto typed = [&](const std::set<QString>& names) {
        QStringList parts;
        for (const QString& n : names) {
            const auto it = schema.argTypes.find(n);
            const QString label = it == schema.argTypes.end() ? QStringLiteral("String") : it->second;
            parts << quoted(n) + QStringLiteral(": <") + label + QLatin1Char('>');
        }
        return parts.join(QStringLiteral(", "));
    };
    QString list = typed(schema.requiredArgs);
    if (!schema.optionalArgs.empty())
        list += QStringLiteral(", ") + typed(schema.optionalArgs) + QStringLiteral(" (optional)");
    return list;
}

// The searches run from the most explicit form to the loosest, and a candidate that fails to
// decode lets the next search try. When nothing is returned and no error is set, the reply held no
// candidate at all; otherwise the error is that of the last candidate tried.
std::optional<ToolCall> ToolCallParser::parseToolCall(const QString& reply) {
    m_lastToolCallError.reset();

    if (const auto m = tagBlockPattern().match(reply); m.hasMatch()) {
        if (auto call = decodeToolCall(m.captured(1).trimmed()))
            return call;
    }
    if (const auto m = fencedBlockPattern().match(reply); m.hasMatch()) {
        if (auto call = decodeToolCall(m.captured(1).trimmed()))
            return call;
    }
    if (wholeReplyPattern().match(reply).hasMatch()) {
        if (auto call = decodeToolCall(reply.trimmed()))
            return call;
    }
    // This search goes on through its matches until one decodes, unlike the tagged and fenced
    // searches, which try their first block.
    auto it = flatObjectPattern().globalMatch(reply);
    while (it.hasNext()) {
        if (auto call = decodeToolCall(it.next().captured(0)))
            return call;
    }
    return std::nullopt;
}

std::optional<ToolCall> ToolCallParser::decodeToolCall(const QString& candidate) {
    QString text = candidate;
    // Replaces the wrong opening with a brace and a properly quoted key. A reply that starts with
    // an angle bracket, then name": "open_url", now starts with {"name": "open_url"; the rest of
    // the text is left as it was.
    if (const auto m = tagConfusionPattern().match(text); m.hasMatch()) {
        const QString word = m.captured(1);
        text.replace(m.capturedStart(0), m.capturedLength(0), QStringLiteral("{\"") + word + QLatin1Char('"'));
        logInfo("Tool call JSON: normalized '<%s\"' → '{\"%s\"' (tag confusion)", {word, word});
    }
    if (auto call = tryDecodeToolCall(text))
        return call;
    // The repair gets the normalised text as well. It knows nothing of why the strict reading
    // failed, so it can also rescue well-formed JSON that was refused for lack of arguments.
    if (auto call = structuralExtractToolCall(text)) {
        logInfo("Tool call extracted via structural repair");
        // A recovered call leaves no stale correction behind to blank a later good answer.
        m_lastToolCallError.reset();
        return call;
    }
    return std::nullopt;
}

// Works in steps: parse, find the name and arguments, settle aliases, then decode to the typed
// form. Each failing exit leaves a message meant to be read by the model, with the expected format
// in it.
std::optional<ToolCall> ToolCallParser::tryDecodeToolCall(const QString& candidate) {
    const std::string bytes = candidate.toStdString();
    Json root;
    try {
        root = parseBoundedJson<Json>(bytes);
    } catch (const std::exception& e) {
        const QString description = QString::fromUtf8(e.what());
        m_lastToolCallError = QStringLiteral("Failed to decode tool call: ") + description + QStringLiteral(". ") +
                              kCorrectFormat + QStringLiteral(". Available tools: ") + toolList();
        logError("Failed to decode tool call: %s", {secret(description)});
        return std::nullopt;
    }

    QString name;
    // Stays unset until an object, or a string that can be turned into one, is found. An
    // "arguments" value of another type does not hide a usable "args" object.
    std::optional<Json> arguments;
    if (root.is_object()) {
        name = nameOf(root);
        if (const Json* a = member(root, "arguments"); a && a->is_object())
            arguments = *a;
        else if (const Json* b = member(root, "args"); b && b->is_object())
            arguments = *b;

        // A bare string can be placed only if there is exactly one required argument to receive
        // it. For web_search, "arguments": "cats" becomes {"query": "cats"}; write_file needs both
        // path and content, so a string there stays unplaced and the call is refused below.
        if (!arguments && !name.isEmpty()) {
            std::optional<QString> bare = textOf(root, "arguments");
            if (!bare)
                bare = textOf(root, "args");
            const ToolSchema* schema = ToolSchema::find(name);
            if (bare && schema && schema->requiredArgs.size() == 1) {
                const QString key = *schema->requiredArgs.begin();
                Json object = Json::object();
                object[key.toStdString()] = toJson(*bare);
                arguments = std::move(object);
                logInfo("Tool '%s': coerced bare string argument into {\"%s\": ...}", {name, key});
            }
        }
    }

    // A root that is not an object also ends here, because its name was never filled in.
    if (name.isEmpty()) {
        m_lastToolCallError = QStringLiteral("Tool call JSON is missing the \"name\" key. ") + kCorrectFormat +
                              QStringLiteral(". Available tools: ") + toolList();
        return std::nullopt;
    }
    // This refuses tools that need no arguments too. For {"name": "terminal_get_cwd"} the
    // structural repair then returns the call, as it accepts a missing arguments key when nothing
    // is required.
    if (!arguments) {
        if (const ToolSchema* schema = ToolSchema::find(name)) {
            m_lastToolCallError =
                QStringLiteral("Tool '") + name +
                QStringLiteral("' is missing \"arguments\". Correct format: <tool_call>{\"name\": \"") + name +
                QStringLiteral("\", \"arguments\": {") + requiredList(*schema) + QStringLiteral("}}</tool_call>");
        } else {
            m_lastToolCallError = QStringLiteral("Unknown tool '") + name + QStringLiteral("'. Available tools: ") +
                                  toolList() +
                                  QStringLiteral(". Format: <tool_call>{\"name\": \"tool_name\", \"arguments\": "
                                                 "{...}}</tool_call>");
        }
        return std::nullopt;
    }

    // Renamed before validation, which would otherwise report "paths" as missing. If both keys are
    // present, "paths" is kept and "files" stays beside it.
    if (name == QLatin1String("present_files") && !arguments->contains("paths") && arguments->contains("files")) {
        (*arguments)["paths"] = (*arguments)["files"];
        arguments->erase("files");
        logInfo("Tool 'present_files': normalized 'files' alias to 'paths'");
    }
    // Validation errors are logged and do not stop the call. A file_search without a pattern is
    // reported here and still goes on with the default "*".
    if (const ToolSchema* schema = ToolSchema::find(name)) {
        const ToolSchema::Validation v = schema->validate(*arguments);
        if (!v.isValid)
            logError("Tool '%s' failed schema validation: %s", {name, v.errors.join(QStringLiteral("; "))});
    }
    // The decoding below can fail on well-formed JSON: a show_result item without a title throws.
    // For a known tool the message then lists the argument types, so the model can correct the
    // value as well as the key.
    try {
        ToolCallArgs args = decodeToolArgs(name, arguments->dump());
        // An earlier candidate of the same reply may have left its message here.
        m_lastToolCallError.reset();
        return ToolCall{name, std::move(args)};
    } catch (const std::exception& e) {
        const QString description = QString::fromUtf8(e.what());
        if (const ToolSchema* schema = ToolSchema::find(name)) {
            m_lastToolCallError = QStringLiteral("Tool '") + name + QStringLiteral("' call failed: ") + description +
                                  QStringLiteral(". Correct format: <tool_call>{\"name\": \"") + name +
                                  QStringLiteral("\", \"arguments\": {") + typedList(*schema) +
                                  QStringLiteral("}}</tool_call>");
        } else {
            m_lastToolCallError = QStringLiteral("Failed to decode tool call: ") + description + QStringLiteral(". ") +
                                  kCorrectFormat + QStringLiteral(". Available tools: ") + toolList();
        }
        logError("Failed to decode tool call: %s", {secret(description)});
        return std::nullopt;
    }
}

ToolCallArgs ToolCallParser::decodeToolArgs(const QString& toolName, const std::string& data) {
    const Json parsed = parseBoundedJson<Json>(data); // throws on text that is not JSON
    return decodeToolArgs(toolName, parsed);
}

// Arguments that are not an object are read as an empty one, and a value of the wrong type counts
// as missing. For read_file, {"path": "a", "start_line": "5"} gives the path "a" and no start
// line.
ToolCallArgs ToolCallParser::decodeToolArgs(const QString& toolName, const Json& arguments) {
    const Json a = arguments.is_object() ? arguments : Json::object();
    const auto text = [&](const char* key, const char* fallback = "") {
        return textOf(a, key).value_or(QString::fromUtf8(fallback));
    };
    using A = ToolCallArgs;
    if (toolName == QLatin1String("web_search"))
        return A::WebSearch{text("query")};
    if (toolName == QLatin1String("web_fetch"))
        return A::WebFetch{text("url")};
    if (toolName == QLatin1String("file_search")) {
        // The schema's spelling is tried first, then the camel-case one, which is the spelling
        // ToolCallArgs::toJson writes. The same order holds for write_file and read_file below.
        std::optional<QString> contentType = textOf(a, "content_type");
        if (!contentType)
            contentType = textOf(a, "contentType");
        return A::FileSearch{textOf(a, "directory"), text("pattern", "*"), contentType};
    }
    if (toolName == QLatin1String("shell_command"))
        return A::ShellCommand{text("command")};
    if (toolName == QLatin1String("ask_user"))
        return A::AskUser{text("question"), textListOf(a, "options")};
    if (toolName == QLatin1String("show_result")) {
        const Json* data = member(a, "data");
        // Without a data object the arguments themselves are read as the data, so {"type": "text",
        // "text": "hi"} still shows "hi". This works because ShowResultData::fromJson ignores keys
        // it does not know.
        return A::ShowResult{text("type", "text"), ShowResultData::fromJson(data && data->is_object() ? *data : a)};
    }
    if (toolName == QLatin1String("app_install"))
        return A::AppInstall{text("name"), textOf(a, "method"), textOf(a, "source")};
    if (toolName == QLatin1String("open_url"))
        return A::OpenURL{text("url")};
    if (toolName == QLatin1String("apple_script"))
        return A::AppleScript{text("script")};
    if (toolName == QLatin1String("terminal_read"))
        return A::TerminalRead{intOf(a, "lines")};
    if (toolName == QLatin1String("terminal_write"))
        return A::TerminalWrite{text("text")};
    if (toolName == QLatin1String("terminal_get_cwd"))
        return A::TerminalGetCwd{};
    if (toolName == QLatin1String("terminal_get_command_output"))
        return A::TerminalGetCommandOutput{};
    if (toolName == QLatin1String("present_files")) {
        // The alias is handled here as well because a direct caller of this static function has
        // not been through the renaming in tryDecodeToolCall. With no usable list the result is an
        // empty one.
        std::optional<QStringList> paths = textListOf(a, "paths");
        if (!paths)
            paths = textListOf(a, "files");
        return A::PresentFiles{paths.value_or(QStringList())};
    }
    if (toolName == QLatin1String("write_file")) {
        std::optional<bool> create = boolOf(a, "create_directories");
        if (!create)
            create = boolOf(a, "createDirectories");
        // Whether content was given is passed on as the last field, so an empty text can be told
        // from a missing one after both have become an empty string.
        const std::optional<QString> content = textOf(a, "content");
        return A::WriteFile{text("path"), content.value_or(QString()), create.value_or(true), content.has_value()};
    }
    if (toolName == QLatin1String("read_file")) {
        std::optional<int> start = intOf(a, "start_line");
        if (!start)
            start = intOf(a, "startLine");
        std::optional<int> end = intOf(a, "end_line");
        if (!end)
            end = intOf(a, "endLine");
        return A::ReadFile{text("path"), start, end};
    }
    // A name with no branch above is not an error; the call goes on with its name and arguments
    // for the caller to deal with.
    return A::Unknown{toolName, a};
}

// MARK: Structural repair

std::optional<ToolCall> ToolCallParser::structuralExtractToolCall(const QString& text) {
    // Works on the raw text, since it cannot be parsed as it stands. The first name found must be
    // a known tool, because the schema supplies the argument names to look for.
    const auto nameMatch = structuralNamePattern().match(text);
    if (!nameMatch.hasMatch())
        return std::nullopt;
    const QString toolName = nameMatch.captured(1);
    const ToolSchema* schema = ToolSchema::find(toolName);
    if (!schema)
        return std::nullopt;

    // The pattern takes in the white space after the colon, so the match ends exactly at the first
    // character of the value. That character decides how the value is read.
    const auto argsMatch = structuralArgsPattern().match(text);
    if (!argsMatch.hasMatch()) {
        // A missing arguments key is acceptable for a tool that requires none; otherwise there is
        // nothing to rebuild from.
        if (!schema->requiredArgs.empty())
            return std::nullopt;
        try {
            return ToolCall{toolName, decodeToolArgs(toolName, Json::object())};
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    const qsizetype after = argsMatch.capturedEnd(0);
    if (after >= text.size())
        return std::nullopt;
    const QChar next = text.at(after);
    if (next == QLatin1Char('{'))
        return extractObjectArgs(text, toolName, *schema, after);
    // Quotes inside the value are what usually breaks this form, so the value runs to the last
    // quote before the closing braces. In "arguments": "echo "hi""} the value is echo "hi", inner
    // quotes included.
    if (next == QLatin1Char('"') && schema->requiredArgs.size() == 1) {
        const qsizetype valueStart = after + 1;
        const qsizetype end = findLastQuoteBeforeTrailingBraces(text);
        // The end must lie beyond the start, so an empty value is not accepted, nor is a text cut
        // off before its closing quote.
        if (end >= 0 && end > valueStart)
            return buildToolCallFromRawValue(toolName, *schema->requiredArgs.begin(),
                                             text.mid(valueStart, end - valueStart));
    }
    return std::nullopt;
}

// Finds where each known key starts, then takes the text between one key and the next as the
// value. In {"path": "a.txt", "content": "say "hi""}} the path ends at the quote before the comma,
// and the content at the last quote before the braces, giving say "hi".
std::optional<ToolCall> ToolCallParser::extractObjectArgs(const QString& text, const QString& toolName,
                                                          const ToolSchema& schema, qsizetype argsStart) {
    std::set<QString> fields = schema.requiredArgs;
    fields.insert(schema.optionalArgs.begin(), schema.optionalArgs.end());
    if (fields.empty())
        return std::nullopt;

    struct FieldAnchor {
        QString field;
        qsizetype keyStart;
        qsizetype contentStart;
    };
    std::vector<FieldAnchor> anchors;
    for (const QString& field : fields) {
        // The pattern includes the value's opening quote, so string values alone are found; a
        // number, boolean or array is not picked up. The search starts at the arguments, which
        // keeps the outer "name" from being taken for an argument of app_install.
        const QRegularExpression re(QLatin1Char('"') + QRegularExpression::escape(field) +
                                    QStringLiteral(R"("\s*:\s*")"));
        if (!re.isValid())
            continue;
        const auto m = re.match(text, argsStart);
        if (m.hasMatch())
            anchors.push_back({field, m.capturedStart(0), m.capturedEnd(0)});
    }
    // The fields come out of the set in alphabetical order, but each value is bounded by the key
    // that follows it in the text. For write_file the set has content before path, whichever was
    // written first.
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const FieldAnchor& a, const FieldAnchor& b) { return a.keyStart < b.keyStart; });
    if (anchors.empty())
        return std::nullopt;

    // Each value ends at the quote found by walking back from where the next key (or the text) begins.
    const auto closingQuote = [&](qsizetype from, qsizetype contentStart, bool skipCommas) -> qsizetype {
        // Commas may be passed over between two values, closing braces after the last, and white
        // space in both cases; any other character before the quote gives -1. The loop stops short
        // of contentStart, so an empty value gives -1 as well.
        for (qsizetype i = from; i > contentStart; --i) {
            const QChar c = text.at(i);
            if (c.isSpace() || (skipCommas ? c == QLatin1Char(',') : c == QLatin1Char('}')))
                continue;
            return c == QLatin1Char('"') ? i : -1;
        }
        return -1;
    };
    std::vector<std::pair<QString, QString>> values;
    for (size_t i = 0; i < anchors.size(); ++i) {
        const FieldAnchor& a = anchors[i];
        const bool last = i + 1 == anchors.size();
        // Starts just before the next key's opening quote, or at the end of the text for the last
        // value.
        const qsizetype from = last ? text.size() - 1 : anchors[i + 1].keyStart - 1;
        const qsizetype quote = closingQuote(from, a.contentStart, !last);
        if (quote >= 0)
            values.emplace_back(a.field, text.mid(a.contentStart, quote - a.contentStart));
    }
    // An optional argument that could not be recovered is dropped, but a missing required one ends
    // the repair, so no default stands in for it.
    for (const QString& required : schema.requiredArgs) {
        const bool found =
            std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == required; });
        if (!found)
            return std::nullopt;
    }
    if (values.size() == 1)
        return buildToolCallFromRawValue(toolName, values.front().first, values.front().second);

    // Builds fresh JSON and lets the parser decode it, so escapes the model wrote correctly, such
    // as \n, are still turned into their characters.
    QStringList pairs;
    for (const auto& [key, raw] : values)
        pairs << QLatin1Char('"') + key + QStringLiteral("\": \"") + escapeUnescapedQuotes(raw) + QLatin1Char('"');
    try {
        const QString rebuilt = QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
        const Json object = parseBoundedJson<Json>(rebuilt.toStdString());
        if (!object.is_object())
            return std::nullopt;
        return ToolCall{toolName, decodeToolArgs(toolName, object.dump())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ToolCall> ToolCallParser::buildToolCallFromRawValue(const QString& toolName, const QString& paramName,
                                                                  const QString& rawValue) {
    const QString rebuilt = QStringLiteral("{\"") + paramName + QStringLiteral("\": \"") +
                            escapeUnescapedQuotes(rawValue) + QStringLiteral("\"}");
    // Starts as JSON null, so a parse that throws leaves a value that is not an object and takes
    // the same exit as a wrong result.
    Json object;
    try {
        object = parseBoundedJson<Json>(rebuilt.toStdString());
    } catch (const std::exception&) {
    }
    if (!object.is_object()) {
        logError("Structural extraction: rebuilt JSON still invalid for %s", {toolName});
        return std::nullopt;
    }
    try {
        return ToolCall{toolName, decodeToolArgs(toolName, object.dump())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A backslash and the character after it are copied as a pair, which keeps \" from being escaped
// twice. After two backslashes a quote counts as bare and gets its own backslash. A lone backslash
// at the end is copied as it is.
QString ToolCallParser::escapeUnescapedQuotes(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            out += c;
            if (i + 1 < text.size())
                out += text.at(++i);
        } else if (c == QLatin1Char('"')) {
            out += QStringLiteral("\\\"");
        } else {
            out += c;
        }
    }
    return out;
}

// Gives up at the first character that is neither a brace nor white space nor a quote: ls"}} gives
// the quote's position, while ls"}, gives -1 because of the comma.
qsizetype ToolCallParser::findLastQuoteBeforeTrailingBraces(const QString& text) {
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('}') || c.isSpace())
            continue;
        return c == QLatin1Char('"') ? i : -1;
    }
    return -1;
}

} // namespace orvanta::agent
