// What the chat's cards cost the main thread (its CPU time, so that other load on the machine counts little):
//   shell_chunk_ms_first       one 4 KB chunk of output appended to an open shell card and shown, over the first
//                              10 % of CHAT_CARDS_SHELL_BYTES (default 512,000)
//   shell_chunk_ms_last        the same over the last 10 %
//   shell_growth_ratio         last against first (goal at most 1.5)
//   shell_vs_plaintext_ratio   the whole stream against QPlainTextEdit::appendPlainText of the same chunks (goal
//                              at most 2)
//   shell_unbreakable_frame_max_ms   the slowest frame (a chunk appended to an open shell card, shown and painted)
//                              of 512,000 characters of hex on one line in 100 chunks (goal below 16); the best of
//                              3 runs, as for the three figures that follow
//   shell_broken_frame_max_ms  the same output with a line break after every 64 characters
//   shell_unbreakable_ratio    the first against the second (goal at most 2)
//   shell_unbreakable_reopen_ms  closing and opening that card again, shown and painted
//   shell_broken_reopen_ms     the same with the broken output
//   command_block_build_ms     a confirmation card for a 60,000-character one-line command, built and laid out
//   command_block_resize_ms    that card laid out and painted at another width (the average of 10 widths)
//   command_block_broken_build_ms, command_block_broken_resize_ms   the same command with a line break after
//                              every 100 characters
//   command_block_build_ratio, command_block_resize_ratio   one line against broken lines (a width change sets the
//                              one long line again in blocks of whole wrapped lines)
//   confirm_short_ms           a confirmation card for a short command, built, laid out and painted (the best of 3)
//   confirm_marks_5k_ms, confirm_marks_20k_ms   the same for a letter with 5,000 and 20,000 combining marks
//   confirm_lines_20k_ms       the same for "ls" and a line feed, 20,000 times
//   confirm_line_1m_ms         the same for a command of 1,000,000 characters on one line
//   confirm_tabs_1m_ms         the same for 1,000,000 tabs (each drawn as a mark)
//   confirm_emoji_200_ms, confirm_emoji_300_ms   the same for 200 and 300 different colour emoji, a blank after each
//   confirm_skin_1k_ms         the same for a letter with 1,000 emoji skin tones after it, two kinds in turn
//   confirm_thumbs_20k_ms      the same for 20,000 thumbs-up emoji
//   confirm_mixed_12k_ms       the same for 12,000 colour emoji, each other than the one before it
//   confirm_*_ratio            each against the short command's card (goal: about 1, at most 50 ms each)
//   output_short_ms, output_marks_5k_ms, ..., output_tabs_1m_ms   the same
//                              commands' shell output cards as they first show, running, with the command on their
//                              header (the best of 3)
//   output_*_ratio             each against the short command's output card (goal: about 1)
//   confirm_cr_after_letters_20k_ms, ..._zwsp_60k_ms, ..._zwsp_after_letters_30k_ms, ..._zwsp_acute_40k_ms
//                              marks between letters: a carriage return after each of 20,000 letters, a letter and
//                              60,000 zero-width spaces, a zero-width space after each of 30,000 letters, a letter
//                              and 40,000 zero-width spaces each with a combining mark; cr_60k, cr_line_ends_10k: the
//                              same marks alone, and "echo hello world" with a carriage return, 10,000 times (goal:
//                              at most 50 ms each, for every kind of card below too)
//   request_*_ms, request_*_ratio   the same texts as the path of a file write's request (the best of 3), each
//                              against the short path's (goal: about 1)
//   preview_*_ms, preview_*_ratio   the same texts as the content a file write's request shows before the answer
//                              (cr_line_ends_10k: a file with carriage-return line ends)
//   question_*_ms, question_*_ratio   the same texts as the question of a question card with two short choices
//   answer_*_ms, answer_*_ratio       the same texts as one choice of a short question
//   option_*_ms, option_*_ratio       the same texts as the title, description and icon of an option card
//   web_*_ms, web_*_ratio             the same texts as the title, snippet and address of a web result, collapsed
//   webopen_*_ms, webopen_*_ratio     the same, expanded (built, expanded, laid out and painted)
//   <kind>_ab_8k_ms, <kind>_latin_cyrillic_8k_ms, ..._latin_greek_8k, ..._latin_hebrew_8k, ..._latin_arabic_8k,
//   ..._latin_arabic_digits_8k  every kind of card above for letters that change script at every character: Latin
//                              "a" and Cyrillic "а", Greek "α", Hebrew "א", Arabic "ب" or an Arabic-Indic digit in
//                              turn, 8,000 times; ab_8k is the control, "ab" as long (goal: at most 50 ms each)
//   output_stream_<text>_frame_max_ms   those texts as a running command's output arriving 4 KB at a time in its
//                              open card: the slowest frame (goal within a frame, 16.7 ms)
//   message_<text>_ms          the same texts as a chat answer, built, laid out at 600 points and painted
//   message_<text>_update_max_ms   streamed into the answer 1,000 characters at a time: the slowest update (goal
//                              within a frame)
//   *_ratio                    each against the control's
//   thinking_tick_us           one tick and paint of a thinking icon
//   thinking_icons_cpu_pct     the thirteen icons shown and animating for CHAT_CARDS_ICON_SECONDS (default 5), in
//                              percent of one core (goal below 2)
//   thinking_hidden_cpu_pct    the same with the icons hidden (goal 0)
//   cards_scroll_frame_avg_ms  one wheel step with its repaint through CHAT_CARDS_MESSAGES (default 200) messages
//   cards_scroll_frame_max_ms  of mixed cards (goals below 4 ms on average, below 16.7 ms at worst)
// CHAT_CARDS_ONLY_SCRIPTS runs the figures of script changes alone.
#include "agent/AgentService.h"
#include "agent/ui/AgentRichContentView.h"
#include "agent/ui/AgentView.h"
#include "agent/ui/MessageListView.h"
#include "agent/ui/NotchAgentView.h"
#include "agent/ui/ShellOutputView.h"
#include "agent/ui/ThinkingAnimationView.h"
#include "agent/ui/WebResultCardView.h"
#include "platform/markdown/MarkdownCodeHighlighter.h"
#include "platform/markdown/MarkdownView.h"
#include "model/LLMService.h"
#include "notch/NotchModel.h"
#include "platform/PhysicalMemory.h"
#include "support/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace orvanta::agent {
struct AgentServiceProbe {
    static void append(AgentService& s, AgentMessagePtr m) { s.appendMessage(std::move(m)); }
};
} // namespace orvanta::agent

