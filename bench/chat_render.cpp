// What the chat panel costs the main thread (its CPU time, so that other load on the machine counts little), with
// a real assistant on scripted model sessions and the real notch agent panel at 970 × 728:
//   open_chat_ms              the page built anew and painted, over CHAT_RENDER_MESSAGES messages (default 200)
//   stream_piece_main_us      main-thread time per streamed piece of a 2,000-piece answer, its share of the
//                             coalesced rendering and painting included
//   stream_frame_max_ms       the longest single main-thread step while it streams
//   stream_growth_ratio       time per piece over the last 10 % of the pieces against the first 10 %
//   stream_history_ratio      time per piece with the earlier messages above against an empty conversation
//   scroll_frame_avg_ms_dprN  one wheel step through the list with its repaint, at device pixel ratio N
//   scroll_frame_max_ms_dprN
//   peer_open_ms, peer_scroll_frame_avg_ms_dprN, open_chat_ratio, scroll_ratio_dprN
//                             the same conversation as one Markdown document in Qt's QTextBrowser, and ours
//                             against it
//   resize_step_ms            one 10-point step of a corner drag with its repaint
//   code_block_frame_ms_100, code_block_frame_ms_1000
//                             main-thread time per frame while one long code block streams, over its lines 100 to
//                             200 and 1,000 to 1,100 (of 1,200)
//   code_block_growth_ratio   the second against the first: a growing block should cost the same every frame
//   shape_plain_lines_ms      the Markdown view of the chat, laid out at 600 points after each update, over a plain
//                             answer of CHAT_RENDER_SHAPE_LINES lines (default 600) streamed one line per update
//   shape_<shape>_lines_ratio the same for each shape (list, nested_list, table, quote, quote_list, quote_numbered,
//                             open_comment, code) of as many lines, one line per update, against the plain answer
//                             of the same size streamed in as many updates
//   shape_<shape>_tokens_ratio
//                             the same in updates of 4 characters
//   shape_<shape>_doubling    the shape of twice the lines against itself, one line per update (linear: 2)
//   long_<kind>_update_max_ms, long_<kind>_update_avg_ms
//                             the longest and the mean update of an answer of CHAT_RENDER_LONG_KB kilobytes (default
//                             50) streamed 4 characters at a time, laid out at 600 points after each: a plain answer,
//                             and one of headings, paragraphs, lists, tables, quotes and code blocks in turn
//   long_mixed_ratio          the mixed answer's whole streaming time against the plain one's
// CHAT_RENDER_SHAPES names the shapes to measure (all by default), blank-separated.
// CHAT_RENDER_ONLY_CODE runs the code-block figures alone, CHAT_RENDER_ONLY_SHAPES the shape figures, CHAT_RENDER_ONLY_LONG the long answers.
#include "agent/AgentService.h"
#include "agent/ScriptedSession.h"
#include "agent/ui/AgentMessageView.h"
#include "agent/ui/AgentView.h"
#include "agent/ui/MessageListView.h"
#include "agent/ui/NotchAgentView.h"
#include "model/LLMService.h"
#include "notch/NotchModel.h"
#include "platform/PhysicalMemory.h"
#include "platform/markdown/MarkdownCodeHighlighter.h"
#include "platform/markdown/MarkdownView.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <time.h>

namespace orvanta::agent {
struct AgentServiceProbe {
    static void append(AgentService& s, AgentMessagePtr m) { s.appendMessage(std::move(m)); }
};
} // namespace orvanta::agent

using namespace orvanta;
using namespace orvanta::agent;
using Clock = std::chrono::steady_clock;

