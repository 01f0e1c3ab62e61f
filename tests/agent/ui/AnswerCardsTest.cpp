#include "CardFixture.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/CommandBlock.h"
#include "agent/ui/ConfirmationCard.h"
#include "agent/ui/QuestionCards.h"
#include "agent/ui/ShellOutputView.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <csignal>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using agent::test::waitUntil;
using platform::SystemColor;

namespace {

class AnswerCards : public orvanta::agent::ui::test::CardFixture {
  protected:
    // Sends a prompt whose scripted reply calls `tool` with `arguments` (JSON), and waits for the run to settle.
    AgentMessagePtr callTool(const QString& tool, const QString& arguments, const QString& after = "Done.") {
        script->add({QStringLiteral(R"(<tool_call>{"name": "%1", "arguments": %2}</tool_call>)")
                         .arg(tool, arguments)
                         .toStdString()});
        script->add({after.toStdString()});
        service->sendMessage(QStringLiteral("please"));
        EXPECT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
        for (qsizetype i = service->messages().size() - 1; i >= 0; --i)
            if (service->messages()[i]->richContent() &&
                (service->messages()[i]->richContent()->is<AgentRichContent::Confirmation>() ||
                 service->messages()[i]->richContent()->is<AgentRichContent::Question>()))
                return service->messages()[i];
        ADD_FAILURE() << "no card";
        return nullptr;
    }
    ConfirmationCard* confirmationOf(const AgentMessagePtr& m) {
        return m ? card(*m->richContent(), m->id())->cardAs<ConfirmationCard>() : nullptr;
    }
    int userMessages(const QString& text) const {
        int n = 0;
        for (const AgentMessagePtr& m : service->messages())
            n += m->role().isUser() && m->content() == text;
        return n;
    }
    QString home() const { return orvanta::test::testHome(); }
};

TEST_F(AnswerCards, ConfirmationStates) {
    struct Case {
        const char* name;
        bool responded, accepted;
        const char* symbol;
        SystemColor color;
        const char* badge; // none when pending
    };
    const Case cases[] = {
        {"pending", false, false, "exclamationmark.shield", SystemColor::orange, nullptr},
        {"accepted", true, true, "checkmark.shield.fill", SystemColor::green, "Accepted"},
        {"rejected", true, false, "xmark.shield.fill", SystemColor::red, "Rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto confirmation = AgentConfirmation::create(QStringLiteral("Run this?"), QStringLiteral("ls"));
        confirmation->setIsResponded(c.responded);
        confirmation->setWasAccepted(c.accepted);
        auto* view = card(AgentRichContent::confirmation(confirmation))->cardAs<ConfirmationCard>();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->stateSymbol()->name(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(view->stateSymbol()->color(), platform::systemColor(c.color));
        EXPECT_EQ(view->look().stroke.rgb(), platform::systemColor(c.color).rgb());
        EXPECT_EQ(view->look().fill.rgb(), platform::systemColor(c.color).rgb());
        EXPECT_EQ(view->badge()->isVisible(), c.badge != nullptr);
        if (c.badge) {
            EXPECT_EQ(view->badge()->labelText(), QString::fromLatin1(c.badge));
        }
        EXPECT_EQ(view->allowButton()->isVisible(), !c.responded);
        EXPECT_EQ(view->denyButton()->isVisible(), !c.responded);
    }
    // Without a command there is no block.
    EXPECT_FALSE(card(AgentRichContent::confirmation(AgentConfirmation::create(QStringLiteral("Go?"))))
                     ->cardAs<ConfirmationCard>()
                     ->commandBlock());
}

TEST_F(AnswerCards, LongCommandsScrollInsteadOfBeingCut) {
    struct Case {
        int length;
        int maxLines;
        double opacity;
    };
    for (const Case c : {Case{100, 0, 0.7}, Case{101, 4, 0.6}}) {
        SCOPED_TRACE(c.length);
        auto* view = card(AgentRichContent::confirmation(
                              AgentConfirmation::create(QStringLiteral("Run?"), QString(c.length, u'a'))))
                         ->cardAs<ConfirmationCard>();
        EXPECT_EQ(view->commandBlock()->maxLines(), c.maxLines);
        EXPECT_NEAR(view->commandBlock()->palette().color(QPalette::Text).alphaF(), c.opacity, 0.01);
    }

    // 3,000 characters: four lines show, the rest scrolls into view, and all of it can be copied.
    QString command = QStringLiteral("echo start ");
    while (command.size() < 2990)
        command += QStringLiteral("word ");
    command += QStringLiteral("THE-END");
    AgentRichContentView* rich =
        card(AgentRichContent::confirmation(AgentConfirmation::create(QStringLiteral("Run?"), command)));
    CommandBlock* block = rich->cardAs<ConfirmationCard>()->commandBlock();
    relayout(rich);
    const double line = QFontMetricsF(block->font()).lineSpacing();
    // Four whole lines and nothing of the fifth.
    EXPECT_LE(block->height(), int(std::floor(4 * line)));
    EXPECT_GT(block->height(), int(3.5 * line));
    EXPECT_GT(block->wrappedLineCount(block->viewport()->width()), 4);
    QScrollBar* bar = block->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_TRUE(block->cursorForPosition(QPoint(block->viewport()->width() / 2, block->viewport()->height() - 2))
                    .block()
                    .text()
                    .endsWith(QStringLiteral("THE-END")));
    block->selectAll();
    block->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), command);
}

TEST_F(AnswerCards, InvisibleCharactersAreShown) {
    const QString command = QStringLiteral("printf 'ok'\x1b[2J\r\u202Etxt.exe\u200B\tx\u2066y\uFEFF\u0085\nnext line");
    auto* view = card(AgentRichContent::confirmation(AgentConfirmation::create(QStringLiteral("Type?"), command)))
                     ->cardAs<ConfirmationCard>();
    const QString shown = view->commandBlock()->toPlainText();
    EXPECT_EQ(shown, QStringLiteral("printf 'ok'^[[2J^M<U+202E>txt.exe<U+200B>^Ix<U+2066>y<U+FEFF><U+0085>\nnext line"));
    const QTextOption option = view->commandBlock()->document()->defaultTextOption();
    EXPECT_EQ(option.textDirection(), Qt::LeftToRight);
}

TEST_F(AnswerCards, AllowSetsTheAnswerFirstAndTheCommandRuns) {
    const QString marker = home() + QStringLiteral("/allowed.txt");
    const AgentMessagePtr message =
        callTool(QStringLiteral("shell_command"), QStringLiteral(R"({"command": "echo yes > %1"})").arg(marker));
    ASSERT_TRUE(service->isPendingUserResponse());
    ConfirmationCard* view = confirmationOf(message);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->allowButton()->isEnabled());
    const auto confirmation = message->richContent()->get<AgentRichContent::Confirmation>()->confirmation;
    QStringList seen;
    QObject::connect(confirmation.get(), &AgentConfirmation::isRespondedChanged, [&] {
        seen << QStringLiteral("responded, waiting %1").arg(service->isPendingUserResponse());
    });
    QObject::connect(confirmation.get(), &AgentConfirmation::wasAcceptedChanged, [&] {
        seen << QStringLiteral("accepted, waiting %1").arg(service->isPendingUserResponse());
    });
    view->allowButton()->click();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("responded, waiting 1"), QStringLiteral("accepted, waiting 1")}));
    EXPECT_EQ(view->state(), ConfirmationCard::State::accepted);
    EXPECT_FALSE(view->allowButton()->isVisible());
    EXPECT_EQ(view->badge()->labelText(), QStringLiteral("Accepted"));
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("yes\n"));
}