using namespace orvanta;
using namespace orvanta::agent;

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void settle(int rounds = 5) {
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// Output lines as a build prints them, cut into 4 KB chunks.
QStringList chunksOf(int bytes) {
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("[%1/9999] Compiling src/module_%2/file_%3.cpp\n").arg(i).arg(i % 37).arg(i);
    text.truncate(bytes);
    QStringList chunks;
    for (int at = 0; at < text.size(); at += 4096)
        chunks << text.mid(at, 4096);
    return chunks;
}

// A shell card of `data` on its own, open, and a picture to paint it into.
struct OpenCard {
    explicit OpenCard(std::shared_ptr<ShellOutputData> data) : card(std::move(data), QUuid::createUuid(), nullptr) {
        card.resize(640, 500);
        card.show();
        card.setExpanded(true);
        settle();
        target = QImage(card.size(), QImage::Format_ARGB32_Premultiplied);
    }
    void paint() {
        QPainter painter(&target);
        card.render(&painter);
    }
    ui::ShellOutputView card;
    QImage target;
};

struct ShellFigures {
    double first = 0, last = 0, total = 0, peer = 0;
};

ShellFigures shellStream(int bytes) {
    const QStringList chunks = chunksOf(bytes);
    const int n = int(chunks.size());
    const int tenth = std::max(1, n / 10);
    ShellFigures f;
    {
        const auto data = ShellOutputData::create(QStringLiteral("make -j8"));
        OpenCard open(data);
        std::vector<double> times;
        const double start = threadSeconds();
        for (const QString& chunk : chunks) {
            const double t = threadSeconds();
            data->appendStdout(chunk);
            open.card.flush(); // the frame's update
            open.paint();
            times.push_back(threadSeconds() - t);
        }
        f.total = threadSeconds() - start;
        for (int i = 0; i < tenth; ++i) {
            f.first += times[i];
            f.last += times[n - 1 - i];
        }
        f.first = f.first / tenth * 1000;
        f.last = f.last / tenth * 1000;
    }
    {
        QPlainTextEdit peer;
        peer.resize(640, 400);
        peer.setReadOnly(true);
        peer.show();
        settle();
        QImage target(peer.size(), QImage::Format_ARGB32_Premultiplied);
        const double start = threadSeconds();
        for (const QString& chunk : chunks) {
            peer.appendPlainText(chunk);
            peer.verticalScrollBar()->setValue(peer.verticalScrollBar()->maximum());
            QPainter painter(&target);
            peer.render(&painter);
        }
        f.peer = threadSeconds() - start;
    }
    return f;
}

// 512,000 characters of hex, on one line or broken every 64 characters, in 100 chunks.
QStringList hexChunks(bool broken) {
    QString text;
    text.reserve(530000);
    quint32 x = 2463534242u;
    while (text.size() < 512000) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        text += QString::number(x, 16).rightJustified(8, u'0');
        if (broken && text.size() % 72 == 64)
            text += u'\n';
    }
    QStringList chunks;
    const qsizetype step = (text.size() + 99) / 100;
    for (qsizetype at = 0; at < text.size(); at += step)
        chunks << text.mid(at, step);
    return chunks;
}

