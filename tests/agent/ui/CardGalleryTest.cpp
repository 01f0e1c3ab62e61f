// Every card state drawn over the chat's background; the pictures are kept when ORVANTA_UI_SNAPSHOTS names a folder.
#include "CardFixture.h"
#include "agent/ui/ShellOutputView.h"
#include "agent/ui/ThinkingAnimationView.h"
#include "agent/ui/ThinkingIndicatorRow.h"
#include "agent/ui/WebResultCardView.h"
#include "platform/Fonts.h"

#include <QBoxLayout>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;

namespace {

class CardGallery : public orvanta::agent::ui::test::CardFixture {
  protected:
    // The picture differs from the bare background in many places: the card drew itself.
    void expectDrawn(QWidget* widget, const QString& name) {
        const QImage image = grab(widget);
        int drawn = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                drawn += image.pixel(x, y) != QColor(18, 18, 20).rgb();
        EXPECT_GT(drawn, 50) << name.toStdString();
        snapshot(widget, name);
    }
    AgentRichContentView* shot(const AgentRichContent& content, const QString& name, int width = 520) {
        AgentRichContentView* view = card(content, QUuid::createUuid(), width);
        relayout(view);
        expectDrawn(view, name);
        return view;
    }
};

TEST_F(CardGallery, Cards) {
    const auto pending = AgentConfirmation::create(QStringLiteral("Run this command?"),
                                                   QStringLiteral("ls -la ~/Projects | grep orvanta"));
    shot(AgentRichContent::confirmation(pending), "confirmation-pending");
    QString longCommand = QStringLiteral("for f in $(find . -name '*.log'); do gzip -9 \"$f\"; done; ");
    longCommand = longCommand.repeated(8) + QStringLiteral("printf 'done\\n'\x1b[0m\u202E");
    const auto accepted = AgentConfirmation::create(QStringLiteral("Run this command?"), longCommand);
    accepted->setIsResponded(true);
    accepted->setWasAccepted(true);
    shot(AgentRichContent::confirmation(accepted), "confirmation-accepted-long");
    const auto rejected = AgentConfirmation::create(QStringLiteral("Type into the terminal?"),
                                                    QStringLiteral("rm -rf build\r"));
    rejected->setIsResponded(true);
    shot(AgentRichContent::confirmation(rejected), "confirmation-rejected");
    shot(AgentRichContent::confirmation(AgentConfirmation::create(
             QStringLiteral("Create this file?\n\"/home/ann/notes.md\""), QStringLiteral("write_file \"/home/ann/notes.md\""),
             QStringLiteral("# Notes\n\n- buy milk\n- call Bob\n"))),
         "confirmation-write-file");

    const auto question =
        AgentQuestion::create(QStringLiteral("Which build type should I use?"),
                              QStringList{QStringLiteral("Debug"), QStringLiteral("Release with debug info")}, false);
    shot(AgentRichContent::question(question), "question-open");
    question->setIsResponded(true);
    shot(AgentRichContent::question(question), "question-answered");
    shot(AgentRichContent::optionCards(
             {AgentOptionCard{{}, "Clean build", "Remove the build folder and build everything again", "🧹", "Run"},
              AgentOptionCard{{}, "Incremental", "Build only what changed", {}, "Run"}}),
         "option-cards");
    shot(AgentRichContent::fileList({AgentFileItem{{}, "report.pdf", "/home/ann/Documents/2024/report.pdf",
                                                   "2.0 MB", {}, "PDF"},
                                     AgentFileItem{{}, "photo.jpeg", "/home/ann/Pictures/photo.jpeg", {}, {}, "jpeg"},
                                     AgentFileItem{{}, "main.py", "/home/ann/src/main.py", "834 bytes", {}, "py"}}),
         "file-list");
    const QList<AgentWebResult> results{
        {{}, "Qt 6 documentation", "https://doc.qt.io/qt-6/", "Qt is a cross-platform application framework."},
        {{}, "A script link", "javascript:alert(1)", ""}};
    shot(AgentRichContent::webResults(results), "web-collapsed");
    AgentRichContentView* web = card(AgentRichContent::webResults(results), QUuid::createUuid(), 520);
    for (WebResultCardView* w : web->card()->findChildren<WebResultCardView*>())
        w->click();
    relayout(web);
    expectDrawn(web, "web-expanded");

    for (const char* status : {"Running...", "Done", "Failed", "Stopped"})
        shot(AgentRichContent::toolStatus("shell_command", QString::fromLatin1(status)),
             QStringLiteral("tool-status-%1").arg(QString::fromLatin1(status).remove(u'.')).toLower());
    shot(AgentRichContent::toolCall("file_search", "~/Documents/**/*.pdf modified this week"), "tool-call");
    shot(AgentRichContent::progress("Downloading model", 0.5), "progress-half");
    shot(AgentRichContent::progress("Indexing", std::nullopt), "progress-unknown");

    struct Shell {
        const char* name;
        QString out, err;
        int exit;
        bool running;
    };
    for (const Shell& s : {Shell{"shell-running", "Compiling 1/3\nCompiling 2/3\n", "", 0, true},
                           Shell{"shell-exit0", "a\nb\nc\nd\n", "", 0, false},
                           Shell{"shell-exit2", "", "make: *** No rule to make target 'x'.  Stop.", 2, false}}) {
        AgentRichContentView* view = card(
            AgentRichContent::shellOutput(ShellOutputData::create(QStringLiteral("make -j8 all"), s.out, s.err, s.exit,
                                                                  s.running)),
            QUuid::createUuid(), 520);
        view->cardAs<ShellOutputView>()->header()->click();
        relayout(view);
        expectDrawn(view, QString::fromLatin1(s.name));
    }
}

TEST_F(CardGallery, ThinkingIcons) {
    QWidget strip;
    strip.setStyleSheet(QStringLiteral("background: rgb(18,18,20)"));
    auto* column = new QVBoxLayout(&strip);
    for (int i = 0; i < thinkingAnimationTypeCount; ++i) {
        auto* row = new ThinkingIndicatorRow(i, {28, platform::systemFont(16), 8}, &strip, &clock);
        column->addWidget(row);
    }
    strip.resize(300, 13 * 36);
    strip.show();
    clock.advance(0.7);
    QApplication::processEvents();
    expectDrawn(&strip, QStringLiteral("thinking-rows"));
}

} // namespace
