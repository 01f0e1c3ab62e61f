// Sending a prompt from the chat panel: what goes to the assistant in each model-file state, the files attached
// through the picker, and the notch kept open while the picker is up or a file was just opened.
#include "agent/ui/AgentInputBar.h"
#include "agent/ui/AgentPromptEditor.h"
#include "agent/ui/AutoCollapseHolds.h"
#include "agent/ui/ChatFixture.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/MessageListView.h"
#include "agent/ui/AgentMessageView.h"
#include "agent/ui/MessageParts.h"
#include "agent/ui/ModelDownloadPrompt.h"
#include "model/AIModelType.h"
#include "support/HttpServer.h"

#include <QFileDialog>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using namespace orvanta::agent::ui::test;
using State = model::LLMService::State;

namespace {

// Writes the file under the test home and returns its path. Opening with WriteOnly truncates, so a
// second call with the same name replaces the contents, and the bytes are complete on return
// because the QFile closes as it goes out of scope.
QString makeFile(const QString& name, const QByteArray& bytes) {
    const QString path = orvanta::test::testHome() + QStringLiteral("/files/") + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A model host whose download starts and then waits, or that has no file.
orvanta::test::HttpResponse stalledModel(const orvanta::test::HttpRequest&) {
    // The body is 4 + 1048576 bytes and the sending stops after 65536 of them, about 6%. A
    // download from this host therefore stays in progress for as long as a test needs it to.
    orvanta::test::HttpResponse r;
    r.body = QByteArray("GGUF") + QByteArray(1 << 20, 'x');
    r.stallAfter = 64 * 1024;
    return r;
}

// Adds to the chat fixture two model hosts and a way to bring the model-file service into a chosen
// state before a panel is built on it. The assistant service belongs to the base fixture and
// outlives each panel, so messages and prompt history carry over between panels within one test.
class InputBarTest : public ChatFixture {
  protected:
    enum class ModelState { usable, missing, downloading, failed };

    // A model-file service in `state`, and a panel over it.
    AgentView* panelWith(ModelState state) {
        // The views hold a plain pointer to the current model-file service, which makeLLM
        // replaces, so they have to go first.
        views.clear();
        // A file placed for an earlier usable state would make the next service find a model. The
        // path is asked of the old service, before it is replaced.
        if (llm)
            QFile::remove(llm->agentModelFilePath());
        switch (state) {
        case ModelState::usable:
            makeLLM({});
            placeModelFile();
            break;
        case ModelState::missing:
            makeLLM(stalling.url());
            break;
        case ModelState::downloading: {
            makeLLM(stalling.url());
            // One test can pass through several states on the same host, so the wait looks for a
            // request beyond those already counted, not just for one at all.
            const qsizetype before = stalling.requests().size();
            llm->startAgentModelDownload();
            // Downloading, and its request already at the host: a late one would count as the case's own.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return llm->agentModelState().isDownloading() && stalling.requests().size() > before; },
                20000));
            break;
        }
        case ModelState::failed:
            // The failure comes over a real loopback request, so it arrives later through the
            // event loop. The wait ends as soon as the state is an error; 20 seconds is just the
            // upper bound.
            makeLLM(missingHost.url());
            llm->startAgentModelDownload();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return llm->agentModelState().kind == State::Kind::error; }, 20000));
            break;
        }
        // Built last, because the view takes the model-file service that is current when its
        // context is made.
        AgentView* view = makeView();
        show(view);
        return view;
    }

    orvanta::test::HttpServer stalling{stalledModel};
    orvanta::test::HttpServer missingHost;
};

// Checks the pure mapping from a state to the prompt shown and to whether sending is allowed, with
// no panel. A ready state without a fraction shows the chips, while one with a fraction, even 0.0,
// counts as downloading and still allows sending.
TEST(ModelStates, DecideThePromptAndSending) {
    struct Case {
        State state;
        ModelPromptKind kind;
        bool sends;
    };
    const Case cases[] = {
        {State::ready(), ModelPromptKind::chips, true},
        {State::ready(0.0), ModelPromptKind::downloading, true},
        {State::ready(0.999), ModelPromptKind::downloading, true},
        // The last fraction arrives before the file is in place: still downloading.
        {State::ready(1.0), ModelPromptKind::downloading, true},
        {State::ready(1.2), ModelPromptKind::downloading, true},
        {State::error(QStringLiteral("boom")), ModelPromptKind::error, false},
        {State::notDownloaded(), ModelPromptKind::offer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.toString().toStdString());
        EXPECT_EQ(modelPromptKind(c.state), c.kind);
        EXPECT_EQ(allowsSending(c.state), c.sends);
    }
    // The percentage is cut down, not rounded: 99.9 shows as 99, so 100 is not shown early.
    // Fractions above 1 are held at 100.
    EXPECT_EQ(downloadPercent(0.999), 99);
    EXPECT_EQ(downloadPercent(0), 0);
    EXPECT_EQ(downloadPercent(1.0), 100);
    EXPECT_EQ(downloadPercent(1.5), 100);
}