struct FrameFigures {
    double worst = 0, reopen = 0;
};

FrameFigures hexStream(bool broken) {
    const QStringList chunks = hexChunks(broken);
    const auto data = ShellOutputData::create(QStringLiteral("xxd -p -c 0 /dev/urandom"));
    OpenCard open(data);
    FrameFigures f;
    for (const QString& chunk : chunks) {
        const double t = threadSeconds();
        data->appendStdout(chunk);
        open.card.flush(); // the frame's update
        open.paint();
        f.worst = std::max(f.worst, (threadSeconds() - t) * 1000);
    }
    data->setIsRunning(false);
    settle();
    const double t = threadSeconds();
    open.card.setExpanded(false);
    open.card.setExpanded(true);
    open.paint();
    f.reopen = (threadSeconds() - t) * 1000;
    return f;
}

struct BlockFigures {
    double build = 0, resize = 0;
};

AgentRichContent confirmationOf(const QString& command) {
    return AgentRichContent::confirmation(
        AgentConfirmation::create(QStringLiteral("Allow this command to run?"), command));
}

// A file write's request for a path of the same characters.
AgentRichContent requestOf(const QString& path) {
    const auto confirmation = AgentConfirmation::create(QStringLiteral("Create this file?\n\"%1\"").arg(path),
                                                        std::nullopt, QStringLiteral("hello\n"));
    confirmation->setSubject(path);
    return AgentRichContent::confirmation(confirmation);
}

// A file write's request whose preview (the file's content) is the text.
AgentRichContent previewOf(const QString& content) {
    const QString path = QStringLiteral("/home/ann/notes.txt");
    const auto confirmation =
        AgentConfirmation::create(QStringLiteral("Create this file?\n\"%1\"").arg(path), std::nullopt, content);
    confirmation->setSubject(path);
    return AgentRichContent::confirmation(confirmation);
}

AgentRichContent outputOf(const QString& command) {
    return AgentRichContent::shellOutput(ShellOutputData::create(command));
}