namespace {

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The calling thread's CPU time: what the main thread spends, whatever else the machine runs.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Times every event the main thread handles at the outermost level, in main-thread CPU time.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    struct Span {
        Clock::time_point start;
        double seconds;
    };
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth++ > 0) {
            const bool paint = m_recording && event->type() == QEvent::Paint &&
                               qEnvironmentVariableIsSet("CHAT_RENDER_PROFILE");
            const QString key = paint ? QStringLiteral("  paint ") +
                                            QString::fromLatin1(receiver->metaObject()->className())
                                      : QString();
            const QRect area = paint ? static_cast<QPaintEvent*>(event)->rect() : QRect();
            const double cpu = paint ? threadSeconds() : 0;
            const bool r = QApplication::notify(receiver, event);
            if (paint) {
                m_profile[key] += threadSeconds() - cpu;
                m_counts[key] += 1;
                m_areas[key] += double(area.width()) * area.height();
            }
            --m_depth;
            return r;
        }
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadSeconds();
        const bool profiling = m_recording && qEnvironmentVariableIsSet("CHAT_RENDER_PROFILE");
        const QString key = profiling ? QString::number(int(event->type())) + u' ' +
                                            QString::fromLatin1(receiver->metaObject()->className())
                                      : QString();
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        if (m_recording) {
            const double seconds = threadSeconds() - cpuStart;
            m_spans.push_back({start, seconds});
            if (profiling) {
                m_profile[key] += seconds;
                m_counts[key] += 1;
            }
        }
        return r;
    }
    void record(bool on) {
        m_recording = on;
        if (on)
            m_spans.clear();
    }
    const std::vector<Span>& spans() const { return m_spans; }
    void printProfile() {
        std::vector<std::pair<double, QString>> rows;
        for (auto it = m_profile.begin(); it != m_profile.end(); ++it)
            rows.push_back({it.value(), it.key()});
        std::sort(rows.rbegin(), rows.rend());
        for (size_t i = 0; i < std::min<size_t>(rows.size(), 30); ++i)
            std::fprintf(stderr, "  %8.1f ms %6d  %s  avg area %.0f\n", rows[i].first * 1000,
                         m_counts[rows[i].second], qPrintable(rows[i].second),
                         m_areas.value(rows[i].second) / std::max(1, m_counts[rows[i].second]));
        m_profile.clear();
        m_counts.clear();
        m_areas.clear();
    }

  private:
    int m_depth = 0;
    bool m_recording = false;
    std::vector<Span> m_spans;
    QHash<QString, double> m_profile;
    QHash<QString, int> m_counts;
    QHash<QString, double> m_areas;
};

class ReadyModel : public ModelFileSource {
  public:
    ModelFileState agentModelState() const override { return {ModelFileState::Kind::ready, std::nullopt, {}, {}}; }
    QString agentModelFilePath() const override { return QStringLiteral("/dev/null"); }
};

// A session that streams its pieces at a steady pace, as a model does.
class PacedSession : public model::ChatSession {
  public:
    PacedSession(std::vector<std::string> pieces, std::chrono::microseconds pace)
        : m_pieces(std::move(pieces)), m_pace(pace) {}
    bool respond(const std::string&, model::ThinkingMode, const Consumer& consumer) override {
        Stream stream(*this);
        consumer(stream);
        return true;
    }
    std::string complete(const std::vector<model::PromptSegment>&) override { return {}; }
    void reset() override {}
    void replaceHistory(std::vector<model::ChatTurn>) override {}
    std::vector<model::ChatTurn> history() const override { return {}; }
    void stop() override { m_stopped = true; }
    // A token is four bytes here: the figures are the chat's, not the budget's.
    int countTokens(const std::string& text) const override { return int(text.size() / 4); }
    model::TemplateTokens templateTokens(model::ThinkingMode) const override { return {1000, 5, 5}; }
    int contextSize() const override { return 8192; }

  private:
    class Stream : public model::TextStream {
      public:
        explicit Stream(PacedSession& s) : m_s(s) {}
        std::optional<std::string> next() override {
            if (m_s.m_stopped || m_index >= m_s.m_pieces.size())
                return std::nullopt;
            std::this_thread::sleep_for(m_s.m_pace);
            return m_s.m_pieces[m_index++];
        }

      private:
        PacedSession& m_s;
        size_t m_index = 0;
    };
    std::vector<std::string> m_pieces;
    std::chrono::microseconds m_pace;
    std::atomic<bool> m_stopped{false};
};

QString sampleAnswer() {
    QString text;
    for (int section = 1; text.size() < 8000; ++section) {
        text += QStringLiteral("## Step %1\n\nFirst, make sure the **package index** is current and that you have "
                               "enough free space; the download is about *200 MB*. Then run the command below "
                               "in a terminal and wait for it to finish.\n\n")
                    .arg(section);
        text += QStringLiteral("```bash\nsudo apt-get update\nsudo apt-get install -y ffmpeg  # codecs\nffmpeg "
                               "-version | head -n 1\n```\n\n");
        text += QStringLiteral("- Check the output for errors\n- Restart the shell if `ffmpeg` is not found\n  - "
                               "or run `hash -r`\n- See https://ffmpeg.org for more\n\n");
        if (section % 3 == 0)
            text += QStringLiteral("| Option | Meaning |\n|---|---|\n| `-i` | input file |\n| `-y` | overwrite |\n\n");
    }
    return text;
}

