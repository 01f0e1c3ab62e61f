#pragma once
// "file_search": finds files by name. Plain keywords and globs go to the locate database first (when locate is
// installed), then to `find`; regular expressions and glob alternations go to `find`. Each program runs at
// most 15 s; a search cut by that deadline is reported as partial.
#include "agent/tools/ToolSupport.h"

#include <chrono>

namespace orvanta::agent::tools {

struct FileSearchOptions {
    QString findProgram = QStringLiteral("/usr/bin/find");
    // plocate or locate; empty: none installed, every search uses find.
    QString locateProgram;
    std::chrono::milliseconds deadline{15000};

    // The locate program found on the path (plocate first), or none.
    static QString installedLocate();
};

class FileSearchTool : public ToolBase<AgentTool> {
  public:
    static constexpr qsizetype maxListed = 20;

    // agentService: where a running search registers its process so that the chat can stop it.
    explicit FileSearchTool(AgentService* agentService, FileSearchOptions options = {});
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;

    // The argument vectors the searches run (after the program), for the given pattern pieces and folder.
    QStringList findGlobArguments(const QStringList& globs, const std::optional<QString>& directory,
                                  const std::optional<QString>& contentType) const;
    QStringList findArguments(const QString& pattern, const std::optional<QString>& directory,
                              const std::optional<QString>& contentType) const;
    QStringList locateArguments(const QString& pattern) const;

    static bool isGlobAlternation(const QString& pattern);
    // A regular expression as `find -regextype posix-extended -iregex` takes it: "^" dropped (the match is
    // anchored on the base name), "\d" and "\D" spelled as bracket expressions.
    static QString findRegex(const QString& pattern);
    static QString extensionForContentType(const QString& contentType);
    // The folder a search runs in, as an absolute path (relative ones below the working folder).
    static QString searchFolder(const QString& directory);

  private:
    struct Found {
        QStringList paths; // the first maxListed
        qsizetype count = 0;
        bool partial = false;
    };
    Found runSearch(const QString& program, const QStringList& arguments,
                    const std::function<bool(const QString&)>& accept, std::stop_token stop) const;
    ToolResult buildResult(const Found& found) const;

    FileSearchOptions m_options;
};

} // namespace orvanta::agent::tools
