/*
 * Maps a file extension to a symbol name through two fixed tables that share one lookup, so both
 * follow the same rules for case and for unknown types.
 */
#include "agent/ui/AttachmentIcons.h"

#include <initializer_list>
#include <utility>

namespace orvanta::agent::ui {

namespace {
using Row = std::pair<std::initializer_list<const char*>, const char*>;

// Takes the first row that holds the extension. The extension comes without its dot: "PDF" is
// lowered to "pdf" and matches, while ".pdf" or an empty string matches nothing and gets "doc".
QString lookUp(const QString& fileType, std::initializer_list<Row> table) {
    const QString type = fileType.toLower();
    for (const Row& row : table)
        for (const char* extension : row.first)
            if (type == QLatin1StringView(extension))
                return QString::fromLatin1(row.second);
    return QStringLiteral("doc");
}
} // namespace

QString attachmentIcon(const QString& fileType) {
    return lookUp(fileType, {
                                {{"pdf"}, "doc.richtext"},
                                {{"doc", "docx"}, "doc.text"},
                                {{"xls", "xlsx"}, "tablecells"},
                                {{"png", "jpg", "jpeg", "gif", "svg", "webp"}, "photo"},
                                {{"mp3", "wav", "aac", "m4a"}, "music.note"},
                                {{"mp4", "mov", "avi", "mkv"}, "film"},
                                {{"zip", "rar", "7z", "tar", "gz"}, "archivebox"},
                                {{"swift", "py", "js", "ts", "c", "h", "cpp", "rs", "go"},
                                 "chevron.left.forwardslash.chevron.right"},
                                {{"txt", "md", "log"}, "doc.plaintext"},
                                {{"json", "xml", "yaml", "yml", "toml"}, "curlybraces"},
                            });
}

// Types that only the longer table knows fall through to "doc" here: "mkv" is "film" in
// attachmentIcon() but "doc" in a sent message, and so are "docx", "tar" and "json". A type added
// to one table does not reach the other.
QString attachmentIconForMessage(const QString& fileType) {
    return lookUp(fileType, {
                                {{"pdf"}, "doc.richtext"},
                                {{"png", "jpg", "jpeg", "gif", "svg", "webp"}, "photo"},
                                {{"mp3", "wav", "aac", "m4a"}, "music.note"},
                                {{"mp4", "mov", "avi"}, "film"},
                                {{"zip", "rar", "7z"}, "archivebox"},
                                {{"swift", "py", "js", "ts", "c", "h", "cpp", "rs", "go"},
                                 "chevron.left.forwardslash.chevron.right"},
                            });
}

} // namespace orvanta::agent::ui