TEST_F(AnswerCards, DenyRunsNothing) {
    const QString marker = home() + QStringLiteral("/denied.txt");
    ConfirmationCard* view = confirmationOf(
        callTool(QStringLiteral("shell_command"), QStringLiteral(R"({"command": "touch %1"})").arg(marker)));
    ASSERT_TRUE(view);
    view->denyButton()->click();
    EXPECT_EQ(view->state(), ConfirmationCard::State::rejected);
    EXPECT_EQ(view->badge()->labelText(), QStringLiteral("Rejected"));
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    EXPECT_EQ(userMessages(QStringLiteral("Rejected. Continue.")), 1);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(AnswerCards, APressWhileTheAssistantDoesNotWaitChangesNothing) {
    const auto confirmation = AgentConfirmation::create(QStringLiteral("Run?"), QStringLiteral("ls"));
    append(AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("shell_command")), QString(),
                                AgentRichContent::confirmation(confirmation)));
    ASSERT_FALSE(service->isPendingUserResponse());
    auto* view = card(AgentRichContent::confirmation(confirmation))->cardAs<ConfirmationCard>();
    EXPECT_FALSE(view->allowButton()->isEnabled());
    const qsizetype before = service->messages().size();
    view->allow();
    view->deny();
    EXPECT_FALSE(confirmation->isResponded());
    EXPECT_EQ(view->state(), ConfirmationCard::State::pending);
    EXPECT_EQ(service->messages().size(), before);
    EXPECT_FALSE(service->isRequestRunning());
}

