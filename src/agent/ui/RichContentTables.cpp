/*
 * Looks up the symbol, label and colour that the cards give a tool or a file type. Two constant
 * tables hold the rows; toolRow() and fileRow() return the matching row or null, and the public
 * functions read one field of it or give their default. Nothing changes once the tables are built,
 * so calls may come in any order.
 */
#include "agent/ui/RichContentTables.h"

#include <array>

namespace orvanta::agent::ui {

using platform::SystemColor;

namespace {

struct ToolRow {
    const char* tool;
    const char* icon;
    const char* label;
    SystemColor accent;
};
// The size must equal the number of rows: one row too many does not compile, one too few leaves a
// row of null strings for toolRow() to compare with.
constexpr std::array<ToolRow, 9> toolRows{{
    {"web_search", "magnifyingglass", "Searching web", SystemColor::blue},
    {"web_fetch", "globe", "Reading page", SystemColor::teal},
    {"file_search", "doc.text.magnifyingglass", "Searching files", SystemColor::orange},
    {"shell_command", "terminal", "Running command", SystemColor::cyan},
    {"app_install", "arrow.down.app", "Installing app", SystemColor::green},
    {"ask_user", "questionmark.bubble", "Waiting for response", SystemColor::purple},
    {"show_result", "list.bullet.rectangle", "Showing results", SystemColor::indigo},
    {"open_url", "safari", "Opening URL", SystemColor::blue},
    {"apple_script", "applescript", "Running AppleScript", SystemColor::pink},
}};

// The pointer leads into the constant table, so it stays valid and is not to be freed.
const ToolRow* toolRow(const QString& tool) {
    for (const ToolRow& row : toolRows)
        if (tool == QLatin1String(row.tool))
            return &row;
    return nullptr;
}

struct FileRow {
    std::initializer_list<const char*> types;
    const char* icon;
    SystemColor color;
};
// Built at the first call. An initializer_list does not own its elements; they live as long as
// this static table, so callers get a reference to it.
const std::array<FileRow, 10>& fileRows() {
    static const std::array<FileRow, 10> rows{{
        {{"pdf"}, "doc.richtext", SystemColor::red},
        {{"doc", "docx"}, "doc.text", SystemColor::blue},
        {{"xls", "xlsx"}, "tablecells", SystemColor::green},
        {{"ppt", "pptx"}, "rectangle.stack", SystemColor::orange},
        {{"png", "jpg", "jpeg", "gif", "svg"}, "photo", SystemColor::purple},
        {{"mp3", "wav", "aac"}, "music.note", SystemColor::pink},
        {{"mp4", "mov", "avi"}, "film", SystemColor::indigo},
        {{"zip", "rar", "7z"}, "archivebox", SystemColor::gray},
        {{"swift", "py", "js", "ts", "c", "h"}, "chevron.left.forwardslash.chevron.right", SystemColor::gray},
        {{"txt", "md"}, "doc.plaintext", SystemColor::gray},
    }};
    return rows;
}

const FileRow* fileRow(const std::optional<QString>& fileType) {
    if (!fileType)
        return nullptr;
    // Only the case is evened out: "PDF" finds the "pdf" row, while ".pdf" with its dot finds
    // none.
    const QString key = fileType->toLower();
    for (const FileRow& row : fileRows())
        for (const char* type : row.types)
            if (key == QLatin1String(type))
                return &row;
    return nullptr;
}

} // namespace

QString toolIcon(const QString& tool) {
    const ToolRow* row = toolRow(tool);
    return row ? QString::fromLatin1(row->icon) : QStringLiteral("gearshape");
}

QString toolDisplayName(const QString& tool) {
    const ToolRow* row = toolRow(tool);
    return row ? QString::fromLatin1(row->label) : tool;
}

SystemColor toolAccentColor(const QString& tool) {
    const ToolRow* row = toolRow(tool);
    return row ? row->accent : SystemColor::gray;
}

QString fileIcon(const std::optional<QString>& fileType) {
    const FileRow* row = fileRow(fileType);
    return row ? QString::fromLatin1(row->icon) : QStringLiteral("doc");
}

SystemColor fileColor(const std::optional<QString>& fileType) {
    const FileRow* row = fileRow(fileType);
    return row ? row->color : SystemColor::gray;
}

} // namespace orvanta::agent::ui
