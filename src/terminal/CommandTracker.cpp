#include "terminal/CommandTracker.h"

#include "terminal/ShellIntegrationMarks.h"

#include <QRegularExpression>

#include <cstring>
#include <utility>

namespace orvanta::terminal {

namespace {
constexpr char introducer[] = "\x1b]133;";
constexpr int introducerLength = int(sizeof introducer) - 1;
constexpr char terminator = '\a';

// Advances `p` over the bytes that continue the introducer after `matched` of its bytes; returns how many
// now match.
int matchIntroducer(int matched, const char*& p, const char* end) {
    while (matched < introducerLength && p < end && *p == introducer[matched]) {
        ++matched;
        ++p;
    }
    return matched;
}
} // namespace

void CommandTracker::process(QByteArrayView data) {
    const char* p = data.data();
    const char* const end = p + data.size();
    while (p < end) {
        if (m_inMark) {
            const char* bel = static_cast<const char*>(std::memchr(p, terminator, size_t(end - p)));
            const char* stop = bel ? bel : end;
            if (m_markPayload.size() + (stop - p) > maxMarkLength) {
                // No terminator in sight: it was not a mark. Read on from here as plain output.
                m_inMark = false;
                m_markPayload.clear();
                continue;
            }
            m_markPayload.append(p, stop - p);
            if (!bel)
                return;
            p = bel + 1;
            m_inMark = false;
            handleMark(std::exchange(m_markPayload, QByteArray()));
            continue;
        }
        if (m_prefixMatched > 0) {
            // The previous chunk ended inside an introducer.
            const int matched = matchIntroducer(m_prefixMatched, p, end);
            if (matched == introducerLength) {
                m_prefixMatched = 0;
                m_inMark = true;
            } else if (p == end) {
                m_prefixMatched = matched;
            } else {
                // Plain output after all: the held bytes and those matched here are the introducer's first ones.
                m_prefixMatched = 0;
                capture(introducer, introducer + matched);
            }
            continue;
        }
        const char* esc = static_cast<const char*>(std::memchr(p, introducer[0], size_t(end - p)));
        if (!esc) {
            capture(p, end);
            return;
        }
        capture(p, esc);
        p = esc;
        const int matched = matchIntroducer(0, p, end);
        if (matched == introducerLength)
            m_inMark = true;
        else if (p == end)
            m_prefixMatched = matched;
        else
            capture(introducer, introducer + matched);
    }
}

void CommandTracker::capture(const char* begin, const char* end) {
    if (!m_isCapturing || begin == end)
        return;
    m_commandBuffer.append(begin, end - begin);
    // Trimmed in large steps, so that a command printing without end costs little per chunk.
    if (m_commandBuffer.size() > 2 * maxCapturedBytes)
        m_commandBuffer.remove(0, m_commandBuffer.size() - maxCapturedBytes);
}

void CommandTracker::handleMark(const QByteArray& payload) {
    if (payload.startsWith("L;")) {
        m_currentCommand = QString::fromUtf8(payload.sliced(2));
        if (m_delegate)
            m_delegate->commandDidStart(m_currentCommand);
    } else if (payload == "C") {
        m_isCapturing = true;
        m_commandBuffer.clear();
    } else if (payload.startsWith("D;")) {
        m_isCapturing = false;
        const QByteArrayView status = QByteArrayView(payload).sliced(2);
        m_lastExitCode = status.isEmpty() ? 0 : parseExitCode(status).value_or(0);
        QByteArrayView kept = m_commandBuffer;
        if (kept.size() > maxCapturedBytes) {
            kept = kept.last(maxCapturedBytes);
            // Start on a whole character.
            while (!kept.isEmpty() && (uchar(kept.front()) & 0xC0) == 0x80)
                kept = kept.sliced(1);
        }
        const QString output = cleanOutput(QString::fromUtf8(kept));
        const std::optional<QString> command = std::exchange(m_currentCommand, std::nullopt);
        m_commandBuffer.clear();
        if (m_delegate)
            m_delegate->commandDidEnd(command, output, m_lastExitCode);
    }
}

QString CommandTracker::cleanOutput(const QString& text) {
    static const QRegularExpression endMark(QStringLiteral("\x1b\\]133;D;.*?\x07"));
    static const QRegularExpression textMark(QStringLiteral("\x1b\\]133;L;.*?\x07"));
    static const QRegularExpression numericSequence(QStringLiteral("\x1b\\[[0-9;]*[a-zA-Z]"));
    static const QString outputMark = QStringLiteral("\x1b]133;C\x07");
    // zsh's mark of an output that did not end its last line (bold, reverse, "%", reverse off, bold, reset),
    // which zsh sends before every prompt; "#" instead of "%" for the superuser.
    static const QString partialLineMarks[] = {QStringLiteral("\x1b[1m\x1b[7m%\x1b[27m\x1b[1m\x1b[0m"),
                                               QStringLiteral("\x1b[1m\x1b[7m#\x1b[27m\x1b[1m\x1b[0m")};

    QString out = text;
    out.remove(outputMark);
    out.remove(endMark);
    out.remove(textMark);
    for (const QString& mark : partialLineMarks)
        out.remove(mark);
    out.remove(numericSequence);
    return out.trimmed();
}

} // namespace orvanta::terminal