TEST_F(AnswerCards, AFreshCardWaitsFromTheMomentItIsShown) {
    // Whatever the chat does with the new card before its next event, the assistant already waits for it.
    std::optional<bool> waitingWhenShown;
    QObject::connect(service.get(), &AgentService::messagesChanged, [&] {
        const AgentMessagePtr last = service->messages().isEmpty() ? nullptr : service->messages().last();
        if (last && last->richContent() && last->richContent()->is<AgentRichContent::Confirmation>() &&
            !waitingWhenShown)
            QTimer::singleShot(0, [&] { waitingWhenShown = service->isPendingUserResponse(); });
    });
    callTool(QStringLiteral("shell_command"), QStringLiteral(R"({"command": "true"})"));
    ASSERT_TRUE(waitingWhenShown.has_value());
    EXPECT_TRUE(*waitingWhenShown);
}

TEST_F(AnswerCards, AutopilotAcceptsWithoutButtons) {
    service->setIsAutopilotMode(true);
    const QString marker = home() + QStringLiteral("/autopilot.txt");
    const AgentMessagePtr message =
        callTool(QStringLiteral("shell_command"), QStringLiteral(R"({"command": "touch %1"})").arg(marker));
    ConfirmationCard* view = confirmationOf(message);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->state(), ConfirmationCard::State::accepted);
    EXPECT_FALSE(view->allowButton()->isVisible());
    EXPECT_EQ(view->badge()->labelText(), QStringLiteral("Accepted"));
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(AnswerCards, FileWriteShowsTheContent) {
    const QString path = home() + QStringLiteral("/notes.txt");
    const AgentMessagePtr message = callTool(
        QStringLiteral("write_file"),
        QStringLiteral(R"({"path": "%1", "content": "first line\nsecond \u202e line\n"})").arg(path));
    ConfirmationCard* view = confirmationOf(message);
    ASSERT_TRUE(view && view->previewBlock());
    EXPECT_EQ(view->previewBlock()->toPlainText(), QStringLiteral("first line\nsecond <U+202E> line\n"));
    EXPECT_EQ(view->previewCaption()->text(), QStringLiteral("2 lines, 27 bytes"));
    view->allowButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("first line\nsecond \u202e line\n"));
}

TEST_F(AnswerCards, StopEndsTheCommandsProcessGroup) {
    const QString pidFile = home() + QStringLiteral("/pid");
    const AgentMessagePtr ask = callTool(QStringLiteral("shell_command"),
                                         QStringLiteral(R"({"command": "echo $$ > %1; sleep 30"})").arg(pidFile));
    confirmationOf(ask)->allowButton()->click();
    AgentMessagePtr output;
    ASSERT_TRUE(waitUntil([&] {
        for (const AgentMessagePtr& m : service->messages())
            if (m->richContent() && m->richContent()->is<AgentRichContent::ShellOutput>())
                output = m;
        return output && QFileInfo(pidFile).size() > 0;
    }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
    ASSERT_GT(pid, 0);
    auto* shell = card(*output->richContent(), output->id())->cardAs<ShellOutputView>();
    ASSERT_TRUE(shell->stopButton()->isVisible());
    shell->stopButton()->click();
    EXPECT_FALSE(shell->stopButton()->isVisible());
    EXPECT_EQ(shell->accentColor(), platform::systemColor(SystemColor::red));
    EXPECT_EQ(shell->stateSymbol()->name(), QStringLiteral("xmark.circle.fill"));
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0 && ::getpgid(pid) < 0; }));
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
}

