#include "terminal/emulator/OutputFeeder.h"

#include <cstring>

namespace orvanta::terminal::emulator {

namespace {
constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1a;

bool isStringNoise(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}
} // namespace

void OutputFeeder::reset() {
    m_state = State::normal;
    m_held.clear();
    m_spanStart = 0;
}

void OutputFeeder::feed(const char* bytes, size_t length, Sink& sink) {
    if (length == 0)
        return;
    if (m_held.empty()) {
        m_spanStart = 0;
        scan(bytes, length, 0, sink);
        return;
    }
    // Resume inside the held-back string (or after the lone ESC) with the new bytes appended.
    const size_t resumeAt = m_held.size();
    m_held.append(bytes, length);
    std::string buffer;
    buffer.swap(m_held);
    m_spanStart = 0;
    scan(buffer.data(), buffer.size(), resumeAt, sink);
}

// Spans stay short (text is cut at maxWrite in the normal state) and may hold whole strings, which
// must not be cut: one write each.
void OutputFeeder::flush(const char* data, size_t from, size_t to, Sink& sink) {
    if (from < to)
        sink.vtWrite(data + from, to - from);
}

void OutputFeeder::finishString(const char* data, size_t end, Sink& sink) {
    if (m_kind == StringKind::ignored) {
        flush(data, m_spanStart, m_stringStart, sink);
        m_spanStart = end + 1;
    } else if (m_stringNeedsCleaning) {
        flush(data, m_spanStart, m_stringStart, sink);
        std::string cleaned;
        cleaned.reserve(end + 1 - m_stringStart);
        cleaned.push_back(char(ESC));
        cleaned.push_back(data[m_stringStart + 1]);
        const bool stTerminated = static_cast<unsigned char>(data[end]) == '\\';
        const size_t bodyEnd = stTerminated ? end - 1 : end;
        for (size_t i = m_stringStart + 2; i < bodyEnd; ++i) {
            if (!isStringNoise(static_cast<unsigned char>(data[i])))
                cleaned.push_back(data[i]);
        }
        if (stTerminated)
            cleaned.append("\x1b\\");
        else
            cleaned.push_back(char(BEL));
        sink.vtWrite(cleaned.data(), cleaned.size());
        m_spanStart = end + 1;
    }
    m_state = State::normal;
}

void OutputFeeder::scan(const char* data, size_t length, size_t i, Sink& sink) {
    while (i < length) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::normal: {
            // Plain text: jump to the next ESC, writing long runs in slices at safe points.
            if (i - m_spanStart >= maxWrite) {
                sink.vtWrite(data + m_spanStart, i - m_spanStart);
                m_spanStart = i;
            }
            const size_t limit = std::min(length, m_spanStart + maxWrite);
            const void* esc = std::memchr(data + i, ESC, limit - i);
            if (!esc) {
                i = limit;
                continue;
            }
            m_escapeStart = size_t(static_cast<const char*>(esc) - data);
            m_state = State::escape;
            i = m_escapeStart + 1;
            continue;
        }
        case State::discard:
            if (c == BEL) {
                m_state = State::normal;
                m_spanStart = i + 1;
            } else if (c == ESC) {
                m_state = State::escapeInDiscard;
            } else if (c == CAN || c == SUB) {
                m_state = State::normal;
                m_spanStart = i + 1;
            }
            ++i;
            continue;
        case State::escapeInDiscard:
            if (c == '\\') {
                m_state = State::normal;
                m_spanStart = i + 1;
                ++i;
            } else {
                // The dropped string ends here; this ESC starts a new sequence.
                m_spanStart = i - 1;
                m_escapeStart = i - 1;
                m_state = State::escape;
            }
            continue;
        case State::string:
            if (c == BEL) {
                finishString(data, i, sink);
            } else if (c == ESC) {
                m_state = State::escapeInString;
            } else if (c == CAN || c == SUB) {
                m_state = State::normal; // libvterm drops the string too
                if (m_kind == StringKind::ignored) {
                    flush(data, m_spanStart, m_stringStart, sink);
                    m_spanStart = i + 1;
                }
            } else if (isStringNoise(c)) {
                m_stringNeedsCleaning = true;
            }
            ++i;
            if ((m_state == State::string || m_state == State::escapeInString) && i - m_stringStart > maxStringLength) {
                // Too long to be anything we use: drop it whole.
                flush(data, m_spanStart, m_stringStart, sink);
                m_spanStart = i;
                m_state = m_state == State::string ? State::discard : State::escapeInDiscard;
            }
            continue;
        case State::escapeInString:
            if (c == '\\') {
                finishString(data, i, sink);
                ++i;
                continue;
            }
            // ESC inside a string aborts it and starts a new sequence, as libvterm does.
            if (m_kind == StringKind::ignored || m_stringNeedsCleaning)
                flush(data, m_spanStart, m_stringStart, sink), m_spanStart = i - 1;
            m_escapeStart = i - 1;
            m_state = State::escape;
            continue;
        default:
            break;
        }

