/*
 * Tests how the updater asks for the latest release and what it announces while it does. In most
 * tests a harness serves an answer from a local HTTP server, runs a check and records the flag
 * groups the updater goes through, which are then compared with the expected sequence. A check at
 * launch keeps a failure to itself, while one the user started shows it until the next check
 * begins. The rules for tags and for allowed addresses are also called directly, without a server.
 */
#include "updates/UpdaterHarness.h"

#include "updates/GitHubAPI.h"

#include <gtest/gtest.h>

using namespace orvanta;
using test::FlagGroup;
using test::HttpRequest;
using test::HttpResponse;

namespace {

// The second flag is std::nullopt and not false, because before the first check has ended there is
// no answer yet. A later check starts from the previous answer, so this value fits only a fresh
// harness.
const FlagGroup checking{true, std::nullopt, false, std::nullopt};
// The problem text is left out and so empty: a check that found nothing and a launch check that
// failed both end in this state.
const FlagGroup foundNothing{false, false, false, std::nullopt};

} // namespace

// The whole list of groups is compared, so an extra or a missing announcement fails too. The
// update goes from checking straight to downloading, with no step in between where it is merely
// offered.
TEST(ReleaseCheck, ANewerReleaseIsDownloadedAtOnceInTheFlagGroups) {
    test::UpdaterHarness h;
    h.serveRelease(h.releaseJson(QStringLiteral("v2.0.1"))); // its assets are not there: this test is about the check
    ASSERT_TRUE(h.check());

    // The third group is where a failed download rests: the update is still known to exist, the
    // downloading flag is off, and the text names the version without the tag's prefix.
    const QList<FlagGroup> expected = {
        checking,
        {false, true, true, QStringLiteral("2.0.1")}, // "v2.0.1" loses its "v"
        {false, true, false, QStringLiteral("2.0.1"), QStringLiteral("Could not download the update to 2.0.1")},
    };
    EXPECT_EQ(h.groups, expected);

    // A later check that finds nothing keeps the version found before.
    h.serveRelease(h.releaseJson(QStringLiteral("1.0.0")));
    ASSERT_TRUE(h.check());
    // 1.0.0 is no newer than the installed version, so the second flag falls to false while
    // latestVersion stays at 2.0.1. The text about the failed download is gone as well.
    EXPECT_EQ(h.groups.last(), (FlagGroup{false, false, false, QStringLiteral("2.0.1")}));
}

