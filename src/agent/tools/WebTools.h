#pragma once
// "web_search" reads the plain-HTML results page of the search engine and lists at most eight results;
// "web_fetch" downloads one page and reduces its HTML to plain text (the first 4,000 characters).
#include "agent/tools/ToolSupport.h"

#include <QUrl>

#include <chrono>

namespace orvanta::agent::tools {

struct WebOptions {
    // The search engine's HTML host; the request is "<base>/html/?q=<query>".
    QUrl searchBaseUrl = QUrl(QStringLiteral("https://html.duckduckgo.com"));
    // A request ends when no data arrives for this long.
    std::chrono::milliseconds timeout{15000};
    // A body beyond this is not read: the request ends with an error.
    qint64 maxBodyBytes = 5 * 1024 * 1024;
};

// One GET with the tools' User-Agent. A transport problem (including the time-out, the size cap and a cancelled
// request) is an error text; otherwise the HTTP status (0 for an answer that is not HTTP) and the body.
struct HttpFetch {
    std::optional<QString> error;
    int status = 0;
    QByteArray body;
};
HttpFetch httpGet(const QUrl& url, const WebOptions& options, std::stop_token stop);

class WebSearchTool : public ToolBase<AgentTool> {
  public:
    explicit WebSearchTool(WebOptions options = {});
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;

    // At most eight results of a results page, in page order.
    static QList<AgentWebResult> parseSearchResults(const QString& html);
    // The target of a redirect link's "uddg" parameter.
    static std::optional<QString> extractDDGUrl(const QString& link);
    static QString stripHTML(const QString& fragment);

  private:
    WebOptions m_options;
};

class WebFetchTool : public ToolBase<AgentTool> {
  public:
    static constexpr qsizetype maxContentLength = 4000;

    explicit WebFetchTool(WebOptions options = {});
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override;

    static QString extractTextFromHTML(const QString& html);

  private:
    WebOptions m_options;
};

} // namespace orvanta::agent::tools