AgentRichContent questionOf(const QString& text) {
    return AgentRichContent::question(
        AgentQuestion::create(text, QStringList{QStringLiteral("Yes"), QStringLiteral("No")}, true));
}

AgentRichContent answerOf(const QString& text) {
    return AgentRichContent::question(
        AgentQuestion::create(QStringLiteral("Which one?"), QStringList{QStringLiteral("Neither"), text}, true));
}

AgentRichContent optionOf(const QString& text) {
    return AgentRichContent::optionCards({AgentOptionCard{{}, text, text, text, QStringLiteral("Pick")}});
}

AgentRichContent webOf(const QString& text) {
    return AgentRichContent::webResults({AgentWebResult{{}, text, QStringLiteral("https://example.org/?q=") + text, text}});
}

// The card of `content` as the chat shows it: built, laid out at 600 points and painted (expanded first, when
// `expand` is given); the main thread's milliseconds.
double buildCard(const AgentRichContent& content, QWidget& host, ui::AgentRichContentView** built = nullptr,
                 void (*expand)(ui::AgentRichContentView*) = nullptr) {
    const double t = threadSeconds();
    auto* view = new ui::AgentRichContentView(content, QUuid::createUuid(), ui::AgentViewContext(), &host);
    if (expand)
        expand(view);
    view->setGeometry(0, 0, 600, view->heightForWidth(600));
    view->show();
    QImage target(QSize(700, 800), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&target);
        view->render(&painter);
    }
    const double ms = (threadSeconds() - t) * 1000;
    if (built)
        *built = view;
    else
        delete view;
    return ms;
}

BlockFigures commandBlock(bool broken) {
    QString command = QStringLiteral("printf '%s' ");
    while (command.size() < 60000)
        command += QStringLiteral("0123456789abcdef");
    if (broken)
        for (qsizetype at = 100; at < command.size(); at += 101)
            command.insert(at, u'\n');
    QWidget host;
    host.resize(700, 800);
    host.show();
    settle();
    BlockFigures f;
    ui::AgentRichContentView* view = nullptr;
    f.build = buildCard(confirmationOf(command), host, &view);
    QImage target(QSize(700, 800), QImage::Format_ARGB32_Premultiplied);
    const double t = threadSeconds();
    for (int i = 1; i <= 10; ++i) {
        const int width = 600 - 17 * i;
        view->setGeometry(0, 0, width, view->heightForWidth(width));
        QCoreApplication::processEvents();
        QPainter painter(&target);
        view->render(&painter);
    }
    f.resize = (threadSeconds() - t) * 1000 / 10;
    return f;
}

struct NamedText {
    const char* name;
    QString text;
};

// Letters that change script at every character: Latin "a" and another script's letter or digit in turn, 8,000
// times; first the control, two Latin letters of the same length.
std::vector<NamedText> scriptChanges() {
    const auto pairs = [](char16_t other) { return QString(QStringLiteral("a") + QChar(other)).repeated(8000); };
    return {{"ab_8k", QStringLiteral("ab").repeated(8000)},     {"latin_cyrillic_8k", pairs(0x0430)},
            {"latin_greek_8k", pairs(0x03B1)},                  {"latin_hebrew_8k", pairs(0x05D0)},
            {"latin_arabic_8k", pairs(0x0628)},                 {"latin_arabic_digits_8k", pairs(0x0663)}};
}

