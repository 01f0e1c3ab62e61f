/*
 * Checks the web search and web fetch tools against a local HTTP server that the tests script with
 * answers of their own. The helpers build a tool whose options point at that server, run one call
 * on the calling thread and hand back its ToolResult. The tests compare the result's content,
 * error message, retry flag and metadata with exact texts, and read server.requests() to see what
 * went out. A search takes only a query and finds the server through searchBaseUrl, while a fetch
 * is given the full URL, so it can also aim at a dead port or a local file.
 */
#include "agent/tools/WebTools.h"
#include "agent/tools/ToolTestSupport.h"
#include "support/HttpServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
using namespace orvanta::agent::tools::test;
using orvanta::test::HttpRequest;
using orvanta::test::HttpResponse;
using orvanta::test::HttpServer;

namespace {

// A fixture that cannot be opened comes back as empty bytes without failing here, since readBytes
// does not report it. The check for 5000 characters in the fetch test guards against that for its
// text.
QByteArray fixture(const char* name) {
    return readBytes(orvanta::test::fixturePath(QStringLiteral("tools/") + QString::fromUtf8(name)));
}

// Declares UTF-8. The latin1 cases build their answer without this helper, because they need a
// page with no charset named.
HttpResponse page(const QByteArray& body) {
    return HttpResponse::text(body, "text/html; charset=utf-8");
}

// The 1500 ms keep the stalling cases short, and the 1024 * 1024 bytes are the "1 MB" that the
// message of the endless case names.
WebOptions optionsFor(const HttpServer& server) {
    WebOptions options;
    options.searchBaseUrl = server.url(QStringLiteral("/"));
    options.timeout = std::chrono::milliseconds(1500);
    options.maxBodyBytes = 1024 * 1024;
    return options;
}

// Makes a new tool for each call, so nothing carries over between queries. The empty braces are a
// stop token that can never be triggered.
ToolResult search(const HttpServer& server, const QString& query) {
    WebSearchTool tool(optionsFor(server));
    return tool.execute(ToolCallArgs::WebSearch{query}, {});
}

// The server only supplies the options here. The URL goes to the tool as given, which lets a test
// name an address that this server does not serve.
ToolResult fetch(const HttpServer& server, const QString& url) {
    WebFetchTool tool(optionsFor(server));
    return tool.execute(ToolCallArgs::WebFetch{url}, {});
}

} // namespace

