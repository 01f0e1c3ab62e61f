/*
 * Holds the table of tools with their arguments, and converts tool calls to and from JSON.
 * ToolCall::toJson and fromJson pass the arguments on to ToolCallArgs, which in turn leaves
 * show_result data to ShowResultData. Writing goes by the kind of arguments held, while reading
 * has to infer the kind from the keys present. The readers come in two sorts: strict ones throw on
 * a wrong type, lenient ones treat it as absent. The schema table is built on first use and then
 * shared by lookup and validation.
 */
#include "agent/ToolProtocol.h"

namespace orvanta::agent {
namespace {

// The types pair an argument name with a label. An argument left out of them is still allowed, but
// validate does not check its type.
ToolSchema schema(const char* name, std::initializer_list<const char*> required,
                  std::initializer_list<const char*> optional,
                  std::initializer_list<std::pair<const char*, const char*>> types) {
    ToolSchema s;
    s.toolName = QString::fromLatin1(name);
    for (const char* r : required)
        s.requiredArgs.insert(QString::fromLatin1(r));
    for (const char* o : optional)
        s.optionalArgs.insert(QString::fromLatin1(o));
    for (const auto& [key, label] : types)
        s.argTypes.emplace(QString::fromLatin1(key), QString::fromLatin1(label));
    return s;
}

std::map<QString, ToolSchema> buildSchemas() {
    // A new tool needs an entry here and a branch in ToolCallParser::decodeToolArgs; without the
    // branch its calls come out as Unknown. The labels appear in correction messages, and validate
    // compares their exact text, so a new label goes unchecked until it is handled there.
    // present_files lists "files" as optional so that the alias is not reported as unexpected.
    const ToolSchema list[] = {
        schema("web_search", {"query"}, {}, {{"query", "String"}}),
        schema("web_fetch", {"url"}, {}, {{"url", "String"}}),
        schema("file_search", {"pattern"}, {"directory", "content_type"},
               {{"pattern", "String"}, {"directory", "String?"}, {"content_type", "String?"}}),
        schema("shell_command", {"command"}, {}, {{"command", "String"}}),
        schema("ask_user", {"question"}, {"options"}, {{"question", "String"}, {"options", "[String]?"}}),
        schema("show_result", {"type"}, {"data"}, {{"type", "String"}, {"data", "ShowResultData?"}}),
        schema("app_install", {"name"}, {"method", "source"},
               {{"name", "String"}, {"method", "String?"}, {"source", "String?"}}),
        schema("open_url", {"url"}, {}, {{"url", "String"}}),
        schema("apple_script", {"script"}, {}, {{"script", "String"}}),
        schema("terminal_read", {}, {"lines"}, {{"lines", "Int?"}}),
        schema("terminal_write", {"text"}, {}, {{"text", "String"}}),
        schema("terminal_get_cwd", {}, {}, {}),
        schema("terminal_get_command_output", {}, {}, {}),
        schema("present_files", {"paths"}, {"files"}, {{"paths", "[String]"}, {"files", "[String]"}}),
        schema("write_file", {"path", "content"}, {"create_directories"},
               {{"path", "String"}, {"content", "String"}, {"create_directories", "Bool?"}}),
        schema("read_file", {"path"}, {"start_line", "end_line"},
               {{"path", "String"}, {"start_line", "Int?"}, {"end_line", "Int?"}}),
    };
    std::map<QString, ToolSchema> table;
    for (const ToolSchema& s : list)
        table.emplace(s.toolName, s);
    return table;
}

// An absent value is written as null, so the key is still present in the output, unlike in
// ShowResultData::toJson, which leaves it out.
Json optionalText(const std::optional<QString>& value) {
    return value ? toJson(*value) : Json(nullptr);
}

Json textList(const QStringList& list) {
    Json array = Json::array();
    for (const QString& s : list)
        array.push_back(toJson(s));
    return array;
}

// Reads an optional text field of the JSON forms: absent or null is none, another type is an error.
std::optional<QString> strictOptionalText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("Expected a string for key '") + key + "'");
    return qstr(*it);
}