TEST_F(AnswerCards, LiveOutputStaysAtTheBottom) {
    // The command goes on until the test has looked at its live card.
    QTemporaryDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    const QString command = QStringLiteral("seq 1 20000; while [ ! -e '%1' ]; do sleep 0.05; done").arg(go);
    const AgentMessagePtr ask = callTool(
        QStringLiteral("shell_command"),
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("command"), command}}).toJson(QJsonDocument::Compact)));
    AgentMessagePtr output;
    confirmationOf(ask)->allowButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        for (const AgentMessagePtr& m : service->messages())
            if (m->richContent() && m->richContent()->is<AgentRichContent::ShellOutput>())
                output = m;
        return output != nullptr;
    }));
    AgentRichContentView* rich = card(*output->richContent(), output->id());
    auto* shell = rich->cardAs<ShellOutputView>();
    shell->header()->click();
    const auto data = output->richContent()->get<AgentRichContent::ShellOutput>()->data;
    ASSERT_TRUE(waitUntil([&] {
        relayout(rich);
        return shell->output()->toPlainText().endsWith(QStringLiteral("\n20000\n"));
    }));
    ASSERT_TRUE(data->isRunning());
    EXPECT_EQ(shell->output()->height(), ShellOutputView::maxOutputHeight);
    EXPECT_TRUE(shell->isOutputAtBottom());
    EXPECT_EQ(shell->partCount(), 20001);
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    EXPECT_EQ(shell->badge()->labelText(), QStringLiteral("exit 0"));
    EXPECT_TRUE(shell->showLessButton()->isVisible());
}

TEST_F(AnswerCards, QuestionOptionsAnswerOnce) {
    const AgentMessagePtr message = callTool(
        QStringLiteral("ask_user"), QStringLiteral(R"({"question": "Which colour?", "options": ["Red", "Blue"]})"));
    ASSERT_TRUE(message);
    ASSERT_TRUE(service->isPendingUserResponse());
    auto* question = card(*message->richContent(), message->id())->cardAs<QuestionCard>();
    ASSERT_EQ(question->optionButtons().size(), 2);
    for (WrappingButton* b : question->optionButtons()) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_NEAR(b->textColor().alphaF(), 0.8, 0.01);
    }
    script->add({"Blue it is."});
    question->optionButtons()[1]->click();
    for (WrappingButton* b : question->optionButtons()) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_NEAR(b->textColor().alphaF(), 0.4, 0.01);
    }
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    EXPECT_EQ(userMessages(QStringLiteral("Blue")), 1);
    question->optionButtons()[0]->click();
    EXPECT_EQ(userMessages(QStringLiteral("Red")), 0);
}

TEST_F(AnswerCards, ATypedAnswerDimsTheOptions) {
    const AgentMessagePtr message = callTool(
        QStringLiteral("ask_user"), QStringLiteral(R"({"question": "Which colour?", "options": ["Red", "Blue"]})"));
    auto* question = card(*message->richContent(), message->id())->cardAs<QuestionCard>();
    script->add({"Green then."});
    service->sendMessage(QStringLiteral("Green"));
    for (WrappingButton* b : question->optionButtons())
        EXPECT_FALSE(b->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
}

TEST_F(AnswerCards, QuestionWithoutOptionsIsTextAlone) {
    auto* question = card(AgentRichContent::question(AgentQuestion::create(QStringLiteral("Why?"), std::nullopt, true)))
                          ->cardAs<QuestionCard>();
    EXPECT_TRUE(question->optionButtons().isEmpty());
    const QList<QLabel*> labels = question->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Why?"));
}

TEST_F(AnswerCards, OptionCardsSendTheirTitleEachTime) {
    auto* list = card(AgentRichContent::optionCards({AgentOptionCard{{}, "Plan A", "The first", QStringLiteral("🚀"), "Pick"},
                                                     AgentOptionCard{{}, "Plan B", "The second", {}, "Pick"}}))
                     ->cardAs<OptionCardList>();
    ASSERT_EQ(list->cardButtons().size(), 2);
    script->add({"A."});
    list->cardButtons()[0]->click();
    script->add({"A again."});
    list->cardButtons()[0]->click();
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    EXPECT_EQ(userMessages(QStringLiteral("Plan A")), 2);
    EXPECT_TRUE(list->cardButtons()[0]->isEnabled());
}

} // namespace