TEST(WebSearchTool, ListsTheFirstEightResults) {
    HttpServer server([](const HttpRequest&) { return page(fixture("search-12-results.html")); });
    const ToolResult r = search(server, QStringLiteral(" rust lang "));
    EXPECT_EQ(r.status, ToolResultStatus::success);
    EXPECT_TRUE(r.isRetryable);
    // The fixture holds twelve results; the count is of the eight that are kept, not of those on
    // the page.
    EXPECT_EQ(r.metadata, (QMap<QString, QString>{{QStringLiteral("resultCount"), QStringLiteral("8")}}));
    ASSERT_TRUE(r.richContent && r.richContent->is<AgentRichContent::WebResults>());
    const auto& cards = r.richContent->get<AgentRichContent::WebResults>()->results;
    // An assertion and not an expectation, because the lines below index up to cards[7].
    ASSERT_EQ(cards.size(), 8);
    EXPECT_EQ(cards[0].title, QStringLiteral("Result 1 title"));
    EXPECT_EQ(cards[0].url, QStringLiteral("https://site1.example.org/page?id=1&lang=en"));
    EXPECT_EQ(cards[0].snippet, QStringLiteral("Snippet number 1 & more"));
    EXPECT_EQ(cards[7].title, QStringLiteral("Result 8 title"));
    EXPECT_NE(cards[0].id, cards[1].id);

    QString expected = QStringLiteral("Found 8 results for \" rust lang \":\n\n");
    for (int i = 1; i <= 8; ++i) {
        if (i > 1)
            expected += QStringLiteral("\n\n");
        // One arg(i) replaces every %1 in the text: for i = 3 the entry starts with "3. Result 3
        // title" and its address is on site3 with id=3. Entries are parted by a blank line, and
        // none follows the last.
        expected += QStringLiteral("%1. Result %1 title\n   URL: https://site%1.example.org/page?id=%1&lang=en\n   "
                                   "Snippet number %1 & more")
                        .arg(i);
    }
    EXPECT_EQ(r.content, expected);

    // The query goes out untrimmed, and only unreserved characters stay unencoded.
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().first();
    EXPECT_EQ(request.target, QByteArray("/html/?q=%20rust%20lang%20"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36"));
}

TEST(WebSearchTool, EncodesEverythingButUnreservedCharacters) {
    HttpServer server([](const HttpRequest&) { return page(fixture("search-no-snippets.html")); });
    // The é goes out as its two UTF-8 bytes, %C3%A9, and the space as %20 rather than a plus sign,
    // while ~ . _ and - stay as they are. The result itself does not matter here, only the
    // request.
    search(server, QStringLiteral("a&b=c+d?e/f#g~h.i_j-k \u00e9"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QByteArray("/html/?q=a%26b%3Dc%2Bd%3Fe%2Ff%23g~h.i_j-k%20%C3%A9"));
}

TEST(WebSearchTool, MissingSnippetsEntitiesAndDroppedLinks) {
    HttpServer server;
    // The query is the last part of the target, so its ending can choose the page: "dropped" gets
    // the page with the empty title, "tom" the one without snippets.
    server.route("/html/", [](const HttpRequest& request) {
        return page(
            fixture(request.target.endsWith("dropped") ? "search-empty-title.html" : "search-no-snippets.html"));
    });
    const ToolResult r = search(server, QStringLiteral("tom"));
    // A result without a snippet keeps its third line, which then holds only the three spaces of
    // its indent.
    EXPECT_EQ(r.content, QStringLiteral("Found 2 results for \"tom\":\n\n"
                                        "1. Tom & Jerry Show\n   URL: https://direct.example.com/a?x=1&amp;y=2\n   \n\n"
                                        "2. <tag> \"quoted\" it's here\n   URL: https://second.example.com/\n   "));

    // A link whose title is only tags is dropped; the next one keeps the snippet of its own position.
    const ToolResult dropped = search(server, QStringLiteral("dropped"));
    ASSERT_TRUE(dropped.richContent);
    const auto& cards = dropped.richContent->get<AgentRichContent::WebResults>()->results;
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].title, QStringLiteral("Second"));
    EXPECT_EQ(cards[0].snippet, QStringLiteral("snippet of the second link"));
}

TEST(WebSearchTool, Failures) {
    HttpServer server;
    // The query works as a switch: its last word selects the answer, and "nothing" falls through
    // to a page without results.
    server.route("/html/", [](const HttpRequest& request) {
        if (request.target.endsWith("missing"))
            return HttpResponse::notFound();
        // A lone 0xE9 byte is é in Latin-1 but an unfinished sequence in UTF-8, so decoding has to
        // fail.
        if (request.target.endsWith("latin1"))
            return HttpResponse::text("caf\xe9", "text/html");
        if (request.target.endsWith("stall")) {
            HttpResponse r;
            // With no answer coming, the request can end only by the 1500 ms timeout from
            // optionsFor.
            r.silent = true;
            return r;
        }
        return page("<html><body>No results.</body></html>");
    });
    // Only the blank query is not retryable: sending it again cannot help, while a failed or empty
    // answer may differ next time.
    const struct {
        QString query;
        const char* content;
        const char* error;
        bool retryable;
    } cases[] = {
        {QStringLiteral("  "), "Invalid search query: Query cannot be empty", "Query cannot be empty", false},
        {QStringLiteral("missing"), "Search request failed with HTTP 404", "DuckDuckGo returned HTTP 404", true},
        {QStringLiteral("latin1"), "Failed to decode search results", "Response encoding error", true},
        {QStringLiteral("nothing"), "No results found for: nothing", "Search returned no results", true},
        {QStringLiteral("stall"), "Search failed: The request timed out.", "The request timed out.", true},
    };
    for (const auto& c : cases) {
        const ToolResult r = search(server, c.query);
        EXPECT_EQ(r.status, ToolResultStatus::failure) << c.content;
        EXPECT_EQ(r.content, QString::fromUtf8(c.content));
        EXPECT_EQ(r.errorMessage, QString::fromUtf8(c.error));
        EXPECT_EQ(r.isRetryable, c.retryable) << c.content;
    }
    // Arguments of another tool hold no query to send, so the default options do for this call.
    WebSearchTool tool;
    const ToolResult wrong = tool.execute(ToolCallArgs::WebFetch{QStringLiteral("x")}, {});
    EXPECT_EQ(wrong.content,
              QStringLiteral(R"(Invalid arguments for web_search. Expected format: {"query": "search query string"})"));
    EXPECT_EQ(wrong.errorMessage, QStringLiteral(R"(Expected: {"query": "search query string"})"));
    EXPECT_FALSE(wrong.isRetryable);
}

TEST(WebSearchTool, RedirectLinks) {
    const struct {
        const char* link;
        std::optional<QString> target;
    } cases[] = {
        {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fa.example%2Fx%3Fy%3D1&rut=2",
         QStringLiteral("https://a.example/x?y=1")},
        {"https://duckduckgo.com/l/?kh=1&uddg=https%3A%2F%2Fb.example%2F", QStringLiteral("https://b.example/")},
        {"//duckduckgo.com/l/?uddg=", std::nullopt},
        {"//duckduckgo.com/l/?other=1", std::nullopt},
        {"//duckduckgo.com/l/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebSearchTool::extractDDGUrl(QString::fromUtf8(c.link)), c.target) << c.link;
    // Tags vanish without leaving a space of their own, entities are decoded, and blanks at both
    // ends are trimmed.
    EXPECT_EQ(WebSearchTool::stripHTML(QStringLiteral(" Tom &amp; Jerry <b>Show</b> <i class=\"x\">now</i>\n")),
              QStringLiteral("Tom & Jerry Show now"));
    EXPECT_EQ(WebSearchTool::stripHTML(QStringLiteral("&amp;lt;")), QStringLiteral("<"));
}

TEST(WebFetchTool, ReturnsTheFirst4000CharactersOfThePageText) {
    HttpServer server;
    server.route("/long", [](const HttpRequest&) { return page(fixture("page-5000.html")); });
    const QString url = server.url(QStringLiteral("/long")).toString();
    const ToolResult r = fetch(server, url);
    EXPECT_EQ(r.status, ToolResultStatus::success);
    const QString text = QString::fromUtf8(fixture("page-5000.txt"));
    // Makes sure that the text fixture was read and is longer than the limit; otherwise left(4000)
    // would cut nothing.
    ASSERT_EQ(text.size(), 5000);
    EXPECT_EQ(r.content, QStringLiteral("Content from ") + url + QStringLiteral(":\n\n") + text.left(4000));
    // contentLength is the size of the whole text, 5000, although the content carries only 4000
    // characters of it.
    EXPECT_EQ(r.metadata, (QMap<QString, QString>{{QStringLiteral("contentLength"), QStringLiteral("5000")},
                                                  {QStringLiteral("truncated"), QStringLiteral("true")}}));
    EXPECT_TRUE(r.isRetryable);
    EXPECT_FALSE(r.richContent);
}

TEST(WebFetchTool, ReducesMarkupToText) {
    // The comparison is exact, line ends included: a trailing line feed added to page-markup.txt
    // would break it.
    EXPECT_EQ(WebFetchTool::extractTextFromHTML(QString::fromUtf8(fixture("page-markup.html"))),
              QString::fromUtf8(fixture("page-markup.txt")));
}

TEST(WebFetchTool, Failures) {
    HttpServer server;
    server.route("/missing", [](const HttpRequest&) { return HttpResponse::notFound(); });
    server.route("/latin1", [](const HttpRequest&) { return HttpResponse::text("caf\xe9", "text/html"); });
    // Unlike the silent search answer, this one begins and then stalls after 100 of its 4000
    // bytes, so the timeout has to cover the body too.
    server.route("/stall", [](const HttpRequest&) {
        HttpResponse r = page(QByteArray(4000, 'a'));
        r.stallAfter = 100;
        return r;
    });
    // A body that ends only when the connection closes announces no length, so the size limit must
    // act while the bytes arrive.
    server.route("/endless", [](const HttpRequest&) {
        HttpResponse r = page(QByteArray(64 * 1024, 'z'));
        r.framing = HttpResponse::Framing::CloseDelimited;
        r.endless = true;
        return r;
    });
    // The server lives only inside the braces. Its URL outlives it and names a port where nothing
    // listens any more, which gives a refused connection.
    QUrl refused;
    {
        HttpServer gone;
        refused = gone.url(QStringLiteral("/x"));
    }

    const auto at = [&](const char* path) { return server.url(QString::fromUtf8(path)).toString(); };
    // The first two addresses are faults of the call itself and are not retryable. The others
    // depend on the server or the network, so they are.
    const struct {
        QString url;
        QString content;
        const char* error;
        bool retryable;
    } cases[] = {
        {QStringLiteral("http://a.example/a b"), QStringLiteral("Invalid URL: URL contains spaces"),
         "URL contains spaces", false},
        {QString(), QStringLiteral("Invalid URL: Invalid URL format"), "Invalid URL format", false},
        {at("/missing"), QStringLiteral("Failed to fetch URL (HTTP 404)"), "HTTP 404 error", true},
        {at("/latin1"), QStringLiteral("Failed to decode page content"), "Encoding error", true},
        {at("/stall"), QStringLiteral("Failed to fetch URL: The request timed out."), "The request timed out.", true},
        {at("/endless"), QStringLiteral("Failed to fetch URL: The response is larger than 1 MB."),
         "The response is larger than 1 MB.", true},
        {refused.toString(), QStringLiteral("Failed to fetch URL: Connection refused"), "Connection refused", true},
    };
    for (const auto& c : cases) {
        const ToolResult r = fetch(server, c.url);
        EXPECT_EQ(r.status, ToolResultStatus::failure) << c.url.toStdString();
        EXPECT_EQ(r.content, c.content);
        EXPECT_EQ(r.errorMessage, QString::fromUtf8(c.error));
        EXPECT_EQ(r.isRetryable, c.retryable) << c.url.toStdString();
    }
    // An answer that is not HTTP (a local file) is not a page.
    const ToolResult file = fetch(
        server, QUrl::fromLocalFile(orvanta::test::fixturePath(QStringLiteral("tools/page-5000.html"))).toString());
    EXPECT_EQ(file.content, QStringLiteral("Failed to fetch URL (HTTP 0)"));
    WebFetchTool tool;
    EXPECT_EQ(tool.execute(ToolCallArgs::OpenURL{QStringLiteral("x")}, {}).content,
              QStringLiteral(R"(Invalid arguments for web_fetch. Expected format: {"url": "URL to fetch"})"));
}

TEST(WebFetchTool, ACancelledRequestEndsAtOnce) {
    HttpServer server;
    server.route("/stall", [](const HttpRequest&) {
        HttpResponse r;
        r.silent = true;
        return r;
    });
    WebOptions options = optionsFor(server);
    // Far longer than the 200 ms after which the stop comes, so a timeout cannot be what ends the
    // request; its message would differ as well.
    options.timeout = std::chrono::seconds(60);
    WebFetchTool tool(options);
    std::stop_source stop;
    // execute blocks this thread, so the stop has to come from another one. It refers to the local
    // stop source and is joined before that goes out of scope.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const ToolResult r =
        tool.execute(ToolCallArgs::WebFetch{server.url(QStringLiteral("/stall")).toString()}, stop.get_token());
    canceller.join();
    EXPECT_EQ(r.content, QStringLiteral("Failed to fetch URL: The request was cancelled."));
}
