/*
 * Turns the shell's prompt and command marks into markers on the emulator's lines. The screen's
 * signal hands each mark to apply, which copies the line's fields, changes them and writes them
 * back. One flag, whether a command has ended since the last reset, keeps the first prompt
 * unmarked.
 */
#include "terminal/ShellIntegrationMarks.h"

#include "platform/Utf8.h"

#include <limits>

namespace orvanta::terminal {

using emulator::LineFields;
using emulator::LineMarker;
using emulator::TerminalScreen;

std::optional<int> parseExitCode(QByteArrayView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // One more than the largest int may pass here, so that -2147483648 can be read; the check
        // after the sign is applied refuses +2147483648. Stopping inside the loop also keeps a
        // long run of digits from overflowing value.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

CommandMarkers::CommandMarkers(TerminalScreen* screen, QObject* parent) : QObject(parent), m_screen(screen) {
    connect(screen, &TerminalScreen::shellIntegrationMark, this,
            [this](const QByteArray& payload, int bufferRow) { apply(payload, bufferRow); });
    // Every setup of the emulator (full reset, column mode switch, reset to the initial state) starts over:
    // the next first prompt is again not marked.
    connect(screen, &TerminalScreen::terminalReset, this, [this] { m_hasSeenCommandEnd = false; });
}

void CommandMarkers::apply(QByteArrayView payload, int bufferRow) {
    if (!platform::decodeUtf8Strict(payload))
        return;
    const LineFields* current = m_screen->lineFields(bufferRow);
    if (!current)
        return;
    LineFields fields = *current;
    if (payload.startsWith('A')) {
        // An end marker outranks a prompt on the same row. With D overwriting whatever is there,
        // the row keeps its exit status whichever of the two marks comes first.
        if (!m_hasSeenCommandEnd || fields.marker == LineMarker::commandEnd)
            return;
        fields.marker = LineMarker::promptStart;
    } else if (payload.startsWith('C')) {
        if (fields.marker == LineMarker::promptStart)
            return;
        fields.marker = LineMarker::commandStart;
    } else if (payload.startsWith('D')) {
        fields.marker = LineMarker::commandEnd;
        if (payload.startsWith("D;")) {
            // A status that does not parse still marks the end; the exit code the line already had
            // stays.
            if (const auto code = parseExitCode(payload.sliced(2)))
                fields.exitCode = *code;
        }
    } else {
        return;
    }
    // Written before the signal, so that a slot reading the row finds the new marker.
    m_screen->setLineFields(bufferRow, fields);
    emit commandMarkerUpdated(bufferRow);
    if (payload.startsWith('D'))
        m_hasSeenCommandEnd = true;
}

} // namespace orvanta::terminal
