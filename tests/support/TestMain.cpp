// The test main: every test process gets its own HOME and XDG folders, then a QApplication on the
// offscreen platform (or on X11 for the programs that run under run-x11). Every test then gets folders of its
// own again, so that nothing one test writes (settings, models, history) meets the next when a program runs whole.
#include "platform/PlainTextDefault.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

class FoldersPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { m_environment.emplace(); }
    void OnTestEnd(const ::testing::TestInfo&) override { m_environment.reset(); }
    std::optional<orvanta::test::IsolatedEnvironment> m_environment;
};

} // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;

    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    orvanta::test::IsolatedEnvironment environment;
#ifdef ORVANTA_TEST_X11
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    orvanta::platform::makePlainTextTheDefault(app); // as the application does
    ::testing::UnitTest::GetInstance()->listeners().Append(new FoldersPerTest);
    return RUN_ALL_TESTS();
}
