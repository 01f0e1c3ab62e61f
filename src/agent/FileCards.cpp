/*
 * Builds a file's card from its path and the file system, and writes the numbered line that lists
 * it; a path that does not exist still gets a card, and its unset size and date show as "?" in the
 * line.
 */
#include "agent/FileCards.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace orvanta::agent {

AgentFileItem fileItemForPath(const QString& path) {
    AgentFileItem item;
    const QFileInfo info(path);
    // Cleaning drops a trailing slash, after which fileName would be empty: "/tmp/docs/" gives
    // "docs".
    item.name = QFileInfo(QDir::cleanPath(path)).fileName();
    item.path = path;
    if (info.exists()) {
        item.size = formatFileSize(info.size());
        const QDateTime modified = info.lastModified();
        const QLocale locale;
        item.modifiedDate = locale.toString(modified.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
                            locale.toString(modified.time(), QLocale::ShortFormat);
    }
    item.fileType = info.suffix().toUpper();
    return item;
}

QString fileListLine(int number, const AgentFileItem& item) {
    return QString::number(number) + QStringLiteral(". ") + item.name + QStringLiteral(" (") +
           item.size.value_or(QStringLiteral("?")) + QStringLiteral(", ") +
           item.modifiedDate.value_or(QStringLiteral("?")) + QStringLiteral(")\n   ") + item.path;
}

} // namespace orvanta::agent