// Reads a value that must exist with the right type, or fails the decoding.
QString requiredText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw std::runtime_error(std::string("Expected a string for key '") + key + "'");
    return qstr(*it);
}

// Never complains about a wrong type, so it suits the optional fields. The fields that identify a
// kind of call go through requiredText instead.
std::optional<QString> lenientText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? std::optional<QString>(qstr(*it)) : std::nullopt;
}

// One element that is not a string makes the whole list none; an empty array is a valid empty
// list.
std::optional<QStringList> lenientTextList(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    QStringList list;
    for (const Json& item : value) {
        if (!item.is_string())
            return std::nullopt;
        list << qstr(item);
    }
    return list;
}

// A fraction, a numeric string or a value outside the range of int gives none, the same as an
// absent key. The check is made on 64 bits, before the value is narrowed.
std::optional<int> lenientInt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

} // namespace

// MARK: ShowResultData

Json ShowResultData::toJson() const {
    // Fields without a value are left out, but an item list that is present and empty is written
    // as []. The calls are qualified with agent:: because a plain toJson would find this member
    // first.
    Json object = Json::object();
    if (title)
        object["title"] = agent::toJson(*title);
    if (items) {
        Json array = Json::array();
        for (const ShowResultItem& item : *items) {
            Json o = Json::object();
            o["title"] = agent::toJson(item.title);
            const std::pair<const char*, const std::optional<QString>*> fields[] = {{"description", &item.description},
                                                                                    {"icon", &item.icon},
                                                                                    {"url", &item.url},
                                                                                    {"path", &item.path},
                                                                                    {"actionLabel", &item.actionLabel}};
            // The value points at an optional: one star tests whether it is set, two read its
            // text.
            for (const auto& [key, value] : fields) {
                if (*value)
                    o[key] = agent::toJson(**value);
            }
            array.push_back(std::move(o));
        }
        object["items"] = std::move(array);
    }
    if (text)
        object["text"] = agent::toJson(*text);
    return object;
}