// The best of three cards (confirmations, then shell output) for each command the model might send, the first a
// short one to compare with.
void commandCards(bool onlyScripts) {
    QString line;
    while (line.size() < 1000000)
        line += QStringLiteral("0123456789abcdef");
    line.truncate(1000000);
    // Different colour emoji, a blank after each.
    const auto emoji = [](int count) {
        QString text;
        const char32_t ranges[][2] = {{0x1F600, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F910, 0x1F9FF}};
        for (const auto& range : ranges)
            for (char32_t c = range[0]; c <= range[1] && text.size() < 3 * count; ++c)
                text += QString::fromUcs4(&c, 1) + u' ';
        return text;
    };
    // Emoji of two ranges in turn, each other than its neighbours.
    QString mixed;
    for (int i = 0; i < 6000; ++i) {
        const char32_t pair[] = {char32_t(0x1F600 + (i * 7) % 0x50), char32_t(0x1F910 + (i * 11) % 0xE0)};
        mixed += QString::fromUcs4(pair, 2);
    }
    QString skinTones = QStringLiteral("a");
    for (int i = 0; i < 1000; ++i)
        skinTones += QString::fromUcs4(i % 2 ? U"\U0001F3FC" : U"\U0001F3FB");
    std::vector<NamedText> commands = {
        {"short", QStringLiteral("find ~ -name '*.md' -mtime -7 | xargs grep -l TODO")},
        {"marks_5k", QStringLiteral("a") + QString(5000, QChar(0x0301))},
        {"marks_20k", QStringLiteral("a") + QString(20000, QChar(0x0301))},
        {"lines_20k", QStringLiteral("ls\n").repeated(20000)},
        {"line_1m", line},
        {"tabs_1m", QString(1000000, u'\t')},
        {"emoji_200", emoji(200)},
        {"emoji_300", emoji(300)},
        {"skin_1k", skinTones},
        {"thumbs_20k", QString::fromUcs4(U"\U0001F44D").repeated(20000)},
        {"mixed_12k", mixed},
        // Marks between letters, one place after another where a mark meets text: a carriage return (drawn as
        // "^M") after each letter, a zero-width space after a letter, and a zero-width space with a combining mark on
        // it after a letter; then the same marks on their own and a line with a carriage return at its end.
        {"cr_after_letters_20k", QStringLiteral("a\r").repeated(20000)},
        {"zwsp_60k", QStringLiteral("a") + QString(60000, QChar(0x200B))},
        {"zwsp_after_letters_30k", QStringLiteral("a\u200B").repeated(30000)},
        {"zwsp_acute_40k", QStringLiteral("x") + QStringLiteral("\u200B\u0301").repeated(40000)},
        {"cr_60k", QString(60000, u'\r')},
        {"cr_line_ends_10k", QStringLiteral("echo hello world\r").repeated(10000)},
    };
    for (NamedText& changes : scriptChanges())
        commands.push_back(std::move(changes));
    QWidget host;
    host.resize(700, 800);
    host.show();
    settle();
    const auto expandWeb = [](ui::AgentRichContentView* view) {
        for (ui::WebResultCardView* card : view->findChildren<ui::WebResultCardView*>())
            card->setExpanded(true);
    };
    const struct {
        const char* prefix;
        AgentRichContent (*content)(const QString&);
        void (*expand)(ui::AgentRichContentView*) = nullptr;
    } kinds[] = {{"confirm", confirmationOf}, {"output", outputOf},   {"request", requestOf},
                 {"preview", previewOf},      {"question", questionOf}, {"answer", answerOf},
                 {"option", optionOf},        {"web", webOf},           {"webopen", webOf, expandWeb}};
    for (const auto& kind : kinds) {
        double shortMs = 0;
        for (const auto& c : commands) {
            if (onlyScripts && &c != &commands[0] && !QByteArray(c.name).endsWith("_8k"))
                continue;
            double best = 1e300;
            for (int run = 0; run < 3; ++run)
                best = std::min(best, buildCard(kind.content(c.text), host, nullptr, kind.expand));
            if (shortMs == 0)
                shortMs = best;
            std::printf("%s_%s_ms %.3f ms\n", kind.prefix, c.name, best);
            if (&c != &commands[0])
                std::printf("%s_%s_ratio %.2f ratio\n", kind.prefix, c.name, best / shortMs);
            std::fflush(stdout);
        }
    }
}

