// Where the player daemon is looked for: the same rules for the probe and every music call.
#include "platform/MpdEndpoint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvanta::platform {
namespace {

// Each row passes host, port and runtime directory straight to mpdEndpoint, so the result doesn't
// hang on the environment the test runs in.
TEST(MpdEndpoint, HostPasswordPortAndTheUsersSocket) {
    QTemporaryDir runtime;
    // Opening a file for writing doesn't create its parent directory, so mpd has to exist first.
    ASSERT_TRUE(QDir().mkpath(runtime.filePath(QStringLiteral("mpd"))));
    // Stands for a runtime directory that exists but holds no mpd/socket, which must give
    // localhost.
    QTemporaryDir empty;
    {
        // A plain file is enough here: the lookup is expected to pick this path though no daemon
        // listens on it.
        QFile socket(runtime.filePath(QStringLiteral("mpd/socket")));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    }
    const QString userSocket = runtime.filePath(QStringLiteral("mpd/socket"));
    struct Case {
        QString host, port, runtime;
        MpdEndpoint expected;
    };
    // The first @ that follows some text ends the password: "pw@@abstract" gives "pw" and
    // "@abstract", while "@abstract" stays whole with no password. Port 70000 is above 65535, the
    // highest TCP port, so it yields 6600 just as "nonsense" does.
    const Case cases[] = {
        {{}, {}, empty.path(), {QStringLiteral("localhost"), 6600, {}}},
        {{}, {}, runtime.path(), {userSocket, 6600, {}}},
        {{}, {}, {}, {QStringLiteral("localhost"), 6600, {}}},
        {QStringLiteral("music.lan"), QStringLiteral("6601"), runtime.path(), {QStringLiteral("music.lan"), 6601, {}}},
        {QStringLiteral("secret@music.lan"), {}, {}, {QStringLiteral("music.lan"), 6600, "secret"}},
        {QStringLiteral("secret@/run/mpd.sock"), {}, {}, {QStringLiteral("/run/mpd.sock"), 6600, "secret"}},
        {QStringLiteral("@abstract"), {}, {}, {QStringLiteral("@abstract"), 6600, {}}},
        {QStringLiteral("pw@@abstract"), {}, {}, {QStringLiteral("@abstract"), 6600, "pw"}},
        // A password with nothing after it falls back like an unset host.
        {QStringLiteral("pw@"), {}, runtime.path(), {userSocket, 6600, "pw"}},
        {QStringLiteral("host"), QStringLiteral("nonsense"), {}, {QStringLiteral("host"), 6600, {}}},
        {QStringLiteral("host"), QStringLiteral("70000"), {}, {QStringLiteral("host"), 6600, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString() + " " + c.port.toStdString());
        EXPECT_EQ(mpdEndpoint(c.host, c.port, c.runtime), c.expected);
    }
    // The host alone decides this: a file path or a leading @ means a socket, a plain name
    // doesn't.
    EXPECT_TRUE(MpdEndpoint{userSocket}.isSocket());
    EXPECT_TRUE(MpdEndpoint{QStringLiteral("@x")}.isSocket());
    EXPECT_FALSE(MpdEndpoint{QStringLiteral("localhost")}.isSocket());
}

} // namespace
} // namespace orvanta::platform
