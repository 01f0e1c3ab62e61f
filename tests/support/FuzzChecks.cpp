/*
 * Turns arbitrary bytes into input for the terminal, the command tracker, the reply parsers, the
 * settings and the UTF-8 helpers, and aborts the process when a property that must hold for the
 * input does not. Most checks compare two routes to the same result, such as text fed whole
 * against text fed in pieces, or settings loaded before and after a save. The first bytes of an
 * input often choose sizes or seed the chunk lengths, so a given input repeats the same run.
 */
#include "support/FuzzChecks.h"

#include "agent/ReplyStreamParser.h"
#include "agent/ToolCallParser.h"
#include "platform/Text.h"
#include "platform/Utf8.h"
#include "settings/AppSettings.h"
#include "terminal/CommandTracker.h"
#include "terminal/emulator/TerminalScreen.h"

#include <QFile>
#include <QMetaProperty>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace orvanta::test {

namespace {

// Aborting, rather than returning a failure, ends the run at the offending input, with the reason
// already on standard error.
[[noreturn]] void broken(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

// The text of the condition becomes the message, and an optional second argument adds the detail.
// That argument is evaluated only on failure, so building a long description costs nothing
// otherwise.
#define FUZZ_REQUIRE(condition, ...)                                                                                   \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            broken(#condition __VA_OPT__(, ) __VA_ARGS__);                                                             \
    } while (false)

// Reads the input front to back. Running out is no error: byte() then gives 0 and bytes() gives
// what is left, so an input cut at any point still describes a complete run.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray bytes(size_t n) {
        // Clamped to the rest of the input, so `m_at` cannot pass `m_size`: asking for 10 bytes
        // with 3 left returns 3.
        n = std::min(n, m_size - std::min(m_at, m_size));
        QByteArray out(reinterpret_cast<const char*>(m_data + m_at), qsizetype(n));
        m_at += n;
        return out;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Chunk lengths that depend on the input but not on the part being cut.
class Splitter {
  public:
    // The + 1 keeps seed 0 from giving state 0, which the xorshift steps in next() could never
    // leave.
    explicit Splitter(uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    // Gives a length from 1 to `max`, so a loop that advances by it always ends; `max` must be at
    // least 1. For 12, the remainder is 0 to 11 and the result 1 to 12.
    qsizetype next(qsizetype max) {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return qsizetype(m_state % uint32_t(max)) + 1;
    }

  private:
    uint32_t m_state;
};

// ---- Terminal ----

using terminal::emulator::TerminalLine;
using terminal::emulator::TerminalScreen;

// Holds after every feed and resize, whatever the bytes were. The cursor is inside the grid and
// agrees with the engine's own.
void checkScreen(const TerminalScreen& s) {
    const QPoint cursor = s.cursorPosition();
    const QPoint engine = s.engineCursorPosition();
    FUZZ_REQUIRE(cursor.x() >= 0 && cursor.x() < s.columns() && cursor.y() >= 0 && cursor.y() < s.rows());
    FUZZ_REQUIRE(engine == cursor, QStringLiteral("libvterm %1,%2 screen %3,%4 size %5x%6")
                                       .arg(engine.x())
                                       .arg(engine.y())
                                       .arg(cursor.x())
                                       .arg(cursor.y())
                                       .arg(s.columns())
                                       .arg(s.rows()));
    for (TerminalScreen::Buffer b : {TerminalScreen::Buffer::normal, TerminalScreen::Buffer::active}) {
        // The visible grid is the last rows() lines of a buffer: with 24 rows and 100 lines
        // scrolled off, lineCount is 124 and scrollBase 100. Only those visible lines must have a
        // cell for each column.
        FUZZ_REQUIRE(s.lineCount(b) - s.scrollBase(b) == s.rows());
        for (int r = s.scrollBase(b); r < s.lineCount(b); ++r)
            FUZZ_REQUIRE(s.line(r, b)->cells.size() >= size_t(s.columns()));
    }
}

// Cheap enough for every input; screenSnapshot() says how they differ.
bool sameScreens(const TerminalScreen& a, const TerminalScreen& b) {
    // Equal sizes are settled first because the loops below use the measures of `a` to index both
    // screens.
    if (a.cursorPosition() != b.cursorPosition() || a.isAlternateScreenActive() != b.isAlternateScreenActive() ||
        a.title() != b.title() || a.rows() != b.rows() || a.columns() != b.columns())
        return false;
    for (TerminalScreen::Buffer buffer : {TerminalScreen::Buffer::normal, TerminalScreen::Buffer::active}) {
        if (a.lineCount(buffer) != b.lineCount(buffer))
            return false;
        for (int r = 0; r < a.lineCount(buffer); ++r) {
            const TerminalLine* x = a.line(r, buffer);
            const TerminalLine* y = b.line(r, buffer);
            if (x->wrapped != y->wrapped)
                return false;
            const size_t n = size_t(a.columns());
            for (size_t c = 0; c < n; ++c) {
                // A line may store fewer cells than the screen has columns. Both must then end at
                // the same column; cells beyond the screen width are not compared.
                const bool hasX = c < x->cells.size();
                const bool hasY = c < y->cells.size();
                if (hasX != hasY)
                    return false;
                if (!hasX)
                    break;
                const auto& p = x->cells[c];
                const auto& q = y->cells[c];
                // Equal `ch` values prove equal text only without combinedFlag. With it, each
                // screen is asked for the characters of its own cell, as the same text may have
                // different numbers in the two.
                const bool sameText = (p.ch == q.ch && !(p.ch & terminal::emulator::combinedFlag)) ||
                                      a.cellCharacters(p) == b.cellCharacters(q);
                // Link numbers may differ between the screens as long as they lead to the same
                // hyperlink.
                if (p.fg != q.fg || p.bg != q.bg || p.attrs != q.attrs || !sameText ||
                    (p.link != q.link && a.hyperlink(p.link) != b.hyperlink(q.link)))
                    return false;
            }
        }
    }
    return true;
}

// ---- Command tracker ----

struct RecordedCommands : terminal::CommandTrackerDelegate {
    // Each callback appends one line, so comparing two lists compares the order of the events as
    // well as their content.
    QStringList events;
    void commandDidStart(const std::optional<QString>& command) override {
        events << QStringLiteral("start ") + command.value_or(QStringLiteral("<none>"));
    }
    void commandDidEnd(const std::optional<QString>& command, const QString& output, int exitCode) override {
        events << QStringLiteral("end %1 %2 ").arg(command.value_or(QStringLiteral("<none>"))).arg(exitCode) + output;
        // An output is text as the screen shows it: no control character but the line feed and the tab.
        FUZZ_REQUIRE(std::none_of(output.begin(), output.end(),
                                  [](QChar c) {
                                      // Rejects the C0 controls, DEL and the C1 range: U+001B and
                                      // U+0085 both fail, while U+00A0 passes.
                                      const char16_t u = c.unicode();
                                      return (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u < 0xa0);
                                  }),
                     output);
    }
};

// ---- Reply stream ----

agent::StreamState streamed(const QString& reply, Splitter* splitter) {
    // A null `splitter` feeds the reply in one call. The parser works on `state` by reference, so
    // finish() must run before the state is returned.
    agent::StreamState state;
    agent::ReplyStreamParser parser(state, [](const agent::StreamUpdate&) {});
    if (!splitter) {
        parser.feed(reply);
    } else {
        for (qsizetype i = 0; i < reply.size();) {
            qsizetype n = std::min(splitter->next(12), reply.size() - i);
            // A character outside the basic plane takes two UTF-16 units. If a piece of 5 would
            // end on the first of them it grows to 6; the bounds test keeps it within the reply.
            if (i + n < reply.size() && reply.at(i + n - 1).isHighSurrogate())
                ++n; // model pieces are whole characters
            parser.feed(reply.mid(i, n));
            i += n;
        }
    }
    parser.finish();
    return state;
}

} // namespace

// Writes each line from the oldest scrollback down, so two snapshots can be compared as text. A
// cell with text "a", fg 1, bg 2, attrs 0 and link L reads "a/1,2,0,L|", and a "+" at the end
// marks a wrapped line.
QStringList screenSnapshot(const TerminalScreen& s) {
    QStringList out;
    for (TerminalScreen::Buffer b : {TerminalScreen::Buffer::normal, TerminalScreen::Buffer::active}) {
        for (int r = 0; r < s.lineCount(b); ++r) {
            const TerminalLine* line = s.line(r, b);
            QString text;
            for (int c = 0; c < s.columns() && size_t(c) < line->cells.size(); ++c) {
                const auto& cell = line->cells[size_t(c)];
                text += s.cellCharacters(cell) +
                        QStringLiteral("/%1,%2,%3,").arg(cell.fg).arg(cell.bg).arg(cell.attrs) + s.hyperlink(cell.link) +
                        QLatin1Char('|');
            }
            out << text + (line->wrapped ? QStringLiteral("+") : QString());
        }
    }
    out << QStringLiteral("cursor %1,%2 alt %3 title %4")
               .arg(s.cursorPosition().x())
               .arg(s.cursorPosition().y())
               .arg(s.isAlternateScreenActive())
               .arg(s.title());
    return out;
}

// The input is a small program: two bytes for the size, then operations. `chunked` gets each piece
// at once, while `whole` gets the pieces joined, in one feed, just before the next resize, reset
// or end.
void fuzzTerminalFeed(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const int rows = in.byte() % 40 + 1;
    const int columns = in.byte() % 120 + 1;
    TerminalScreen chunked(rows, columns);
    TerminalScreen whole(rows, columns);
    QByteArray stretch;
    QByteArray everything;
    // Brings `whole` to the same point in the byte stream as `chunked`. It must run before
    // anything that changes both screens; otherwise they would be resized or reset with different
    // content and could not be compared.
    auto catchUp = [&] {
        whole.feed(stretch);
        stretch.clear();
        checkScreen(whole);
    };
    while (!in.atEnd()) {
        const uint8_t op = in.byte();
        if (op < 0xf0) {
            // The operation byte also carries the length, 1 to 64: 0x41 is 65, and 65 % 64 + 1
            // asks for 2 bytes.
            const QByteArray chunk = in.bytes(op % 64 + 1);
            chunked.feed(chunk);
            stretch += chunk;
            everything += chunk;
            checkScreen(chunked);
        } else if (op < 0xfe) {
            // Operations 0xf0 to 0xfd resize and 0xfe and 0xff reset, so most byte values feed
            // text.
            catchUp();
            const int r = in.byte() % 40 + 1;
            const int c = in.byte() % 120 + 1;
            chunked.resize(r, c);
            whole.resize(r, c);
            checkScreen(chunked);
            checkScreen(whole);
        } else {
            catchUp();
            chunked.resetToInitialState();
            whole.resetToInitialState();
        }
    }
    // The last pieces have no resize or reset after them and would otherwise be missing from
    // `whole`.
    catchUp();
    // Read sizes must not matter for text as programs write it. What libvterm makes of ill-formed UTF-8 (a
    // control inside a character, stray continuation bytes) may, and so may a flood of edits a read cuts short:
    // there only the invariants above hold.
    const bool cut = chunked.cellWritesLeftUndone() > 0 || whole.cellWritesLeftUndone() > 0;
    if (platform::decodeUtf8Strict(everything) && !cut && !sameScreens(chunked, whole)) {
        broken("the screen fed in chunks equals the one fed whole",
               QStringLiteral("chunked:\n") + screenSnapshot(chunked).join('\n') + QStringLiteral("\nwhole:\n") +
                   screenSnapshot(whole).join('\n'));
    }
}

// Byte 0 seeds the chunk lengths, byte 1 sets the columns and the rest is terminal output, so
// fewer than three bytes leave nothing to feed. Two trackers on equal screens must report the same
// commands however the output is cut.
void fuzzCommandTracker(const uint8_t* data, size_t size) {
    if (size < 3)
        return;
    const int columns = data[1] % 120 + 1;
    const QByteArray output(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    RecordedCommands whole;
    TerminalScreen wholeScreen(24, columns);
    // The tracker and its delegate are in place before the first feed, so no event goes
    // unrecorded.
    terminal::CommandTracker a(&wholeScreen);
    a.setDelegate(&whole);
    wholeScreen.feed(output);
    RecordedCommands chunked;
    TerminalScreen chunkedScreen(24, columns);
    terminal::CommandTracker b(&chunkedScreen);
    b.setDelegate(&chunked);
    Splitter split(data[0]);
    for (qsizetype i = 0; i < output.size();) {
        const qsizetype n = std::min(split.next(16), output.size() - i);
        chunkedScreen.feed(QByteArrayView(output).sliced(i, n));
        i += n;
    }
    // As for the screens themselves, read sizes may matter only for ill-formed UTF-8 and edits a read cut short.
    const bool cut = wholeScreen.cellWritesLeftUndone() > 0 || chunkedScreen.cellWritesLeftUndone() > 0;
    if (!platform::decodeUtf8Strict(output) || cut)
        return;
    FUZZ_REQUIRE(whole.events == chunked.events,
                 QStringLiteral("whole:\n") + whole.events.join('\n') + QStringLiteral("\nchunked:\n") +
                     chunked.events.join('\n'));
    // Equal events do not cover a command still running at the end, so the state the trackers are
    // left in is compared too.
    FUZZ_REQUIRE(a.isCapturing() == b.isCapturing() && a.lastExitCode() == b.lastExitCode() &&
                 a.currentCommand() == b.currentCommand());
}

// Any text may be refused, but the answer must not vary: a fresh parser gives the same call and
// the same error. A call that is returned comes with no error and has a tool name.
void fuzzToolCallParser(const uint8_t* data, size_t size) {
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    agent::ToolCallParser parser;
    const std::optional<agent::ToolCall> call = parser.parseToolCall(reply);
    agent::ToolCallParser again;
    FUZZ_REQUIRE(again.parseToolCall(reply) == call, reply);
    FUZZ_REQUIRE(again.lastToolCallError() == parser.lastToolCallError());
    if (call) {
        FUZZ_REQUIRE(!parser.lastToolCallError(), reply);
        FUZZ_REQUIRE(!call->tool.isEmpty(), reply);
        try {
            (void)call->toJson().dump(); // what the history and the duplicate check write
        } catch (const std::exception& e) {
            broken("a parsed call writes as JSON", reply + QStringLiteral("\n") + QString::fromUtf8(e.what()));
        }
    }
    // The result may be anything; this asks only that the extraction copes with the text, even
    // when the normal parse already succeeded.
    agent::ToolCallParser repair;
    (void)repair.structuralExtractToolCall(reply);
}

void fuzzReplyStream(const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    // fromUtf8 replaces ill-formed bytes with U+FFFD, so the surrogates in the reply are paired
    // and streamed() can keep each pair together.
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const agent::StreamState whole = streamed(reply, nullptr);
    Splitter split(data[0]);
    const agent::StreamState pieces = streamed(reply, &split);
    FUZZ_REQUIRE(whole.fullResponse == reply && pieces.fullResponse == reply);
    // Tags may be split across pieces, yet the text must land in the same buffers and leave the
    // same blocks open at the end.
    FUZZ_REQUIRE(whole.thinkBuffer == pieces.thinkBuffer && whole.toolCallBuffer == pieces.toolCallBuffer &&
                     whole.contentBuffer == pieces.contentBuffer && whole.insideThink == pieces.insideThink &&
                     whole.insideToolCall == pieces.insideToolCall,
                 reply);
}

// Loads arbitrary bytes as the settings file, saves what was understood and loads it again: each
// property must survive the round trip. The file at the settings path is overwritten, so the
// caller must have pointed that path at a place whose content may be lost.
void fuzzSettingsDecoder(const uint8_t* data, size_t size) {
    auto properties = [](const QObject& o) {
        QVariantList values;
        const QMetaObject* meta = o.metaObject();
        // Starts after QObject's own properties, so only those declared by the settings classes
        // are read.
        for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
            values << meta->property(i).read(&o);
        return values;
    };
    QString path;
    {
        settings::AppSettings probe;
        path = probe.filePath();
    }
    {
        // The inner scope closes the file, which writes out its buffer before the next AppSettings
        // reads it.
        QFile file(path);
        FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QVariantList loaded;
    {
        settings::AppSettings first;
        loaded = properties(first);
        first.save();
    }
    settings::AppSettings second;
    const QVariantList reloaded = properties(second);
    for (int i = 0; i < loaded.size(); ++i) {
        // The lists start after QObject's properties, so the same offset turns list index `i` back
        // into a property index.
        const char* name = second.metaObject()->property(QObject::staticMetaObject.propertyCount() + i).name();
        FUZZ_REQUIRE(loaded.at(i) == reloaded.at(i), QString::fromLatin1(name) + QStringLiteral(": ") +
                                                         loaded.at(i).toString() + QStringLiteral(" then ") +
                                                         reloaded.at(i).toString());
    }
    // Removed so that a file set aside for one input is not left for the next.
    QFile::remove(path + QStringLiteral(".invalid"));
}

// Byte 0 serves twice, as the seed of the piece lengths and as the place of the grapheme cut; the
// text starts at byte 1.
void fuzzUtf8Text(const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString lossy = platform::decodeUtf8Lossy(bytes);
    if (const std::optional<QString> strict = platform::decodeUtf8Strict(bytes))
        FUZZ_REQUIRE(*strict == lossy);
    const qsizetype tail = platform::incompleteUtf8TailLength(bytes);
    // A UTF-8 character has at most four bytes, so an unfinished one holds at most three.
    FUZZ_REQUIRE(tail >= 0 && tail <= 3 && tail <= bytes.size());

    // Streamed in pieces, then finished: the same text as the whole.
    platform::Utf8StreamDecoder decoder;
    Splitter split(data[0]);
    QString streamedText;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype n = std::min(split.next(7), bytes.size() - i);
        streamedText += decoder.decode(bytes.sliced(i, n));
        i += n;
    }
    // finish() gives the text for bytes still held back as an unfinished character; without it a
    // cut-off end would be missing from the comparison.
    streamedText += decoder.finish();
    FUZZ_REQUIRE(streamedText == lossy);

    // Graphemes: a prefix and the matching suffix make the whole text.
    const qsizetype count = platform::graphemeCount(lossy);
    // A grapheme takes at least one UTF-16 unit, so there are never more graphemes than units, and
    // none only in an empty text.
    FUZZ_REQUIRE(count <= lossy.size() && (count > 0) == !lossy.isEmpty());
    // Any cut from 0 to `count` is possible: with 5 graphemes and a first byte of 14, 14 % 6 is 2,
    // so a prefix of 2 meets a suffix of 3.
    const qsizetype cut = count == 0 ? 0 : qsizetype(data[0]) % (count + 1);
    FUZZ_REQUIRE(platform::graphemePrefix(lossy, cut) + platform::graphemeSuffix(lossy, count - cut) == lossy, lossy);
    // Splitting may drop line separators but must not add text.
    FUZZ_REQUIRE(platform::splitLinesKeepingEmpty(lossy).join(QString()).size() <= lossy.size());
}

} // namespace orvanta::test
