/*
 * Supplies the wording that describes the tools to the model. toolTexts looks a wire name up in a
 * fixed table of twelve entries, while file_search goes through fileSearchTexts because its
 * description depends on what is installed on the machine. Nothing is kept between calls except
 * the table, so calls may come in any order. Each schema is JSON written inside a C++ literal,
 * where a tool without arguments still gives an empty object rather than an empty string.
 */
#include "agent/ToolTexts.h"

#include <QStandardPaths>

namespace orvanta::agent {

// The caller passes in whether locate is available, so both wordings can be produced on any
// machine; only one sentence of the description differs, and the name and schema stay the same.
ToolTexts fileSearchTexts(bool locateAvailable) {
    // The backslashes differ on purpose between the two texts. The description is plain text, so
    // \\. in the source reaches the model as \. while the schema is JSON, where the source needs
    // \\\\. to leave \\. in the text, which a JSON reader turns back into \. again. Dropping a
    // level in the schema would make it invalid JSON.
    return {QStringLiteral("file_search"),
            QStringLiteral("Search for files on this computer by name. Supports plain keywords, glob patterns (*.pdf), "
                           "and full regex (e.g. .*\\.pdf$, report[0-9]+, ^IMG_\\d{4}). ") +
                (locateAvailable ? QStringLiteral("Uses locate for simple searches and 'find' for regex.")
                                 : QStringLiteral("Uses 'find' for all searches.")),
            QStringLiteral("{\"pattern\": \"filename pattern — plain text, glob (*.pdf), or regex (.*\\\\.pdf$, "
                           "[0-9]+)\", \"directory\": \"(optional) directory to search in\", \"content_type\": "
                           "\"(optional) file type like 'pdf', 'docx', 'png'\"}")};
}

// Matching is exact and case-sensitive: "web_fetch" finds its entry and "Web_Fetch" gives nullopt.
// The caller gets its own copy, so changing the result leaves the table as it was.
std::optional<ToolTexts> toolTexts(const QString& name) {
    // Built once, on the first call, and initialised thread-safely by the language. A new
    // fixed-text tool needs only an entry here; a text that depends on the machine must stay out
    // of the table, since it would be frozen at that first call.
    static const ToolTexts table[] = {
        {QStringLiteral("web_search"),
         QStringLiteral("Search the web using DuckDuckGo. Returns titles, URLs, and snippets."),
         QStringLiteral("{\"query\": \"search query string\"}")},
        {QStringLiteral("web_fetch"),
         QStringLiteral("Fetch and extract text content from a URL. Use after web_search to read specific pages."),
         QStringLiteral("{\"url\": \"URL to fetch\"}")},
        {QStringLiteral("write_file"),
         QStringLiteral(
             "Create or overwrite a file with the given content. Safer and more reliable than shell commands "
             "for writing files. The user will be asked for confirmation before writing."),
         QStringLiteral("{\"path\": \"absolute or ~-relative file path\", \"content\": \"the full file content to "
                        "write\", \"create_directories\": \"(optional, default true) create parent directories if they "
                        "don't exist\"}")},
        {QStringLiteral("read_file"),
         QStringLiteral("Read the contents of a file. Optionally specify a line range to read only a portion of the "
                        "file."),
         QStringLiteral("{\"path\": \"absolute or ~-relative file path\", \"start_line\": \"(optional) 1-based line "
                        "number to start reading from\", \"end_line\": \"(optional) 1-based line number to stop "
                        "reading at (inclusive)\"}")},
        {QStringLiteral("shell_command"),
         QStringLiteral("Execute a shell command on Linux. The user will be asked for confirmation before execution."),
         QStringLiteral("{\"command\": \"the shell command to execute\"}")},
        {QStringLiteral("app_install"),
         QStringLiteral("Install an application via Homebrew (brew install). Requires user confirmation."),
         QStringLiteral("{\"name\": \"app name or brew formula name\", \"method\": \"(optional) 'brew' or "
                        "'download'\", \"source\": \"(optional) download URL\"}")},
        {QStringLiteral("open_url"), QStringLiteral("Open a URL in the default web browser."),
         QStringLiteral("{\"url\": \"URL to open\"}")},
        // Offered only where an AppleScript runner exists, which is never the case on Linux.
        {QStringLiteral("apple_script"),
         QStringLiteral("Run an AppleScript on macOS to control apps (Music, Finder, Safari, System Settings, etc.). "
                        "Use for tasks like playing music, controlling volume, opening apps, managing files in Finder, "
                        "and other macOS automation. Requires user confirmation."),
         QStringLiteral("{\"script\": \"the AppleScript source code to execute\"}")},
        {QStringLiteral("terminal_read"),
         QStringLiteral("Read the visible content of the attached terminal. Optionally specify a number of lines to "
                        "read from the bottom."),
         QStringLiteral("{\"lines\": \"(optional) number of lines to read from the bottom of the terminal\"}")},
        {QStringLiteral("terminal_write"),
         QStringLiteral("Send a command to the attached terminal and execute it. The text is sent directly to the "
                        "terminal's process and a newline (Enter) is automatically appended to run the command. "
                        "Requires user confirmation."),
         QStringLiteral("{\"text\": \"command to run in the terminal (Enter is automatically appended)\"}")},
        {QStringLiteral("terminal_get_cwd"),
         QStringLiteral("Get the current working directory of the attached terminal."), QStringLiteral("{}")},
        {QStringLiteral("terminal_get_command_output"),
         QStringLiteral("Get the output of the last completed command in the attached terminal. Requires shell "
                        "integration (OSC 133)."),
         QStringLiteral("{}")},
    };
    // The lookup runs on every call for this name, so installing or removing locate shows in the
    // next result. findExecutable gives an empty string when the program is not in the search
    // path; either program is enough, and locate is looked for only when plocate is not found.
    if (name == QLatin1String("file_search"))
        return fileSearchTexts(!QStandardPaths::findExecutable(QStringLiteral("plocate")).isEmpty() ||
                               !QStandardPaths::findExecutable(QStringLiteral("locate")).isEmpty());
    // A linear scan is enough for a dozen entries. Names must be unique in the table, because the
    // first match wins and a later duplicate would never be returned.
    for (const ToolTexts& t : table) {
        if (t.name == name)
            return t;
    }
    return std::nullopt;
}

} // namespace orvanta::agent
