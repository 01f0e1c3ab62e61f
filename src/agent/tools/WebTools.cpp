/*
 * Searches the web and fetches pages, handing the model plain text. Both tools validate their
 * input before any traffic, then call httpGet, which blocks the calling thread in a local event
 * loop and reports either an error text or an HTTP status with a body. Callers have to test the
 * error first, then the status, and only then decode the body as UTF-8. HTML is taken apart with
 * regular expressions, and tags are removed before entities are decoded, so an escaped "<" in the
 * text is not mistaken for markup.
 */
#include "agent/tools/WebTools.h"

#include "agent/tools/InputValidator.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

namespace orvanta::agent::tools {
namespace {

// Limits the links examined, not the results kept: a link that is dropped still uses up one of the
// eight.
constexpr int maxSearchResults = 8;
const QByteArray userAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36";

// Covers just these six entities; others stay in the text as written. Call it after tags are
// removed, since it can produce "<" and ">".
QString decodeEntities(QString text) {
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return text;
}

// Three significant digits, in units of 1024 * 1024 bytes: 1572864 bytes read "1.5 MB".
QString sizeText(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 3) + QStringLiteral(" MB");
}

} // namespace

// Runs one GET to its end and returns. An over-large body, a cancel and a time-out all end in an
// aborted reply, so flags record the first two and are tested before the reply's own error.
HttpFetch httpGet(const QUrl& url, const WebOptions& options, std::stop_token stop) {
    HttpFetch fetch;
    QEventLoop loop; // first: it gives a worker thread the event dispatcher the network classes need
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent);
    request.setTransferTimeout(int(options.timeout.count()));
    // Redirects are followed, except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    std::unique_ptr<QNetworkReply> reply(network.get(request));
    bool tooLarge = false;
    bool cancelled = false;
    // Collects the body as it arrives, so an over-large answer is cut off during the download. The
    // flag keeps abort from being called twice.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        fetch.body += reply->readAll();
        if (fetch.body.size() > options.maxBodyBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    {
        QNetworkReply* target = reply.get();
        // A stop may come from another thread, while the reply belongs to this one, so the abort
        // is queued to the reply's thread. If the stop was requested earlier, the callback runs at
        // once and the queued abort is handled inside the loop.
        std::stop_callback onStop(stop, [target, &cancelled] {
            QMetaObject::invokeMethod(
                target,
                [target, &cancelled] {
                    cancelled = true;
                    target->abort();
                },
                Qt::QueuedConnection);
        });
        // A reply that has already finished may send no further signal to quit the loop, so the
        // loop is not entered.
        if (!reply->isFinished())
            loop.exec();
    }
    // Takes what arrived since the last readyRead; an aborted reply is closed and has nothing to
    // read.
    if (reply->isOpen())
        fetch.body += reply->readAll();

    if (tooLarge) {
        fetch.error =
            QStringLiteral("The response is larger than ") + sizeText(options.maxBodyBytes) + QStringLiteral(".");
        fetch.body.clear();
        return fetch;
    }
    if (cancelled) {
        fetch.error = QStringLiteral("The request was cancelled.");
        return fetch;
    }
    // Network and proxy errors (the time-out included) end the request whatever part of an answer came.
    const QNetworkReply::NetworkError error = reply->error();
    // Qt numbers network and proxy errors below ContentAccessDenied and errors about the content
    // or server from there on. A 404 arrives as ContentNotFoundError, passes this test and is
    // returned below as status 404 instead of an error text.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
        // Size and cancel aborts have returned above, so a cancelled operation here comes from the
        // transfer time-out.
        fetch.error = error == QNetworkReply::OperationCanceledError ? QStringLiteral("The request timed out.")
                                                                     : reply->errorString();
        fetch.body.clear();
        return fetch;
    }
    // Other schemes (a local file) may carry a status too, but they are not HTTP answers.
    const QString scheme = reply->url().scheme().toLower();
    const bool http = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && http) {
        fetch.status = status.toInt();
        return fetch;
    }
    if (error != QNetworkReply::NoError)
        fetch.error = reply->errorString();
    // The body is dropped for an answer without an HTTP status, so the contents of a local file do
    // not reach the caller.
    fetch.body.clear();
    return fetch;
}

// MARK: web_search

WebSearchTool::WebSearchTool(WebOptions options)
    : ToolBase(QStringLiteral("web_search"), nullptr), m_options(std::move(options)) {}