        // Escape and control sequences: mirror libvterm's parser closely enough to know
        // where strings start and which sequences reset the terminal.
        if (c == ESC) {
            m_escapeStart = i;
            m_state = State::escape;
            ++i;
            continue;
        }
        if (c == CAN || c == SUB) {
            m_state = State::normal;
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            ++i; // executed by libvterm without leaving the sequence
            continue;
        }
        switch (m_state) {
        case State::escape:
            if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                m_kind = c == ']' ? StringKind::osc : c == 'P' ? StringKind::dcs : StringKind::ignored;
                m_stringStart = m_escapeStart;
                m_stringNeedsCleaning = false;
                m_state = State::string;
            } else if (c == '[') {
                m_csiPrivate = false;
                m_csiHasMode3 = false;
                m_csiParam = -1;
                m_state = State::csi;
            } else if (c >= 0x20 && c <= 0x2f) {
                m_state = State::escapeIntermediate;
            } else {
                m_state = State::normal;
                if (c == 'c') {
                    flush(data, m_spanStart, i + 1, sink);
                    m_spanStart = i + 1;
                    sink.vtReset(Reset::fullReset);
                }
            }
            break;
        case State::escapeIntermediate:
            if (c >= 0x30)
                m_state = State::normal;
            break;
        case State::csi:
            if (c >= '0' && c <= '9') {
                m_csiParam = (m_csiParam < 0 ? 0 : m_csiParam) * 10 + (c - '0');
                if (m_csiParam > 100000)
                    m_csiParam = 100000;
            } else if (c == ';' || c == ':') {
                m_csiHasMode3 |= m_csiParam == 3;
                m_csiParam = -1;
            } else if (c == '?' && m_csiParam < 0) {
                m_csiPrivate = true;
            } else if (c >= 0x40 && c <= 0x7e) {
                m_csiHasMode3 |= m_csiParam == 3;
                m_state = State::normal;
                if (m_csiPrivate && m_csiHasMode3 && (c == 'h' || c == 'l')) {
                    flush(data, m_spanStart, i + 1, sink);
                    m_spanStart = i + 1;
                    sink.vtReset(Reset::columnMode);
                }
            }
            break;
        default:
            break;
        }
        ++i;
    }

    // End of the bytes at hand: write what is complete, hold back what is not.
    size_t holdFrom = length;
    if (m_state == State::string || m_state == State::escapeInString) {
        holdFrom = m_stringStart;
    } else if (m_state == State::escape) {
        holdFrom = m_escapeStart;
    } else if (m_state == State::discard || m_state == State::escapeInDiscard) {
        m_spanStart = length;
    }
    flush(data, m_spanStart, holdFrom, sink);
    if (holdFrom < length) {
        m_held.assign(data + holdFrom, length - holdFrom);
        m_stringStart -= std::min(m_stringStart, holdFrom);
        m_escapeStart -= std::min(m_escapeStart, holdFrom);
    } else {
        m_held.clear();
    }
    m_spanStart = 0;
}

} // namespace orvanta::terminal::emulator