std::vector<std::string> piecesOf(const QString& text, int count) {
    const QByteArray utf8 = text.toUtf8();
    std::vector<std::string> pieces;
    const qsizetype size = (utf8.size() + count - 1) / count;
    for (qsizetype i = 0; i < utf8.size(); i += size)
        pieces.push_back(utf8.mid(i, size).toStdString());
    return pieces;
}

AgentMessagePtr conversationMessage(int i) {
    switch (i % 5) {
    case 0:
        return AgentMessage::create(AgentMessageRole::user(),
                                    QStringLiteral("Question %1: how do I find the biggest files in my home folder?").arg(i));
    case 1:
    case 3: {
        auto m = AgentMessage::create(
            AgentMessageRole::assistant(),
            QStringLiteral("Here is one way to do it (%1):\n\n```bash\ndu -ah ~ | sort -rh | head -n 20\n```\n\n"
                           "- `du -ah` lists sizes\n- `sort -rh` puts the biggest first\n\nYou can also use "
                           "**ncdu** for an interactive view; it is in most distributions.")
                .arg(i));
        if (i % 10 == 1)
            m->setThinkingContent(QStringLiteral("The user wants the largest files. du and sort will do."));
        return m;
    }
    case 2:
        return AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("shell_command")),
                                    QStringLiteral("4.0G\t/home/ann/Videos\n1.2G\t/home/ann/Downloads\n"
                                                   "800M\t/home/ann/.cache\nExit code: 0"));
    default:
        return AgentMessage::create(AgentMessageRole::assistant(),
                                    QStringLiteral("Done. Anything else I can help with?"));
    }
}

struct Rig {
    QTemporaryDir home;
    std::unique_ptr<notch::NotchModel> notchModel;
    std::unique_ptr<model::LLMService> llm;
    std::unique_ptr<AgentService> service;
    std::shared_ptr<std::vector<std::string>> nextPieces = std::make_shared<std::vector<std::string>>();
    std::chrono::microseconds pace{1000};

    Rig() {
        notchModel = std::make_unique<notch::NotchModel>();
        llm = std::make_unique<model::LLMService>(notchModel->appSettings());
        AgentService::Dependencies deps;
        auto pieces = nextPieces;
        auto paceRef = &pace;
        deps.sessionFactory = [pieces, paceRef](const model::SessionParameters&) -> std::unique_ptr<model::ChatSession> {
            return std::make_unique<PacedSession>(*pieces, *paceRef);
        };
        deps.modelFiles = std::make_shared<ReadyModel>();
        deps.toolFactory = [](AgentService&) { return std::vector<std::shared_ptr<AgentTool>>{}; };
        deps.machineInfo = [] {
            MachineInfo m;
            m.userName = QStringLiteral("ann");
            return m;
        };
        service = std::make_unique<AgentService>(std::move(deps));
    }
    ui::AgentViewContext context() {
        ui::AgentViewContext c;
        c.service = service.get();
        c.llm = llm.get();
        c.notchModel = notchModel.get();
        return c;
    }
};