// The texts of letters that change script at every character (and the control of two Latin letters): as a
// running command's output arriving 4 KB at a time in its open card (the slowest frame: appended, shown and
// painted), and as a chat answer, built, laid out at 600 points and painted whole, then streamed in updates of
// 1,000 characters (the slowest update, laid out and painted); the best of 3 runs of each.
void scriptChangeFrames() {
    const std::vector<NamedText> texts = scriptChanges();
    const auto outputFrame = [](const QString& text) {
        const auto data = ShellOutputData::create(QStringLiteral("cat words.txt"));
        OpenCard open(data);
        double worst = 0;
        for (qsizetype at = 0; at < text.size(); at += 4096) {
            const double t = threadSeconds();
            data->appendStdout(text.mid(at, 4096));
            open.card.flush(); // the frame's update
            open.paint();
            worst = std::max(worst, (threadSeconds() - t) * 1000);
        }
        return worst;
    };
    const auto style = [] {
        return platform::markdown::highlightedMarkdownStyle(12.5, 4, QColor::fromRgbF(1, 1, 1, 0.9f));
    };
    QImage target(QSize(620, 800), QImage::Format_ARGB32_Premultiplied);
    const auto showAt600 = [&](platform::markdown::MarkdownView& view) {
        view.resize(600, std::min(800, view.heightForWidth(600)));
        QPainter painter(&target);
        view.render(&painter);
    };
    const auto message = [&](const QString& text) {
        const double t = threadSeconds();
        platform::markdown::MarkdownView view(style());
        view.setMarkdown(text);
        showAt600(view);
        return (threadSeconds() - t) * 1000;
    };
    const auto messageUpdate = [&](const QString& text) {
        platform::markdown::MarkdownView view(style());
        double worst = 0;
        for (qsizetype end = 1000; end < text.size() + 1000; end += 1000) {
            const double t = threadSeconds();
            view.setMarkdown(text.left(end));
            showAt600(view);
            worst = std::max(worst, (threadSeconds() - t) * 1000);
        }
        return worst;
    };
    const auto best = [](const auto& measure, const QString& text) {
        double ms = 1e300;
        for (int run = 0; run < 3; ++run)
            ms = std::min(ms, measure(text));
        return ms;
    };
    double control[3] = {};
    for (const auto& t : texts) {
        const double figures[3] = {best(outputFrame, t.text), best(message, t.text), best(messageUpdate, t.text)};
        const char* names[3] = {"output_stream_%s_frame_max_ms", "message_%s_ms", "message_%s_update_max_ms"};
        for (int k = 0; k < 3; ++k) {
            std::printf(names[k], t.name);
            std::printf(" %.3f ms\n", figures[k]);
            if (&t == &texts.front()) {
                control[k] = figures[k];
            } else {
                const QByteArray ratio = QByteArray(names[k]).replace("_ms", "_ratio");
                std::printf(ratio.constData(), t.name);
                std::printf(" %.2f ratio\n", control[k] > 0 ? figures[k] / control[k] : 0);
            }
        }
        std::fflush(stdout);
    }
}