// At most one leading letter goes, in either case: "vv2.3" becomes "v2.3", and "dev-v3" stays
// whole because its v is not in front. A tag of just "v" gives an empty version.
TEST(ReleaseCheck, ATagLosesOneLeadingVOnly) {
    const struct {
        QString tag, version;
    } cases[] = {
        {QStringLiteral("v2.0.0-dev"), QStringLiteral("2.0.0-dev")},
        {QStringLiteral("V2.1"), QStringLiteral("2.1")},
        {QStringLiteral("2.2"), QStringLiteral("2.2")},
        {QStringLiteral("vv2.3"), QStringLiteral("v2.3")},
        {QStringLiteral("v"), QString()},
        {QStringLiteral("dev-v3"), QStringLiteral("dev-v3")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updates::tagVersion(c.tag), c.version) << qPrintable(c.tag);

    // As the check reads it: a pre-release tag is newer than the version it leads to, and stays whole.
    test::UpdaterHarness h;
    h.serveRelease(h.releaseJson(QStringLiteral("v2.0.0-dev")));
    ASSERT_TRUE(h.check());
    // Group 0 is the start of the check, so group 1 is the first to carry the version read from
    // the tag.
    EXPECT_EQ(h.groups.at(1).latestVersion, QStringLiteral("2.0.0-dev"));
}

// Each case runs three checks on one harness: a quiet one as at launch, one started by the user,
// and a second one by the user after the server answers properly again. The second argument of
// check marks the user's own.
TEST(ReleaseCheck, AFailedCheckTheUserStartedIsShownUntilTheNextCheck) {
    const QString unreachable = QStringLiteral("Could not reach the update server");
    struct Case {
        const char* name;
        std::function<void(test::UpdaterHarness&)> prepare;
        // True where the user's check has to show the text. Being up to date or meeting a release
        // without its archive is an answer from the server, not a failure to reach it.
        bool failed;
    };
    const Case cases[] = {
        {"no server",
         [](test::UpdaterHarness& h) {
             // No server is expected on port 1 of the loopback address, so the connection fails
             // without any outside network.
             h.configuration.latestReleaseUrl = QUrl(QStringLiteral("http://127.0.0.1:1/releases/latest"));
         },
         true},
        {"an error status",
         [](test::UpdaterHarness& h) {
             h.server.route("/repos/pellwick/orvanta/releases/latest", [](const HttpRequest&) {
                 HttpResponse r = HttpResponse::text(R"({"message": "API rate limit exceeded"})");
                 r.status = 403;
                 return r;
             });
         },
         true},
        {"a page that is no JSON",
         [](test::UpdaterHarness& h) { h.serveRelease("<html>Sign in to the network</html>"); }, true},
        {"the connection cut",
         [](test::UpdaterHarness& h) {
             h.server.route("/repos/pellwick/orvanta/releases/latest", [](const HttpRequest&) {
                 // Of 2000 body bytes only 100 are to arrive, so the answer begins well and ends
                 // early.
                 HttpResponse r = HttpResponse::text(QByteArray(2000, ' '));
                 r.cutAfter = 100;
                 return r;
             });
         },
         true},
        {"up to date", [](test::UpdaterHarness& h) { h.serveRelease(h.releaseJson(QStringLiteral("v1.0.0"))); }, false},
        {"a release without its archive",
         [](test::UpdaterHarness& h) { h.serveRelease(R"({"tag_name": "v2.0.0", "assets": []})"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case, so that neither recorded groups nor a changed
        // configuration carry over.
        test::UpdaterHarness h;
        c.prepare(h);
        // At launch a failure shows nothing.
        ASSERT_TRUE(h.check());
        EXPECT_EQ(h.groups, (QList<FlagGroup>{checking, foundNothing}));
        // The user's check says so, until the next one starts.
        ASSERT_TRUE(h.check([] { return true; }, true));
        // Whether the check failed or not, the flags and the version come out the same; only the
        // problem text tells the two kinds of case apart.
        const FlagGroup result{false, false, false, std::nullopt, c.failed ? unreachable : QString()};
        EXPECT_EQ(h.groups.last(), result);
        h.serveRelease(h.releaseJson(QStringLiteral("v1.0.0")));
        // Undoes the "no server" case, which pointed the configuration elsewhere; without this the
        // working server would not be asked.
        h.configuration.latestReleaseUrl = h.server.url(QStringLiteral("/repos/pellwick/orvanta/releases/latest"));
        // The index of the first group the coming check will add, which is its starting group.
        const qsizetype before = h.groups.size();
        ASSERT_TRUE(h.check([] { return true; }, true));
        // Only a failed case has a text to clear. The second flag is false here and not
        // std::nullopt, since the earlier checks have already given an answer.
        if (c.failed) {
            EXPECT_EQ(h.groups.at(before), (FlagGroup{true, false, false, std::nullopt, {}})) << "cleared at the start";
        }
        EXPECT_EQ(h.groups.last(), foundNothing);
    }
}

TEST(ReleaseCheck, AnswersThatReportNothing) {
    // URL is a placeholder for the server's address. The release is complete with archive and
    // signature, so only the address of its assets can be the reason to turn it down.
    const QByteArray newerRelease =
        R"({"tag_name": "v2.0.0", "assets": [{"name": "Orvanta.zip", "browser_download_url": "URL/a.zip"},
                                              {"name": "Orvanta.zip.sig", "browser_download_url": "URL/a.zip.sig"}]})";
    // The padding is 1200 * 1024 = 1,228,800 bytes, which takes the answer over the size limit.
    // The text is still valid JSON, so the parser has no ground to log an error, and both cases
    // using it expect none.
    const QByteArray bigJson = "{\"tag_name\": \"v2.0.0\", \"padding\": \"" + QByteArray(1200 * 1024, 'x') + "\"}";
    struct Case {
        const char* name;
        // The argument is an address on the harness's own server. Assets placed there are
        // acceptable by address, so a missing kind of file is what remains to be noticed.
        std::function<HttpResponse(const QByteArray& base)> answer;
        const char* log; // a line expected in the log, or nullptr for none
    };
    const Case cases[] = {
        {"not newer",
         [](const QByteArray&) {
             return HttpResponse::text(R"({"tag_name": "v1.0.0", "assets": [
             {"name": "a.zip", "browser_download_url": "https://example.com/a.zip"},
             {"name": "a.zip.sig", "browser_download_url": "https://example.com/a.zip.sig"}]})");
         },
         nullptr},
        {"rate limit",
         [](const QByteArray&) {
             HttpResponse r = HttpResponse::text(R"({"message": "API rate limit exceeded for 127.0.0.1."})");
             r.status = 403;
             return r;
         },
         nullptr},
        {"404", [](const QByteArray&) { return HttpResponse::notFound(); }, nullptr},
        {"not JSON", [](const QByteArray&) { return HttpResponse::text("<html>Service unavailable</html>"); },
         "Error parsing JSON:"},
        {"no tag_name", [](const QByteArray&) { return HttpResponse::text(R"({"name": "Orvanta", "assets": []})"); },
         nullptr},
        {"tag_name not text",
         [](const QByteArray&) { return HttpResponse::text(R"({"tag_name": 2, "assets": [{}]})"); }, nullptr},
        {"empty assets",
         [](const QByteArray&) { return HttpResponse::text(R"({"tag_name": "v2.0.0", "assets": []})"); }, nullptr},
        {"no .zip",
         [](const QByteArray& base) {
             return HttpResponse::text(R"({"tag_name": "v2.0.0", "assets": [{"name": "Orvanta.tar.gz",
                 "browser_download_url": ")" +
                                       base + R"(/a.tar.gz"}]})");
         },
         nullptr},
        {"no .sig",
         [](const QByteArray& base) {
             // The name Orvanta.zip.minisig ends in the letters sig but not in .sig, so a loose
             // match on the ending would take it for the signature.
             return HttpResponse::text(R"({"tag_name": "v2.0.0", "assets": [{"name": "Orvanta.zip",
                 "browser_download_url": ")" +
                                       base + R"(/a.zip"}, {"name": "Orvanta.zip.minisig",
                 "browser_download_url": ")" +
                                       base + R"(/a.zip.minisig"}]})");
         },
         nullptr},
        {"plain HTTP asset off loopback",
         [&](const QByteArray&) {
             return HttpResponse::text(QByteArray(newerRelease).replace("URL", "http://192.0.2.1"));
         },
         nullptr},
        {"over-long body", [&](const QByteArray&) { return HttpResponse::text(bigJson); }, nullptr},
        {"over-long body without length",
         [&](const QByteArray&) {
             HttpResponse r = HttpResponse::text(bigJson);
             // Chunked framing announces no total length, so the limit has to work on the bytes as
             // they arrive and not on a header.
             r.framing = HttpResponse::Framing::Chunked;
             return r;
         },
         nullptr},
        {"redirect off loopback in plain HTTP",
         [](const QByteArray&) { return HttpResponse::redirect("http://192.0.2.1/releases/latest"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UpdaterHarness h;
        const QByteArray base = h.server.url(QStringLiteral("/download")).toString().toUtf8();
        h.server.route("/repos/pellwick/orvanta/releases/latest", [&](const HttpRequest&) { return c.answer(base); });
        ASSERT_TRUE(h.check());
        EXPECT_EQ(h.groups, (QList<FlagGroup>{checking, foundNothing}));
        // Only whether c.log is null matters here. The text searched for is fixed, so a case that
        // expects another line needs a check of its own.
        EXPECT_EQ(h.log.contains(QStringLiteral("Error parsing JSON:")), c.log != nullptr);
        // These two texts belong to refused archives and failed downloads, stages that none of
        // these answers may reach.
        EXPECT_FALSE(h.log.contains(QStringLiteral("Update error:")));
        EXPECT_FALSE(h.log.contains(QStringLiteral("Error downloading update!")));
    }
}

// Version 3.1 is served only at the renamed address, so it can reach the updater only by way of
// the 301.
TEST(ReleaseCheck, FollowsARedirectOnLoopback) {
    test::UpdaterHarness h;
    const QByteArray moved =
        h.server.url(QStringLiteral("/repos/pellwick/orvanta-renamed/releases/latest")).toString().toUtf8();
    h.server.route("/repos/pellwick/orvanta/releases/latest",
                   [moved](const HttpRequest&) { return HttpResponse::redirect(moved, 301); });
    const QByteArray json = h.releaseJson(QStringLiteral("v3.1"));
    h.server.route("/repos/pellwick/orvanta-renamed/releases/latest",
                   [json](const HttpRequest&) { return HttpResponse::text(json); });
    ASSERT_TRUE(h.check());
    EXPECT_EQ(h.groups.at(1), (FlagGroup{false, true, true, QStringLiteral("3.1")}));
}

// The first half shows that a refused address looks like any other failed launch check. The second
// asks the rule itself: https is accepted for a host elsewhere, plain http for three spellings of
// loopback.
TEST(ReleaseCheck, RefusesAPlainHttpAddressOffLoopbackWithoutAsking) {
    test::UpdaterHarness h;
    h.configuration.latestReleaseUrl = QUrl(QStringLiteral("http://192.0.2.1/repos/pellwick/orvanta/releases/latest"));
    ASSERT_TRUE(h.check());
    EXPECT_EQ(h.groups, (QList<FlagGroup>{checking, foundNothing}));

    // The address and key come from the user defaults, with the built-in address as default.
    EXPECT_TRUE(updates::isAllowedAddress(QUrl(QStringLiteral("https://api.github.com/x"))));
    EXPECT_TRUE(updates::isAllowedAddress(QUrl(QStringLiteral("http://127.0.0.1:8080/x"))));
    EXPECT_TRUE(updates::isAllowedAddress(QUrl(QStringLiteral("http://[::1]/x"))));
    EXPECT_TRUE(updates::isAllowedAddress(QUrl(QStringLiteral("http://localhost/x"))));
    // This host only begins like a loopback address, so the rule has to compare the whole host and
    // not a prefix. The ftp line shows that a loopback host does not make up for another scheme.
    EXPECT_FALSE(updates::isAllowedAddress(QUrl(QStringLiteral("http://127.0.0.1.example.com/x"))));
    EXPECT_FALSE(updates::isAllowedAddress(QUrl(QStringLiteral("ftp://127.0.0.1/x"))));
    EXPECT_FALSE(updates::isAllowedAddress(QUrl(QStringLiteral("file:///etc/passwd"))));
}