// A missing or null "items" leaves the list unset, while an empty array gives an empty list. One
// bad item fails the whole decoding, and unknown keys are ignored.
ShowResultData ShowResultData::fromJson(const Json& json) {
    if (!json.is_object())
        throw std::runtime_error("Expected an object for ShowResultData");
    ShowResultData data;
    data.title = strictOptionalText(json, "title");
    data.text = strictOptionalText(json, "text");
    if (const auto it = json.find("items"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            throw std::runtime_error("Expected an array for key 'items'");
        QList<ShowResultItem> items;
        for (const Json& element : *it) {
            if (!element.is_object())
                throw std::runtime_error("Expected an object in 'items'");
            // The title is the one field an item must have. The others may be absent or null, but
            // a number in one of them throws.
            const auto title = element.find("title");
            if (title == element.end() || !title->is_string())
                throw std::runtime_error("No value associated with key 'title'");
            ShowResultItem item;
            item.title = qstr(*title);
            item.description = strictOptionalText(element, "description");
            item.icon = strictOptionalText(element, "icon");
            item.url = strictOptionalText(element, "url");
            item.path = strictOptionalText(element, "path");
            item.actionLabel = strictOptionalText(element, "actionLabel");
            items << item;
        }
        data.items = items;
    }
    return data;
}

// MARK: ToolCallArgs JSON form

Json ToolCallArgs::toJson() const {
    using agent::toJson;
    Json o = Json::object();
    // The plain toJson calls in this struct reach the free function through the using declaration
    // above. Without it the name would be found as ToolCallArgs::toJson, which takes no argument.
    struct Writer {
        Json& o;
        void operator()(const WebSearch& a) { o["query"] = toJson(a.query); }
        void operator()(const WebFetch& a) { o["url"] = toJson(a.url); }
        void operator()(const FileSearch& a) {
            o["directory"] = optionalText(a.directory);
            o["pattern"] = toJson(a.pattern);
            // The keys written here are in camel case, while the schema names this argument
            // content_type. decodeToolArgs accepts both spellings.
            o["contentType"] = optionalText(a.contentType);
        }
        void operator()(const ShellCommand& a) { o["command"] = toJson(a.command); }
        void operator()(const AskUser& a) {
            o["question"] = toJson(a.question);
            o["options"] = a.options ? textList(*a.options) : Json(nullptr);
        }
        void operator()(const ShowResult& a) {
            o["type"] = toJson(a.type);
            o["data"] = a.data.toJson();
        }
        void operator()(const AppInstall& a) {
            o["name"] = toJson(a.name);
            o["method"] = optionalText(a.method);
            o["source"] = optionalText(a.source);
        }
        void operator()(const OpenURL& a) { o["url"] = toJson(a.url); }
        void operator()(const AppleScript& a) { o["script"] = toJson(a.script); }
        // The key is written even without a number, and fromJson depends on that: {"lines": null}
        // is recognised by its key and read as TerminalRead with no line count.
        void operator()(const TerminalRead& a) { o["lines"] = a.lines ? Json(*a.lines) : Json(nullptr); }
        void operator()(const TerminalWrite& a) { o["text"] = toJson(a.text); }
        void operator()(const PresentFiles& a) { o["paths"] = textList(a.paths); }
        void operator()(const WriteFile& a) {
            o["path"] = toJson(a.path);
            o["content"] = toJson(a.content);
            o["createDirectories"] = a.createDirectories;
        }
        void operator()(const ReadFile& a) {
            o["path"] = toJson(a.path);
            o["startLine"] = a.startLine ? Json(*a.startLine) : Json(nullptr);
            o["endLine"] = a.endLine ? Json(*a.endLine) : Json(nullptr);
        }
        void operator()(const Unknown&) {}
        void operator()(const TerminalGetCwd&) {}
        void operator()(const TerminalGetCommandOutput&) {}
    };
    // Calls the overload for the kind held. A new kind of arguments needs its own overload in
    // Writer, or this line does not compile.
    std::visit(Writer{o}, value);
    return o;
}

// The tool name is not known here, so the keys decide and the first matching test wins, which
// makes the order matter. For example, {"name": "x", "text": "y"} becomes AppInstall, because
// "name" is tested before "text". An object that matches no test throws.
ToolCallArgs ToolCallArgs::fromJson(const Json& json) {
    if (!json.is_object())
        throw std::runtime_error("Cannot decode tool args");
    const auto has = [&](const char* key) { return json.contains(key); };
    const std::optional<QString> query = lenientText(json, "query");
    // A query together with a command is left for the ShellCommand test below. A query with a url
    // means WebFetch, and a query without one means WebSearch. A query that is not a string is
    // treated as absent and the later tests go on.
    if (query && !(json.size() > 1 && has("command"))) {
        if (has("url"))
            return WebFetch{requiredText(json, "url")};
        return WebSearch{*query};
    }
    if (has("command"))
        return ShellCommand{requiredText(json, "command")};
    if (has("pattern"))
        return FileSearch{lenientText(json, "directory"), requiredText(json, "pattern"),
                          lenientText(json, "contentType")};
    // When "options" is absent the default is JSON null, which lenientTextList turns into none
    // rather than an empty list.
    if (has("question"))
        return AskUser{requiredText(json, "question"), lenientTextList(json.value("options", Json()))};
    // Both keys are required, so a "type" alone does not settle the kind and the tests below still
    // apply.
    if (has("type") && has("data"))
        return ShowResult{requiredText(json, "type"), ShowResultData::fromJson(json.at("data"))};
    if (has("name"))
        return AppInstall{requiredText(json, "name"), lenientText(json, "method"), lenientText(json, "source")};
    if (has("script"))
        return AppleScript{requiredText(json, "script")};
    if (has("text"))
        return TerminalWrite{requiredText(json, "text")};
    if (has("lines"))
        return TerminalRead{lenientInt(json, "lines")};
    // A list that is not made up of strings throws here, whereas decodeToolArgs answers the same
    // input with an empty list. "paths" wins over "files" and is not replaced by it when it is
    // malformed.
    if (has("paths") || has("files")) {
        const Json& list = has("paths") ? json.at("paths") : json.at("files");
        const std::optional<QStringList> paths = lenientTextList(list);
        if (!paths)
            throw std::runtime_error("Expected an array of strings for 'paths'");
        return PresentFiles{*paths};
    }
    // Tested last and reached when no earlier test matched, so a url without a query is read as
    // OpenURL.
    if (has("url"))
        return OpenURL{requiredText(json, "url")};
    throw std::runtime_error("Cannot decode tool args");
}

// Writes the "tool" and "args" keys, which ToolCallParser accepts in place of "name" and
// "arguments".
Json ToolCall::toJson() const {
    Json o = Json::object();
    o["tool"] = agent::toJson(tool);
    o["args"] = args.toJson();
    return o;
}

// The tool name is taken as written and is not compared with the kind of arguments, which follows
// from the keys in "args" alone.
ToolCall ToolCall::fromJson(const Json& json) {
    if (!json.is_object())
        throw std::runtime_error("Cannot decode tool call");
    const auto tool = json.find("tool");
    const auto args = json.find("args");
    if (tool == json.end() || !tool->is_string() || args == json.end())
        throw std::runtime_error("Cannot decode tool call");
    return ToolCall{qstr(*tool), ToolCallArgs::fromJson(*args)};
}

// MARK: ToolSchema

const std::map<QString, ToolSchema>& ToolSchema::schemas() {
    static const std::map<QString, ToolSchema> table = buildSchemas(); // thread-safe static initialisation
    return table;
}

// The pointer leads into the static table, which is never changed after it is built, so callers
// may keep it. An unknown name gives null.
const ToolSchema* ToolSchema::find(const QString& toolName) {
    const auto& table = schemas();
    const auto it = table.find(toolName);
    return it == table.end() ? nullptr : &it->second;
}

// Collects all the problems instead of stopping at the first, so that one log line can show them
// together. A value that is not an object has each required name reported as missing and skips the
// other checks.
ToolSchema::Validation ToolSchema::validate(const Json& arguments) const {
    Validation result;
    const auto add = [&](const QString& message) { result.errors << message; };
    const bool isObject = arguments.is_object();
    for (const QString& name : requiredArgs) {
        if (!isObject || !arguments.contains(name.toStdString()))
            add(QStringLiteral("Missing required argument: '") + name + QLatin1Char('\''));
    }
    if (isObject) {
        QStringList allowed;
        for (const QString& n : requiredArgs)
            allowed << n;
        for (const QString& n : optionalArgs)
            allowed << n;
        allowed.sort();
        // A key in neither set is reported together with the sorted names that are allowed.
        // Spelling counts: "contentType" is unexpected for file_search, even though decodeToolArgs
        // reads it.
        for (const auto& [key, value] : arguments.items()) {
            Q_UNUSED(value);
            const QString k = QString::fromStdString(key);
            if (!requiredArgs.contains(k) && !optionalArgs.contains(k))
                add(QStringLiteral("Unexpected argument: '") + k + QStringLiteral("' (allowed: ") +
                    allowed.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        for (const auto& [key, label] : argTypes) {
            const auto it = arguments.find(key.toStdString());
            // An absent argument has no type to check; if it was required, it has been reported
            // above.
            if (it == arguments.end())
                continue;
            // Stays true for labels not compared below, such as "Int?" and "Bool?". Lists are
            // checked for being arrays, not for what they contain. For web_search, {"query": 5}
            // fails with "Expected String, got number", and null passes for "String?" but not for
            // "String".
            bool ok = true;
            if (label == QLatin1String("String"))
                ok = it->is_string();
            else if (label == QLatin1String("String?"))
                ok = it->is_string() || it->is_null();
            else if (label == QLatin1String("[String]") || label == QLatin1String("[String]?"))
                ok = it->is_array();
            if (!ok)
                add(QStringLiteral("Argument '") + key + QStringLiteral("' has wrong type. Expected ") + label +
                    QStringLiteral(", got ") + QString::fromLatin1(it->type_name()));
        }
    }
    result.isValid = result.errors.isEmpty();
    return result;
}

} // namespace orvanta::agent