double tickMicroseconds() {
    std::unique_ptr<ui::ThinkingAnimationView> icon(ui::ThinkingAnimationView::create(ui::ThinkingAnimationType::bear));
    icon->resize(18, 18);
    icon->setTint(Qt::magenta);
    QImage target(icon->size() * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    const int rounds = 2000;
    const double start = threadSeconds();
    for (int i = 0; i < rounds; ++i) {
        QPainter painter(&target);
        icon->render(&painter);
    }
    return (threadSeconds() - start) / rounds * 1e6;
}

// Percent of one core the process spends while thirteen icons are on screen (or hidden) for `seconds`.
double iconsCpu(bool visible, int seconds) {
    QWidget window;
    window.resize(400, 60);
    for (int i = 0; i < ui::thinkingAnimationTypeCount; ++i) {
        auto* icon = ui::ThinkingAnimationView::create(ui::ThinkingAnimationType(i), &window);
        icon->setGeometry(4 + 26 * i, 20, 18, 18);
        icon->setTint(Qt::cyan);
        icon->startAnimation();
    }
    window.show();
    settle();
    if (!visible)
        window.hide();
    settle();
    // The event loop waits for the icons' timers, as the application's does.
    return test::idleCpuPercent(0.2, seconds);
}

AgentMessagePtr cardMessage(int i) {
    const auto tool = [](const char* name) { return AgentMessageRole::toolResult(QString::fromLatin1(name)); };
    switch (i % 8) {
    case 0:
        return AgentMessage::create(AgentMessageRole::user(), QStringLiteral("Find my notes and build the project"));
    case 1:
        return AgentMessage::create(
            tool("shell_command"), QStringLiteral("Output"),
            AgentRichContent::shellOutput(ShellOutputData::create(QStringLiteral("make -j8"),
                                                                  QStringLiteral("ok\n").repeated(40), {}, 0, false)));
    case 2: {
        auto c = AgentConfirmation::create(QStringLiteral("Run this command?"),
                                           QStringLiteral("find ~ -name '*.md' -mtime -7 | xargs grep -l TODO"));
        c->setIsResponded(true);
        c->setWasAccepted(true);
        return AgentMessage::create(tool("shell_command"), QStringLiteral("Awaiting"), AgentRichContent::confirmation(c));
    }
    case 3: {
        QList<AgentFileItem> files;
        for (int k = 0; k < 4; ++k)
            files << AgentFileItem{{}, QStringLiteral("notes-%1.md").arg(k), QStringLiteral("/home/ann/notes-%1.md").arg(k),
                                   QStringLiteral("2.0 kB"), {}, QStringLiteral("MD")};
        return AgentMessage::create(tool("file_search"), QStringLiteral("Found"), AgentRichContent::fileList(files));
    }
    case 4: {
        QList<AgentWebResult> results;
        for (int k = 0; k < 3; ++k)
            results << AgentWebResult{{}, QStringLiteral("Result %1 about building").arg(k),
                                      QStringLiteral("https://example.org/%1").arg(k),
                                      QStringLiteral("A snippet that runs over two lines of the card. ").repeated(3)};
        return AgentMessage::create(tool("web_search"), QStringLiteral("Results"), AgentRichContent::webResults(results));
    }
    case 5:
        return AgentMessage::create(tool("web_search"), QString(), AgentRichContent::toolStatus("web_search", "Done"));
    case 6: {
        auto q = AgentQuestion::create(QStringLiteral("Which build type?"),
                                       QStringList{QStringLiteral("Debug"), QStringLiteral("Release")}, false);
        return AgentMessage::create(tool("ask_user"), QStringLiteral("Which?"), AgentRichContent::question(q));
    }
    default:
        return AgentMessage::create(AgentMessageRole::assistant(), QStringLiteral("Done. The build passed."));
    }
}

std::pair<double, double> cardsScroll(int messages) {
    notch::NotchModel notchModel;
    model::LLMService llm(notchModel.appSettings());
    AgentService::Dependencies deps;
    deps.toolFactory = [](AgentService&) { return std::vector<std::shared_ptr<AgentTool>>{}; };
    AgentService service(std::move(deps));
    for (int i = 0; i < messages; ++i)
        AgentServiceProbe::append(service, cardMessage(i));
    ui::AgentViewContext context;
    context.service = &service;
    context.llm = &llm;
    context.notchModel = &notchModel;
    ui::NotchAgentView page(context);
    page.show();
    settle();
    ui::AgentView* view = page.agentView();
    QElapsedTimer waited;
    waited.start();
    while (!view->list()->isFullyLaidOut() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    QWidget* viewport = view->scrollArea()->viewport();
    QWidget* area = view->scrollArea();
    bar->setValue(bar->maximum());
    settle();
    QImage target(area->size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&target);
        area->render(&painter);
    }
    double total = 0, worst = 0;
    int steps = 0;
    const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
    while (bar->value() > 0 && steps < 4000) {
        const double start = threadSeconds();
        QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QPainter painter(&target);
        area->render(&painter);
        painter.end();
        const double ms = (threadSeconds() - start) * 1000;
        total += ms;
        worst = std::max(worst, ms);
        ++steps;
    }
    return {steps ? total / steps : 0, worst};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "Pellwick.Orvanta.*=false");
    std::optional<QTemporaryDir> home;
    test::isolateHome(home);
    QApplication app(argc, argv);
    platform::setMemoryProvider([] { return std::uint64_t(16) << 30; });

    if (qEnvironmentVariableIsSet("CHAT_CARDS_ONLY_SCRIPTS")) {
        commandCards(true);
        scriptChangeFrames();
        return 0;
    }
    const ShellFigures shell = shellStream(test::benchSize("CHAT_CARDS_SHELL_BYTES", 512000));
    std::printf("shell_chunk_ms_first %.3f ms\nshell_chunk_ms_last %.3f ms\n", shell.first, shell.last);
    std::printf("shell_growth_ratio %.2f ratio\n", shell.first > 0 ? shell.last / shell.first : 0);
    std::printf("shell_vs_plaintext_ratio %.2f ratio\n", shell.peer > 0 ? shell.total / shell.peer : 0);
    std::fflush(stdout);

    // The best of three runs of each: the slowest frame of one run also catches what else the machine did.
    const auto bestOf = [](bool broken) {
        FrameFigures best{1e300, 1e300};
        for (int run = 0; run < 3; ++run) {
            const FrameFigures f = hexStream(broken);
            best.worst = std::min(best.worst, f.worst);
            best.reopen = std::min(best.reopen, f.reopen);
        }
        return best;
    };
    const FrameFigures unbreakable = bestOf(false);
    const FrameFigures broken = bestOf(true);
    std::printf("shell_unbreakable_frame_max_ms %.3f ms\nshell_broken_frame_max_ms %.3f ms\n", unbreakable.worst,
                broken.worst);
    std::printf("shell_unbreakable_ratio %.2f ratio\n", broken.worst > 0 ? unbreakable.worst / broken.worst : 0);
    std::printf("shell_unbreakable_reopen_ms %.3f ms\nshell_broken_reopen_ms %.3f ms\n", unbreakable.reopen,
                broken.reopen);
    const BlockFigures oneLine = commandBlock(false);
    const BlockFigures lines = commandBlock(true);
    std::printf("command_block_build_ms %.3f ms\ncommand_block_resize_ms %.3f ms\n", oneLine.build, oneLine.resize);
    std::printf("command_block_broken_build_ms %.3f ms\ncommand_block_broken_resize_ms %.3f ms\n", lines.build,
                lines.resize);
    std::printf("command_block_build_ratio %.2f ratio\ncommand_block_resize_ratio %.2f ratio\n",
                lines.build > 0 ? oneLine.build / lines.build : 0, lines.resize > 0 ? oneLine.resize / lines.resize : 0);
    std::fflush(stdout);
    commandCards(false);
    scriptChangeFrames();

    std::printf("thinking_tick_us %.1f us\n", tickMicroseconds());
    const int seconds = test::benchSize("CHAT_CARDS_ICON_SECONDS", 5);
    std::printf("thinking_icons_cpu_pct %.2f %%\n", iconsCpu(true, seconds));
    std::printf("thinking_hidden_cpu_pct %.2f %%\n", iconsCpu(false, seconds));
    std::fflush(stdout);

    const auto [avg, worst] = cardsScroll(test::benchSize("CHAT_CARDS_MESSAGES", 200));
    std::printf("cards_scroll_frame_avg_ms %.3f ms\ncards_scroll_frame_max_ms %.3f ms\n", avg, worst);
    return 0;
}