void settle(int rounds = 5) {
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// Builds the page and paints it; the milliseconds it took.
double openChat(Rig& rig, std::unique_ptr<ui::NotchAgentView>& page) {
    const double start = threadSeconds();
    page = std::make_unique<ui::NotchAgentView>(rig.context());
    page->show();
    settle();
    page->agentView()->list()->flushFrame();
    page->repaint();
    return (threadSeconds() - start) * 1000;
}

struct StreamFigures {
    double perPieceUs = 0;
    double frameMaxMs = 0;
    double growth = 0;
};

StreamFigures streamAnswer(TimedApplication& app, Rig& rig, ui::NotchAgentView& page, int pieceCount) {
    // The earlier messages are laid out by now (idle layout after opening takes a moment).
    QElapsedTimer waited;
    waited.start();
    while (!page.agentView()->list()->isFullyLaidOut() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    *rig.nextPieces = piecesOf(sampleAnswer(), pieceCount);
    const int pieces = int(rig.nextPieces->size());
    std::vector<Clock::time_point> arrivals;
    QMetaObject::Connection watch;
    const auto follow = [&] {
        const AgentMessagePtr last = rig.service->messages().isEmpty() ? nullptr : rig.service->messages().last();
        if (last && last->role().isAssistant() && last->isStreaming() && !watch)
            watch = QObject::connect(last.get(), &AgentMessage::contentChanged,
                                     [&arrivals] { arrivals.push_back(Clock::now()); });
    };
    const QMetaObject::Connection messages =
        QObject::connect(rig.service.get(), &AgentService::messagesChanged, follow);
    app.record(true);
    const Clock::time_point start = Clock::now();
    rig.service->sendMessage(QStringLiteral("How do I install ffmpeg?"));
    while (rig.service->isRequestRunning() || rig.service->isProcessing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    page.agentView()->list()->flushFrame();
    page.repaint();
    app.record(false);
    QObject::disconnect(messages);
    QObject::disconnect(watch);

    if (qEnvironmentVariableIsSet("CHAT_RENDER_PROFILE"))
        app.printProfile();
    StreamFigures figures;
    double busy = 0;
    for (const auto& span : app.spans()) {
        busy += span.seconds;
        figures.frameMaxMs = std::max(figures.frameMaxMs, span.seconds * 1000);
    }
    (void)start;
    figures.perPieceUs = busy / pieces * 1e6;
    if (int(arrivals.size()) >= pieces / 2) {
        const size_t n = arrivals.size();
        const size_t tenth = n / 10;
        const auto busyBetween = [&](Clock::time_point from, Clock::time_point to) {
            double sum = 0;
            for (const auto& span : app.spans())
                if (span.start >= from && span.start < to)
                    sum += span.seconds;
            return sum;
        };
        const double first = busyBetween(arrivals[0], arrivals[tenth]);
        const double last = busyBetween(arrivals[n - 1 - tenth], arrivals[n - 1]);
        figures.growth = first > 0 ? last / first : 0;
    }
    return figures;
}

// A script of `lines` lines of C-family code, fenced, after a sentence.
QString codeAnswer(int lines) {
    QString text = QStringLiteral("Here is the whole script:\n\n```python\n");
    for (int i = 0; i < lines; ++i) {
        switch (i % 4) {
        case 0:
            text += QStringLiteral("def step_%1(path, size=4096):  # read one chunk\n").arg(i);
            break;
        case 1:
            text += QStringLiteral("    data = open(path, \"rb\").read(size) + b\"%1\"\n").arg(i);
            break;
        case 2:
            text += QStringLiteral("    if len(data) > %1 and not data.startswith(b\"#!\"):\n").arg(i * 3);
            break;
        default:
            text += QStringLiteral("        return Result(path=path, count=len(data) / 2.5)\n");
        }
    }
    return text + QStringLiteral("```\n\nRun it with `python3 script.py`.");
}

struct CodeBlockFigures {
    double frameMs100 = 0;
    double frameMs1000 = 0;
};

// Streams one long code block in pieces of a few characters and measures the main thread's time per frame of the
// chat while lines [from, from + 100) of the block arrive, for from = 100 and 1,000.
CodeBlockFigures streamCodeBlock(TimedApplication& app, Rig& rig, ui::NotchAgentView& page, int lines) {
    const QString answer = codeAnswer(lines);
    const QByteArray utf8 = answer.toUtf8();
    std::vector<std::string> pieces;
    for (qsizetype i = 0; i < utf8.size(); i += 10)
        pieces.push_back(utf8.mid(i, 10).toStdString());
    *rig.nextPieces = pieces;
    // About three seconds of streaming: a handful of lines per frame.
    const std::chrono::microseconds previousPace = rig.pace;
    rig.pace = std::chrono::microseconds(3'000'000 / std::max<qsizetype>(1, qsizetype(pieces.size())));

    struct Arrival {
        Clock::time_point at;
        int lines;
        int frames;
    };
    std::vector<Arrival> arrivals;
    AgentMessagePtr reply;
    QMetaObject::Connection watch;
    const auto follow = [&] {
        const AgentMessagePtr last = rig.service->messages().isEmpty() ? nullptr : rig.service->messages().last();
        if (!last || !last->role().isAssistant() || !last->isStreaming() || watch)
            return;
        reply = last;
        watch = QObject::connect(last.get(), &AgentMessage::contentChanged, [&] {
            const ui::AgentMessageView* row = page.agentView()->list()->rowFor(reply->id());
            arrivals.push_back({Clock::now(), int(reply->content().count(u'\n')), row ? row->placement.layouts : 0});
        });
    };
    const QMetaObject::Connection messages =
        QObject::connect(rig.service.get(), &AgentService::messagesChanged, follow);
    app.record(true);
    rig.service->sendMessage(QStringLiteral("Write me the script."));
    while (rig.service->isRequestRunning() || rig.service->isProcessing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    app.record(false);
    QObject::disconnect(messages);
    QObject::disconnect(watch);
    rig.pace = previousPace;

    // Main-thread time per frame between the arrival that brought line `from` and the one that brought line
    // from + 100.
    const auto perFrame = [&](int from) {
        const auto first =
            std::find_if(arrivals.begin(), arrivals.end(), [&](const Arrival& a) { return a.lines >= from; });
        const auto last =
            std::find_if(arrivals.begin(), arrivals.end(), [&](const Arrival& a) { return a.lines >= from + 100; });
        if (first == arrivals.end() || last == arrivals.end() || last->frames <= first->frames)
            return 0.0;
        double busy = 0;
        for (const auto& span : app.spans())
            if (span.start >= first->at && span.start < last->at)
                busy += span.seconds;
        return busy * 1000 / (last->frames - first->frames);
    };
    return {perFrame(100), perFrame(1000)};
}

void printCodeBlockFigures(TimedApplication& app) {
    Rig rig;
    std::unique_ptr<ui::NotchAgentView> page;
    openChat(rig, page);
    const CodeBlockFigures figures = streamCodeBlock(app, rig, *page, 1200);
    std::printf("code_block_frame_ms_100 %.3f ms\ncode_block_frame_ms_1000 %.3f ms\n", figures.frameMs100,
                figures.frameMs1000);
    std::printf("code_block_growth_ratio %.2f x\n",
                figures.frameMs100 > 0 ? figures.frameMs1000 / figures.frameMs100 : 0.0);
    std::fflush(stdout);
}

// Wheels a scroll area from its end to its top, repainting it after each step; the average and worst step.
std::pair<double, double> scrollFrames(QAbstractScrollArea* area, double dpr) {
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* viewport = area->viewport();
    bar->setValue(bar->maximum());
    settle();
    QImage target((QSizeF(area->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    {
        // The first picture at a pixel ratio rasterises its glyphs: a cost of the first frame, not of scrolling.
        QPainter painter(&target);
        area->render(&painter);
    }
    double total = 0, worst = 0, wheelMs = 0, lastWheel = 0;
    int steps = 0;
    const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
    while (bar->value() > 0 && steps < 2000) {
        const double start = threadSeconds();
        QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        if (qEnvironmentVariableIsSet("CHAT_RENDER_PROFILE"))
            wheelMs += (threadSeconds() - start) * 1000;
        target.fill(Qt::black);
        QPainter painter(&target);
        area->render(&painter);
        painter.end();
        const double ms = (threadSeconds() - start) * 1000;
        total += ms;
        if (ms > worst && qEnvironmentVariableIsSet("CHAT_RENDER_PROFILE"))
            std::fprintf(stderr, "  worst so far: step %d, %.2f ms (wheel %.2f)\n", steps, ms, wheelMs - lastWheel);
        lastWheel = wheelMs;
        worst = std::max(worst, ms);
        ++steps;
    }
    if (qEnvironmentVariableIsSet("CHAT_RENDER_PROFILE"))
        std::fprintf(stderr, "  wheel part %.3f ms of %.3f\n", wheelMs / steps, total / steps);
    return {steps ? total / steps : 0, worst};
}

// The peer: Qt's own rich-text browser holding the same conversation as one Markdown document.
QString conversationMarkdown(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += conversationMessage(i)->content() + QStringLiteral("\n\n");
    return text;
}

std::unique_ptr<QTextBrowser> openPeer(int count, QSize size, double& ms) {
    const double start = threadSeconds();
    auto browser = std::make_unique<QTextBrowser>();
    browser->resize(size);
    browser->setMarkdown(conversationMarkdown(count));
    browser->show();
    settle();
    browser->repaint();
    ms = (threadSeconds() - start) * 1000;
    return browser;
}

double resizeSteps(ui::NotchAgentView& page) {
    QImage target(QSize(1600, 1000), QImage::Format_ARGB32_Premultiplied);
    page.handleResizeStart(ui::NotchAgentView::ResizeType::bottomRight);
    double total = 0;
    int steps = 0;
    for (int direction : {-1, 1})
        for (int i = 1; i <= 25; ++i) {
            const double start = threadSeconds();
            const double d = direction < 0 ? -10.0 * i : -250.0 + 10.0 * i;
            page.handleResize(QSizeF(d, d / 2));
            settle(1);
            target.fill(Qt::black);
            QPainter painter(&target);
            page.render(&painter);
            painter.end();
            total += (threadSeconds() - start) * 1000;
            ++steps;
        }
    page.handleResizeEnd();
    return total / steps;
}

// ---- Streamed shapes ----

// The answer shapes a model streams, `lines` lines each.
QString shapeText(const QString& shape, int lines) {
    QString text;
    const auto add = [&](const QString& line) { text += line + u'\n'; };
    if (shape == u"plain") {
        for (int i = 0; text.count(u'\n') < lines; ++i)
            add(i % 2 ? QString() : QStringLiteral("Line %1 of a *plain* answer.").arg(i));
    } else if (shape == u"list") {
        for (int i = 0; i < lines; ++i)
            add(QStringLiteral("- Item %1: check `opt` now").arg(i));
    } else if (shape == u"nested_list") {
        for (int i = 0; i < lines; ++i) {
            switch (i % 4) {
            case 0:
                add(QStringLiteral("- Step %1 of the plan").arg(i / 4 + 1));
                break;
            case 1:
            case 3:
                add(QStringLiteral("  - detail %1 with `code`").arg(i));
                break;
            default:
                add(QStringLiteral("    - deeper note %1").arg(i));
            }
        }
    } else if (shape == u"table") {
        add(QStringLiteral("| Key | Value |"));
        add(QStringLiteral("|---|---|"));
        for (int i = 2; i < lines; ++i)
            add(QStringLiteral("| key %1 | value **%1** |").arg(i));
    } else if (shape == u"quote") {
        for (int i = 0; i < lines; ++i)
            add(i % 4 == 3 ? QStringLiteral(">") : QStringLiteral("> Quoted line %1 of the text.").arg(i));
    } else if (shape == u"quote_list") {
        for (int i = 0; i < lines; ++i)
            add(i % 4 == 3 ? QStringLiteral(">   - sub %1").arg(i) : QStringLiteral("> - item %1").arg(i));
    } else if (shape == u"quote_numbered") {
        for (int i = 0; i < lines; ++i)
            add(QStringLiteral("> %1. item %1").arg(i + 1));
    } else if (shape == u"open_comment" || shape == u"code") {
        add(QStringLiteral("```cpp"));
        if (shape == u"open_comment")
            add(QStringLiteral("/* The whole file, explained:"));
        for (int i = text.count(u'\n'); i < lines; ++i)
            add(QStringLiteral("int v%1 = run(%1); // step").arg(i));
    }
    return text;
}

// The ends of the updates that stream `text`: after each line, or every `tokenSize` characters.
std::vector<qsizetype> updateEnds(const QString& text, int tokenSize) {
    std::vector<qsizetype> ends;
    if (tokenSize > 0) {
        for (qsizetype end = tokenSize; end < text.size(); end += tokenSize)
            ends.push_back(end);
    } else {
        for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', end + 1))
            ends.push_back(end + 1);
    }
    if (ends.empty() || ends.back() != text.size())
        ends.push_back(text.size());
    return ends;
}

// Main-thread seconds to stream `text` into the chat's Markdown view, laid out at 600 points after each update;
// the best of CHAT_RENDER_SHAPE_ROUNDS runs (default 3), as other load on the machine only adds.
double streamShape(const QString& text, const std::vector<qsizetype>& ends) {
    double best = 1e300;
    for (int round = envInt("CHAT_RENDER_SHAPE_ROUNDS", 3); round > 0; --round) {
        platform::markdown::MarkdownView view(
            platform::markdown::highlightedMarkdownStyle(12.5, 4, QColor::fromRgbF(1, 1, 1, 0.9f)));
        view.heightForWidth(600);
        const double start = threadSeconds();
        for (const qsizetype end : ends) {
            view.setMarkdown(text.left(end));
            view.heightForWidth(600);
        }
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

// The plain answer of `text`'s size, cut where `ends` cut `text`.
double streamPlainLike(const QString& text, const std::vector<qsizetype>& ends) {
    QString plain = shapeText(QStringLiteral("plain"), int(text.count(u'\n')) * 2);
    while (plain.size() < text.size())
        plain += plain;
    plain.truncate(text.size());
    return streamShape(plain, ends);
}

void printStreamedShapes() {
    const int lines = envInt("CHAT_RENDER_SHAPE_LINES", 600);
    const auto print = [](const QString& name, double value, const char* unit) {
        std::printf("%s %.2f %s\n", qPrintable(name), value, unit);
        std::fflush(stdout);
    };
    // Fonts and glyph caches first.
    streamShape(shapeText(QStringLiteral("list"), 50), updateEnds(shapeText(QStringLiteral("list"), 50), 0));
    const QString plain = shapeText(QStringLiteral("plain"), lines);
    const double plainLines = streamShape(plain, updateEnds(plain, 0));
    print(QStringLiteral("shape_plain_lines_ms"), plainLines * 1000, "ms");
    const QString plainTwice = shapeText(QStringLiteral("plain"), 2 * lines);
    print(QStringLiteral("shape_plain_doubling"), streamShape(plainTwice, updateEnds(plainTwice, 0)) / plainLines, "x");
    const QStringList chosen = qEnvironmentVariable("CHAT_RENDER_SHAPES").split(u' ', Qt::SkipEmptyParts);
    for (const char* name :
         {"list", "nested_list", "table", "quote", "quote_list", "quote_numbered", "open_comment", "code"}) {
        const QString shape = QString::fromLatin1(name);
        if (!chosen.isEmpty() && !chosen.contains(shape))
            continue;
        const QString text = shapeText(shape, lines);
        const QString twice = shapeText(shape, 2 * lines);
        const std::vector<qsizetype> byLine = updateEnds(text, 0), byToken = updateEnds(text, 4);
        const double once = streamShape(text, byLine);
        std::fprintf(stderr, "  %s: %lld bytes, %.1f ms by line\n", name, (long long)text.toUtf8().size(), once * 1000);
        print(QStringLiteral("shape_%1_lines_ratio").arg(shape), once / streamPlainLike(text, byLine), "x");
        print(QStringLiteral("shape_%1_tokens_ratio").arg(shape),
              streamShape(text, byToken) / streamPlainLike(text, byToken), "x");
        print(QStringLiteral("shape_%1_doubling").arg(shape), streamShape(twice, updateEnds(twice, 0)) / once, "x");
    }
}

// An answer of about `bytes` bytes: plain paragraphs, or headings, paragraphs, lists, tables, quotes and code blocks
// in turn.
QString longAnswer(bool mixed, int bytes) {
    QString text;
    for (int section = 0; text.size() < bytes; ++section) {
        if (!mixed) {
            text += QStringLiteral("Paragraph %1 of a *plain* answer, with a few more words to make a line of it.\n\n")
                        .arg(section);
            continue;
        }
        text += QStringLiteral("## Part %1\n\nWhat this part does, in a sentence or two with `code`.\n\n").arg(section);
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("- Item %1: check `opt` **now**\n").arg(i);
        text += QStringLiteral("\n| Key | Value |\n|---|---|\n");
        for (int i = 0; i < 10; ++i)
            text += QStringLiteral("| key %1 | value **%1** |\n").arg(i);
        text += u'\n';
        for (int i = 0; i < 6; ++i)
            text += QStringLiteral("> Quoted line %1 of the text.\n").arg(i);
        text += QStringLiteral("\n```cpp\n");
        for (int i = 0; i < 15; ++i)
            text += QStringLiteral("int v%1 = run(%1); // step\n").arg(i);
        text += QStringLiteral("```\n\n");
    }
    return text;
}

struct UpdateFigures {
    double totalSeconds = 0;
    double maxMs = 0;
    double avgMs = 0;
};

// Streams `text` 4 characters at a time into the chat's Markdown view laid out at 600 points; the best of
// CHAT_RENDER_SHAPE_ROUNDS runs.
UpdateFigures streamUpdates(const QString& text) {
    UpdateFigures best{1e300, 0, 0};
    for (int round = envInt("CHAT_RENDER_SHAPE_ROUNDS", 3); round > 0; --round) {
        platform::markdown::MarkdownView view(
            platform::markdown::highlightedMarkdownStyle(12.5, 4, QColor::fromRgbF(1, 1, 1, 0.9f)));
        view.heightForWidth(600);
        double longest = 0, total = 0;
        int updates = 0;
        for (const qsizetype end : updateEnds(text, 4)) {
            const double start = threadSeconds();
            view.setMarkdown(text.left(end));
            view.heightForWidth(600);
            const double took = threadSeconds() - start;
            longest = std::max(longest, took);
            total += took;
            ++updates;
        }
        if (total < best.totalSeconds)
            best = {total, longest * 1000, total * 1000 / std::max(1, updates)};
    }
    return best;
}

void printLongAnswers() {
    const int bytes = envInt("CHAT_RENDER_LONG_KB", 50) * 1000;
    // Fonts and glyph caches first: the longest update is the answer's own.
    streamUpdates(longAnswer(true, 2000));
    double plainTotal = 0;
    for (const bool mixed : {false, true}) {
        const QString text = longAnswer(mixed, bytes);
        const UpdateFigures figures = streamUpdates(text);
        const char* kind = mixed ? "mixed" : "plain";
        std::fprintf(stderr, "  long %s: %lld bytes, %.1f ms in all\n", kind, (long long)text.toUtf8().size(),
                     figures.totalSeconds * 1000);
        std::printf("long_%s_update_max_ms %.2f ms\nlong_%s_update_avg_ms %.3f ms\n", kind, figures.maxMs, kind,
                    figures.avgMs);
        if (mixed)
            std::printf("long_mixed_ratio %.2f x\n", figures.totalSeconds / plainTotal);
        else
            plainTotal = figures.totalSeconds;
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "Pellwick.Orvanta.*=false");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("SHELL", "/bin/sh");
    TimedApplication app(argc, argv);
    platform::setMemoryProvider([] { return std::uint64_t(16) << 30; });
    const int messageCount = envInt("CHAT_RENDER_MESSAGES", 200);
    const int pieceCount = envInt("CHAT_RENDER_PIECES", 2000);

    if (qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_CODE")) {
        printCodeBlockFigures(app);
        return 0;
    }
    if (qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_LONG")) {
        printLongAnswers();
        return 0;
    }
    if (!qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_SCROLL") && !qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_STREAM"))
        printStreamedShapes();
    if (qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_SHAPES"))
        return 0;
    if (!qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_SCROLL") && !qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_STREAM"))
        printLongAnswers();

    double streamWithout = 0;
    if (!qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_SCROLL")) {
        Rig empty;
        std::unique_ptr<ui::NotchAgentView> page;
        openChat(empty, page);
        streamWithout = streamAnswer(app, empty, *page, pieceCount).perPieceUs;
    }

    Rig rig;
    for (int i = 0; i < messageCount; ++i)
        AgentServiceProbe::append(*rig.service, conversationMessage(i));
    std::unique_ptr<ui::NotchAgentView> page;
    const double openMs = openChat(rig, page);
    std::printf("open_chat_ms %.2f ms\n", openMs);
    std::fflush(stdout);

    const bool onlyStream = qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_STREAM");
    QAbstractScrollArea* area = page->agentView()->scrollArea();
    if (!onlyStream) {
        double peerOpenMs = 0;
        const std::unique_ptr<QTextBrowser> peer = openPeer(messageCount, area->size(), peerOpenMs);
        std::printf("peer_open_ms %.2f ms\nopen_chat_ratio %.2f x\n", peerOpenMs, openMs / peerOpenMs);
        for (double dpr : {1.0, 2.0}) {
            const auto [avg, worst] = scrollFrames(area, dpr);
            const auto [peerAvg, peerWorst] = scrollFrames(peer.get(), dpr);
            const int n = int(dpr);
            std::printf("scroll_frame_avg_ms_dpr%d %.3f ms\nscroll_frame_max_ms_dpr%d %.3f ms\n", n, avg, n, worst);
            std::printf("peer_scroll_frame_avg_ms_dpr%d %.3f ms\nscroll_ratio_dpr%d %.2f x\n", n, peerAvg, n,
                        avg / peerAvg);
        }
        std::fflush(stdout);
    }

    if (qEnvironmentVariableIsSet("CHAT_RENDER_ONLY_SCROLL"))
        return 0;
    page->agentView()->scrollArea()->verticalScrollBar()->setValue(
        page->agentView()->scrollArea()->verticalScrollBar()->maximum());
    settle();
    const StreamFigures stream = streamAnswer(app, rig, *page, pieceCount);
    std::printf("stream_piece_main_us %.1f us\n", stream.perPieceUs);
    std::printf("stream_frame_max_ms %.2f ms\n", stream.frameMaxMs);
    std::printf("stream_growth_ratio %.2f x\n", stream.growth);
    std::printf("stream_history_ratio %.2f x\n", streamWithout > 0 ? stream.perPieceUs / streamWithout : 0.0);
    std::fflush(stdout);

    std::printf("resize_step_ms %.2f ms\n", resizeSteps(*page));
    std::fflush(stdout);

    page.reset();
    printCodeBlockFigures(app);
    return 0;
}