// Each stage that fails returns its own failure. Bad arguments, a rejected query or an unusable
// base address are not retryable; trouble with the request or its answer is.
ToolResult WebSearchTool::execute(const ToolCallArgs& args, std::stop_token stop) {
    const auto* search = args.get<ToolCallArgs::WebSearch>();
    if (!search)
        return failureResult(
            QStringLiteral(R"(Invalid arguments for web_search. Expected format: {"query": "search query string"})"),
            QStringLiteral(R"(Expected: {"query": "search query string"})"), false);
    const InputCheck check = InputValidator::validateWebSearch(search->query);
    if (!check.isValid)
        return failureResult(QStringLiteral("Invalid search query: ") +
                                 check.text.value_or(QStringLiteral("unknown error")),
                             check.text, false);

    // Everything but the unreserved characters is encoded, so "&", "=" and "+" stay part of the query.
    QByteArray base = m_options.searchBaseUrl.toEncoded();
    // Trailing slashes go, however many there are, so the path added below starts with exactly
    // one.
    while (base.endsWith('/'))
        base.chop(1);
    const QUrl url = QUrl::fromEncoded(base + "/html/?q=" + QUrl::toPercentEncoding(search->query), QUrl::StrictMode);
    // The emptiness test is needed besides isValid: with an empty base, the remaining "/html/?q="
    // text could still pass as a relative URL.
    if (!url.isValid() || base.isEmpty())
        return failureResult(QStringLiteral("Failed to construct search URL"), QStringLiteral("URL encoding failed"),
                             false);

    toolInfo("Web search: %s", {secret(search->query)});
    const HttpFetch fetch = httpGet(url, m_options, stop);
    if (fetch.error)
        return failureResult(QStringLiteral("Search failed: ") + *fetch.error, fetch.error, true);
    if (fetch.status != 200)
        return failureResult(QStringLiteral("Search request failed with HTTP ") + QString::number(fetch.status),
                             QStringLiteral("DuckDuckGo returned HTTP ") + QString::number(fetch.status), true);
    const std::optional<QString> html = platform::decodeUtf8Strict(fetch.body);
    if (!html)
        return failureResult(QStringLiteral("Failed to decode search results"),
                             QStringLiteral("Response encoding error"), true);
    const QList<AgentWebResult> results = parseSearchResults(*html);
    if (results.isEmpty())
        return failureResult(QStringLiteral("No results found for: ") + search->query,
                             QStringLiteral("Search returned no results"), true);

    QStringList entries;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const AgentWebResult& r = results.at(i);
        // Numbered by place in the kept list, so dropped links leave no gaps: the entries read 1,
        // 2, 3.
        entries << QString::number(i + 1) + QStringLiteral(". ") + r.title + QStringLiteral("\n   URL: ") + r.url +
                       QStringLiteral("\n   ") + r.snippet;
    }
    const QString count = QString::number(results.size());
    return successResult(QStringLiteral("Found ") + count + QStringLiteral(" results for \"") + search->query +
                             QStringLiteral("\":\n\n") + entries.join(QStringLiteral("\n\n")),
                         AgentRichContent::webResults(results),
                         QMap<QString, QString>{{QStringLiteral("resultCount"), count}});
}