// Runs the cases one after another on the same assistant, each with a new panel. A submit either
// sends and empties the bar, or leaves text and files as they were; with the model missing or
// failed it starts the download instead of sending.
TEST_F(InputBarTest, SubmitSendsWhatTheModelStateAllows) {
    const QString a = makeFile(QStringLiteral("notes.txt"), "hello");
    const QString b = makeFile(QStringLiteral("report.pdf"), "%PDF");
    struct Case {
        const char* name;
        QString text;
        QStringList files;
        ModelState model;
        QString sent; // empty: nothing is sent
        bool recorded;
        bool downloadStarts;
    };
    const Case cases[] = {
        {"trimmed text", QStringLiteral("  hello there \n"), {}, ModelState::usable, QStringLiteral("hello there"), true,
         false},
        {"blanks only", QStringLiteral("  \n\t "), {}, ModelState::usable, QString(), false, false},
        {"one file", QString(), {a}, ModelState::usable,
         QStringLiteral("I've attached 1 file. Please take a look."), false, false},
        {"two files", QStringLiteral("  "), {a, b}, ModelState::usable,
         QStringLiteral("I've attached 2 files. Please take a look."), false, false},
        {"text and files", QStringLiteral("see"), {a, b}, ModelState::usable, QStringLiteral("see"), true, false},
        {"model missing", QStringLiteral("hi"), {a}, ModelState::missing, QString(), false, true},
        {"download failed", QStringLiteral("hi"), {}, ModelState::failed, QString(), false, true},
        {"downloading", QStringLiteral("hi"), {}, ModelState::downloading, QStringLiteral("hi"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->clearConversation();
        // The whole history is compared further down, so an entry from an earlier case would fail
        // this one. promptHistory() gives a reference, and the assignment replaces the history in
        // place.
        while (!service->promptHistory().entries().isEmpty())
            service->promptHistory() = PromptHistory();
        AgentView* view = panelWith(c.model);
        AgentInputBar* bar = view->inputBar();
        view->setInputText(c.text);
        bar->addFiles(c.files);
        // Taken before the submit, since submitting can itself start a download.
        const bool wasDownloading = llm->agentModelState().isDownloading();
        // The baseline comes after panelWith, whose own downloads have already reached a host in
        // the failed and downloading cases. Both hosts are summed because the missing case uses
        // one and the failed case the other.
        const qsizetype requests = stalling.requests().size() + missingHost.requests().size();
        view->submitMessage();
        settle();
        const QList<AgentMessagePtr>& messages = service->messages();
        if (c.sent.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(view->inputText(), c.text);
            EXPECT_EQ(bar->pendingAttachments().size(), c.files.size());
        } else {
            ASSERT_FALSE(messages.isEmpty());
            // Looks at the first message, the user's own, so a reply that has already been added
            // does not matter.
            EXPECT_EQ(messages.first()->content(), c.sent);
            EXPECT_TRUE(messages.first()->role().isUser());
            EXPECT_EQ(messages.first()->attachments().size(), c.files.size());
            EXPECT_TRUE(view->inputText().isEmpty());
            EXPECT_TRUE(bar->pendingAttachments().isEmpty());
        }
        EXPECT_EQ(service->promptHistory().entries(),
                  c.recorded ? QStringList{c.text.trimmed()} : QStringList());
        // A started download reaches the model host.
        const auto downloadRequested = [&] {
            return stalling.requests().size() + missingHost.requests().size() > requests;
        };
        if (c.downloadStarts) {
            EXPECT_TRUE(QTest::qWaitFor(downloadRequested, 20000));
        } else {
            EXPECT_FALSE(downloadRequested());
        }
        // Leaves the five usable cases, where submitting must not set off a download. The
        // downloading case is excluded because its transfer is still stalled.
        if (!wasDownloading && !c.downloadStarts) {
            EXPECT_FALSE(llm->agentModelState().isDownloading());
        }
        // Ends a stalled or newly started transfer and lets the reply finish, so that neither runs
        // on into the next case, which clears the conversation and replaces the model-file
        // service.
        llm->cancelAgentDownload();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !service->isRequestRunning(); }, 20000));
    }
}

