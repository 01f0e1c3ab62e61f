// Relaunching the application: the program's path reaches the shell as an argument, never as command text.
#include "platform/Relaunch.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(Relaunch, PassesThePathAsAnArgument) {
    // A folder name that would run a command if it were spliced into the shell's text.
    const QString folder = test::testHome() + QStringLiteral("/odd \"; touch injected; \" $(touch injected2)");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marker = test::testHome() + QStringLiteral("/relaunched");
    const QString program = folder + QStringLiteral("/orvanta");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch \"$HOME/relaunched\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QDir::setCurrent(test::testHome());
    ASSERT_TRUE(platform::startRelaunch(program, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    EXPECT_FALSE(QFile::exists(test::testHome() + QStringLiteral("/injected")));
    EXPECT_FALSE(QFile::exists(test::testHome() + QStringLiteral("/injected2")));
}