// Collects the snippets first, then walks the links and joins the two by position. Both patterns
// are lazy, so each match ends at the nearest closing tag, and both let "." cross line breaks.
QList<AgentWebResult> WebSearchTool::parseSearchResults(const QString& html) {
    static const QRegularExpression link(
        QStringLiteral(R"re(<a rel="nofollow" class="result__a" href="([^"]*)"[^>]*>(.*?)</a>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression snippet(QStringLiteral(R"re(<a class="result__snippet"[^>]*>(.*?)</a>)re"),
                                            QRegularExpression::DotMatchesEverythingOption);
    if (!link.isValid() || !snippet.isValid())
        return {};

    QStringList snippets;
    for (auto it = snippet.globalMatch(html); it.hasNext();)
        snippets << it.next().captured(1);

    QList<AgentWebResult> results;
    int index = 0;
    // The index advances for every link, kept or not. If the third link has no title and is
    // dropped, the fourth still takes snippets.at(3).
    for (auto it = link.globalMatch(html); it.hasNext() && index < maxSearchResults; ++index) {
        const QRegularExpressionMatch m = it.next();
        AgentWebResult result;
        result.title = stripHTML(m.captured(2));
        result.url = m.captured(1);
        // Such a link goes through a redirect page. If no target can be extracted, the link stays
        // as found.
        if (result.url.contains(QLatin1String("uddg="))) {
            if (const std::optional<QString> target = extractDDGUrl(result.url))
                result.url = *target;
        }
        if (index < snippets.size())
            result.snippet = stripHTML(snippets.at(index));
        if (!result.title.isEmpty() && !result.url.isEmpty())
            results << result;
    }
    return results;
}

// Returns the decoded uddg parameter: a query of "uddg=a%2Fb&x=1" gives "a/b". The first uddg
// decides, and an empty one counts as no target.
std::optional<QString> WebSearchTool::extractDDGUrl(const QString& link) {
    const QUrl url(link, QUrl::TolerantMode);
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("uddg")) {
            if (value.isEmpty())
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

QString WebSearchTool::stripHTML(const QString& fragment) {
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString text = fragment;
    text.remove(QLatin1String("<b>"));
    text.remove(QLatin1String("</b>"));
    // Tags go before entities are decoded, so "&lt;b&gt;" in a title survives as the text "<b>".
    text.remove(tag);
    return decodeEntities(text).trimmed();
}

// MARK: web_fetch

WebFetchTool::WebFetchTool(WebOptions options)
    : ToolBase(QStringLiteral("web_fetch"), nullptr), m_options(std::move(options)) {}

// Takes the same path as a search up to the decoded body, then reduces the page to text and cuts
// it.
ToolResult WebFetchTool::execute(const ToolCallArgs& args, std::stop_token stop) {
    const auto* web = args.get<ToolCallArgs::WebFetch>();
    if (!web)
        return failureResult(
            QStringLiteral(R"(Invalid arguments for web_fetch. Expected format: {"url": "URL to fetch"})"),
            QStringLiteral(R"(Expected: {"url": "URL to fetch"})"), false);
    const InputCheck check = InputValidator::validateURL(web->url);
    if (!check.isValid)
        return failureResult(QStringLiteral("Invalid URL: ") + check.text.value_or(QStringLiteral("unknown error")),
                             check.text, false);
    const QUrl url(web->url, QUrl::TolerantMode);
    if (!url.isValid())
        return failureResult(QStringLiteral("Invalid URL: ") + web->url, QStringLiteral("URL parsing failed"), false);

    toolInfo("Fetching URL: %s", {secret(web->url)});
    const HttpFetch fetch = httpGet(url, m_options, stop);
    if (fetch.error)
        return failureResult(QStringLiteral("Failed to fetch URL: ") + *fetch.error, fetch.error, true);
    if (fetch.status != 200)
        return failureResult(QStringLiteral("Failed to fetch URL (HTTP ") + QString::number(fetch.status) +
                                 QLatin1Char(')'),
                             QStringLiteral("HTTP ") + QString::number(fetch.status) + QStringLiteral(" error"), true);
    const std::optional<QString> html = platform::decodeUtf8Strict(fetch.body);
    if (!html)
        return failureResult(QStringLiteral("Failed to decode page content"), QStringLiteral("Encoding error"), true);

    const QString text = extractTextFromHTML(*html);
    // Measured before the cut and in graphemes, the unit graphemePrefix cuts by, so contentLength
    // is the full length and truncated is "true" only when something was left out.
    const qsizetype length = platform::graphemeCount(text);
    return successResult(
        QStringLiteral("Content from ") + web->url + QStringLiteral(":\n\n") +
            platform::graphemePrefix(text, maxContentLength),
        std::nullopt,
        QMap<QString, QString>{{QStringLiteral("contentLength"), QString::number(length)},
                               {QStringLiteral("truncated"),
                                length > maxContentLength ? QStringLiteral("true") : QStringLiteral("false")}});
}

// The order of the steps carries the result: whole blocks go first, closing tags turn into line
// breaks, the remaining tags are removed, entities are decoded, and white space is tidied last.
// "<p>One</p><p>Two</p>" becomes "One", an empty line and "Two".
QString WebFetchTool::extractTextFromHTML(const QString& html) {
    static const QRegularExpression blocks[] = {
        QRegularExpression(QStringLiteral(R"(<script[^>]*>[\s\S]*?</script>)")),
        QRegularExpression(QStringLiteral(R"(<style[^>]*>[\s\S]*?</style>)")),
        QRegularExpression(QStringLiteral(R"(<nav[^>]*>[\s\S]*?</nav>)")),
        QRegularExpression(QStringLiteral(R"(<header[^>]*>[\s\S]*?</header>)")),
        QRegularExpression(QStringLiteral(R"(<footer[^>]*>[\s\S]*?</footer>)")),
    };
    static const QRegularExpression lineBreak(QStringLiteral("<br[^>]*>"));
    static const QRegularExpression headingEnd(QStringLiteral("</h[1-6]>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    // Leaves line feeds out, so the breaks made from closing tags survive the collapsing of
    // blanks.
    static const QRegularExpression blanks(QStringLiteral("[ \t]+"));
    static const QRegularExpression emptyLines(QStringLiteral("\n{3,}"));

    QString text = html;
    // Must come before the general tag removal, which would strip only the script and style tags
    // and leave their code as text. The space put in place keeps the words on either side apart.
    for (const QRegularExpression& block : blocks)
        text.replace(block, QStringLiteral(" "));
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(QLatin1String("</p>"), QLatin1String("\n\n"));
    text.replace(QLatin1String("</div>"), QLatin1String("\n"));
    text.replace(QLatin1String("</li>"), QLatin1String("\n"));
    text.replace(headingEnd, QStringLiteral("\n\n"));
    // Every closing tag that marks a break has to be replaced by now; after this line the
    // structure is gone.
    text.remove(tag);
    text = decodeEntities(text);
    text.replace(blanks, QStringLiteral(" "));
    // Nested closings pile up line feeds: "</p></div>" gives three, reduced here to two, which is
    // one empty line.
    text.replace(emptyLines, QStringLiteral("\n\n"));
    return text.trimmed();
}

} // namespace orvanta::agent::tools