// Picks the same file in two rounds and expects one attachment, so a path already attached is not
// added again.
TEST_F(InputBarTest, FilesComeThroughThePickerOnceEach) {
    const QString path = makeFile(QStringLiteral("data.json"), "{}");
    AgentView* view = panelWith(ModelState::usable);
    AgentInputBar* bar = view->inputBar();
    for (int round = 0; round < 2; ++round) {
        bar->attachButton()->click();
        // The click returns with the picker still open, which lets the test drive the dialog
        // itself.
        QFileDialog* picker = bar->filePicker();
        ASSERT_NE(picker, nullptr);
        EXPECT_TRUE(bar->isShowingFilePicker());
        EXPECT_TRUE(notchModel->suppressAutoCollapse()) << "the picker keeps the notch open";
        EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFiles);
        picker->selectFile(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(picker, "accept");
        settle();
        EXPECT_FALSE(bar->isShowingFilePicker());
        EXPECT_FALSE(notchModel->suppressAutoCollapse());
    }
    ASSERT_EQ(bar->pendingAttachments().size(), 1);
    const AgentAttachment& attachment = bar->pendingAttachments().first();
    EXPECT_EQ(attachment.name, QStringLiteral("data.json"));
    EXPECT_EQ(attachment.fileType, QStringLiteral("json"));
    EXPECT_EQ(attachment.fileSize, 2);
    ASSERT_EQ(bar->attachmentChips().size(), 1);
    EXPECT_EQ(bar->attachmentChips().first()->parts().first().value, QStringLiteral("curlybraces"));
    EXPECT_FALSE(bar->sendButton()->isHidden()) << "a file alone shows the send button";

    // Cancelling changes nothing.
    bar->attachButton()->click();
    bar->filePicker()->reject();
    settle();
    EXPECT_EQ(bar->pendingAttachments().size(), 1);
}

TEST_F(InputBarTest, AChipGoesOnlyByItsRemoveMark) {
    AgentView* view = panelWith(ModelState::usable);
    show(view);
    AgentInputBar* bar = view->inputBar();
    bar->addFiles({makeFile(QStringLiteral("notes.txt"), "notes"), makeFile(QStringLiteral("data.json"), "{}")});
    settle();
    ASSERT_EQ(bar->attachmentChips().size(), 2);
    ASSERT_EQ(bar->attachmentRemoveButtons().size(), 2);
    // The chips stand on the bar itself: between them, the bar's own fill, as far right of them.
    {
        const QImage picture = grab(view);
        // A point 3 pixels past the first chip's right edge, in the gap before the second,
        // compared with one at the same height near the bar's right end.
        const QPoint between =
            bar->attachmentChips().at(0)->mapTo(view, QPoint(bar->attachmentChips().at(0)->width() + 3, 10));
        const QPoint beyond(bar->geometry().right() - 40, between.y());
        // The picture is drawn at twice the view's size and pixelColor counts device pixels, so
        // view coordinates are doubled.
        EXPECT_EQ(picture.pixelColor(between * 2), picture.pixelColor(beyond * 2));
    }
    // A click on the name, the icon or the size keeps the file.
    ChipButton* chip = bar->attachmentChips().first();
    for (const int x : {10, chip->width() / 3, chip->width() / 2}) {
        QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(x, chip->height() / 2));
        settle();
        ASSERT_EQ(bar->pendingAttachments().size(), 2) << x;
    }
    // The mark at the chip's end removes that file alone.
    ChipButton* mark = bar->attachmentRemoveButtons().first();
    // The remove mark lies inside the chip, so its position is taken in the chip's coordinates and
    // must fall in the right half, clear of the points clicked above.
    EXPECT_GT(mark->mapTo(chip, QPoint()).x(), chip->width() / 2);
    QTest::mouseClick(mark, Qt::LeftButton, {}, mark->rect().center());
    settle();
    ASSERT_EQ(bar->pendingAttachments().size(), 1);
    EXPECT_EQ(bar->pendingAttachments().first().name, QStringLiteral("data.json"));
    // The remove buttons are asked for again: the first one now belongs to data.json.
    QTest::mouseClick(bar->attachmentRemoveButtons().first(), Qt::LeftButton, {},
                      bar->attachmentRemoveButtons().first()->rect().center());
    settle();
    EXPECT_TRUE(bar->pendingAttachments().isEmpty());
    EXPECT_TRUE(bar->sendButton()->isHidden());
}

