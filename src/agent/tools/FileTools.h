#pragma once
// "read_file" returns a regular file's text (whole or a range of lines, at most 50,000 characters),
// "write_file" writes a text file after confirmation (asking again when the file changed in between; the card names
// the absolute path and, when links lead elsewhere, the file that changes), "open_url" opens an absolute URL with
// the desktop's default handler (web links at once, any other scheme after confirmation).
#include "agent/tools/ToolSupport.h"
#include "platform/UrlOpener.h"

#include <QUrl>

namespace orvanta::agent::tools {

class ReadFileTool : public ToolBase<AgentTool> {
  public:
    static constexpr qsizetype maxCharacters = 50000;

    ReadFileTool();
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
};

class WriteFileTool : public ToolBase<ConfirmableAgentTool> {
  public:
    WriteFileTool();
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
    QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) override;
    // The file is as the card described it (created, changed or removed since: not).
    bool targetUnchanged(const ToolCallArgs& args) const override;

    static ToolCallArgs::PathState stateOf(const QString& path);
    // The absolute path the write names: relative to the working folder, "." parts dropped, ".." kept (after a
    // link it leads elsewhere than its text says).
    static QString absolutePath(const QString& path);
    // The file a write to `path` (absolute) changes: a link at the end followed to its last target, linked folders
    // on the way resolved; folders still to be created are plain folders.
    static QString destination(const QString& path);
};

using platform::DesktopUrlOpener;
using platform::UrlOpener;

class OpenURLTool : public ToolBase<ConfirmableAgentTool> {
  public:
    explicit OpenURLTool(std::shared_ptr<UrlOpener> opener = std::make_shared<DesktopUrlOpener>());
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;
    QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) override;

  private:
    std::shared_ptr<UrlOpener> m_opener;
};

} // namespace orvanta::agent::tools
