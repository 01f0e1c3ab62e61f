#include "terminal/CommandTracker.h"

#include "terminal/OutputText.h"
#include "terminal/ShellIntegrationMarks.h"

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
    const char* span = p; // plain output from here on, not captured yet
    while (p < end) {
        if (m_inMark) {
            const char* bel = static_cast<const char*>(std::memchr(p, terminator, size_t(end - p)));
            const char* stop = bel ? bel : end;
            if (m_markPayload.size() + (stop - p) > maxMarkLength) {
                // No terminator in sight: it was not a mark. Read on from here as plain output.
                m_inMark = false;
                m_markPayload.clear();
                span = p;
                continue;
            }
            m_markPayload.append(p, stop - p);
            if (!bel)
                return;
            p = bel + 1;
            span = p;
            m_inMark = false;
            handleMark(std::exchange(m_markPayload, QByteArray()));
            continue;
        }
        if (m_prefixMatched > 0) {
            // The previous chunk ended inside an introducer.
            const int held = m_prefixMatched;
            const int matched = matchIntroducer(held, p, end);
            if (matched == introducerLength) {
                m_prefixMatched = 0;
                m_inMark = true;
                span = p; // the introducer's bytes are not output, also when the chunk ends right after them
                continue;
            }
            if (p == end) {
                m_prefixMatched = matched;
                return;
            }
            // Plain output after all: the held bytes come first, those matched here stay in the span.
            m_prefixMatched = 0;
            capture(introducer, introducer + held);
            continue;
        }
        const char* esc = static_cast<const char*>(std::memchr(p, introducer[0], size_t(end - p)));
        if (!esc)
            break;
        p = esc;
        const int matched = matchIntroducer(0, p, end);
        if (matched == introducerLength) {
            capture(span, esc);
            span = p;
            m_inMark = true;
        } else if (p == end) {
            capture(span, esc);
            m_prefixMatched = matched;
            return;
        }
    }
    capture(span, end);
}

void CommandTracker::capture(const char* begin, const char* end) {
    if (!m_isCapturing || begin == end)
        return;
    m_commandBuffer.append(QByteArrayView(begin, end - begin));
}

void CommandTracker::resetCapture() {
    m_commandBuffer.clear();
}

void CommandTracker::handleMark(const QByteArray& payload) {
    if (payload.startsWith("L;")) {
        m_currentCommand = QString::fromUtf8(payload.sliced(2));
        if (m_delegate)
            m_delegate->commandDidStart(m_currentCommand);
    } else if (payload == "C") {
        m_isCapturing = true;
        resetCapture();
    } else if (payload.startsWith("D;")) {
        m_isCapturing = false;
        const QByteArrayView status = QByteArrayView(payload).sliced(2);
        m_lastExitCode = status.isEmpty() ? 0 : parseExitCode(status).value_or(0);
        const QByteArray captured = m_commandBuffer.bytes();
        QByteArrayView kept = captured;
        if (m_commandBuffer.isTruncated()) {
            // Start on a whole line: the first one lost its beginning, and with it perhaps the start of a
            // sequence, whose rest would read as text. One endless line starts on a whole character.
            if (const qsizetype lineEnd = kept.indexOf('\n'); lineEnd >= 0)
                kept = kept.sliced(lineEnd + 1);
            while (!kept.isEmpty() && (uchar(kept.front()) & 0xC0) == 0x80)
                kept = kept.sliced(1);
        }
        const QString output = cleanOutput(kept);
        const std::optional<QString> command = std::exchange(m_currentCommand, std::nullopt);
        resetCapture();
        if (m_delegate)
            m_delegate->commandDidEnd(command, output, m_lastExitCode);
    }
}

QString CommandTracker::cleanOutput(QByteArrayView raw) {
    return outputText(raw);
}

} // namespace orvanta::terminal
