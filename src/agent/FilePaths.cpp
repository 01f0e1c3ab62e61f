/*
 * Prepares paths typed as text: one function strips quotes and backslash escapes, the other
 * replaces a leading ~ or folder alias with the real folder. Neither checks that the path exists.
 */
#include "agent/FilePaths.h"

#include <QDir>
#include <QStandardPaths>

namespace orvanta::agent {

QString InputValidator::sanitizeFilePath(const QString& path) {
    const QString trimmed = path.trimmed();
    QString out;
    out.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c == QLatin1Char('\\') && i + 1 < trimmed.size())
            out += trimmed.at(++i);
        else if (c != QLatin1Char('"') && c != QLatin1Char('\''))
            out += c;
    }
    return out;
}

QString FilePathExpander::expand(const QString& path) {
    const QString home = QDir::homePath();
    if (path == QLatin1String("~"))
        return home;
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    const auto folder = [](QStandardPaths::StandardLocation location) {
        return QStandardPaths::writableLocation(location);
    };
    const std::pair<QString, QString> aliases[] = {
        {QStringLiteral("my documents"), folder(QStandardPaths::DocumentsLocation)},
        {QStringLiteral("documents"), folder(QStandardPaths::DocumentsLocation)},
        {QStringLiteral("desktop"), folder(QStandardPaths::DesktopLocation)},
        {QStringLiteral("downloads"), folder(QStandardPaths::DownloadLocation)},
        {QStringLiteral("my folder"), home},
        {QStringLiteral("home"), home},
    };
    for (const auto& [alias, target] : aliases) {
        if (path.compare(alias, Qt::CaseInsensitive) == 0)
            return target;
        // An alias counts only as the whole first component: "Documents/a.txt" expands,
        // "documents2/a.txt" comes back unchanged. The slash stays with the remainder, so none is
        // added.
        if (path.size() > alias.size() && path.at(alias.size()) == QLatin1Char('/') &&
            path.left(alias.size()).compare(alias, Qt::CaseInsensitive) == 0)
            return target + path.mid(alias.size());
    }
    return path;
}

} // namespace orvanta::agent