// Visibility goes by the text as typed, while sending goes by the trimmed text. Two blanks
// therefore show a button that sends nothing and leaves the blanks in place.
TEST_F(InputBarTest, TheSendButtonFollowsTheRawText) {
    AgentView* view = panelWith(ModelState::usable);
    AgentInputBar* bar = view->inputBar();
    EXPECT_TRUE(bar->sendButton()->isHidden());
    QTest::keyClicks(bar->editor(), QStringLiteral("  "));
    EXPECT_FALSE(bar->sendButton()->isHidden()) << "blanks show the button";
    bar->sendButton()->click();
    EXPECT_TRUE(service->messages().isEmpty()) << "and pressing it sends nothing";
    EXPECT_EQ(view->inputText(), QStringLiteral("  "));
    view->setInputText(QStringLiteral("go"));
    QTest::keyClick(bar->editor(), Qt::Key_Return);
    ASSERT_EQ(service->messages().size(), 1);
    EXPECT_TRUE(bar->sendButton()->isHidden());
}

TEST_F(InputBarTest, HoldsOnTheNotchEndOnlyWithTheirLastHolder) {
    AutoCollapseHolds& holds = AutoCollapseHolds::of(notchModel.get());
    // Only the address matters: it identifies the holder, and release must be given the same one
    // as hold.
    const int picker = 0;
    holds.hold(&picker);
    EXPECT_TRUE(notchModel->suppressAutoCollapse());
    holds.holdForOpenedFile();
    clock.advance(0.5);
    holds.holdForOpenedFile(); // a second file restarts the second
    // The clock stands at 1.4. The first file's second would have ended at 1.0, but the restart at
    // 0.5 moved the end to 1.5. The picker holds here too, so the restart is proved by the check
    // after its release; at 1.6 the hold is gone.
    clock.advance(0.9);
    EXPECT_TRUE(notchModel->suppressAutoCollapse());
    holds.release(&picker);
    EXPECT_TRUE(notchModel->suppressAutoCollapse()) << "the opened file still holds";
    clock.advance(0.2);
    EXPECT_FALSE(notchModel->suppressAutoCollapse());

    // The picker's hold outlives a file's: the second passing does not end it.
    holds.holdForOpenedFile();
    holds.hold(&picker);
    // The file's hold ends at 1.0, so at 1.5 the picker's is the one left.
    clock.advance(1.5);
    EXPECT_TRUE(notchModel->suppressAutoCollapse());
    holds.release(&picker);
    EXPECT_FALSE(notchModel->suppressAutoCollapse());
}

TEST_F(InputBarTest, AnAttachmentInAMessageOpensWhileTheNotchStaysOpen) {
    const QString path = makeFile(QStringLiteral("photo.PNG"), QByteArray(2048, 'p'));
    // The message is added before the panel exists, so the new view has to build its row from the
    // conversation already in the service.
    append(AgentMessage::create(AgentMessageRole::user(), QStringLiteral("look"), std::nullopt,
                                {AgentAttachment::fromFile(path)}));
    AgentView* view = panelWith(ModelState::usable);
    view->list()->layoutAll();
    AgentMessageView* row = view->list()->rowFor(service->messages().first()->id());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->userBubble()->chips().size(), 1);
    ChipButton* chip = row->userBubble()->chips().first();
    // The first part is the chip's icon, not the file's name, though the two look alike here. The
    // upper-case extension still gets the picture icon.
    EXPECT_EQ(chip->parts().first().value, QStringLiteral("photo"));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Open photo.PNG"));
    chip->click();
    // The fixture's opener records the URL, so nothing is really opened. The hold it leaves on the
    // notch runs out after one second on the test's clock.
    EXPECT_EQ(openedFiles, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_TRUE(notchModel->suppressAutoCollapse());
    clock.advance(1.0);
    EXPECT_FALSE(notchModel->suppressAutoCollapse());
}

} // namespace
