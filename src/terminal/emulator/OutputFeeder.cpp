#include "terminal/emulator/OutputFeeder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace orvanta::terminal::emulator {

namespace {
constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1a;

bool isStringNoise(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// A DCS string from after its `P` to its terminator (BEL, or the `\\` of ST): a status request (DECRQSS) for a
// setting libvterm does not report? libvterm answers those with a format that reads its length as a string
// pointer. The body is read as libvterm gets it, without the controls the feeder strips.
bool isUnreportedStatusRequest(const char* data, size_t from, size_t end) {
    const size_t bodyEnd = static_cast<unsigned char>(data[end]) == '\\' ? end - 1 : end;
    std::string body;
    for (size_t i = from; i < bodyEnd && body.size() < 8; ++i) {
        if (!isStringNoise(static_cast<unsigned char>(data[i])))
            body.push_back(data[i]);
    }
    if (body.size() < 2 || body.compare(0, 2, "$q") != 0)
        return false;
    const std::string setting = body.substr(2);
    return setting != "m" && setting != "r" && setting != "s" && setting != " q" && setting != "\"q";
}

// libvterm passes over high bytes and runs controls between a DCS's ESC and its `P`: the body starts after the `P`.
size_t dcsBodyStart(const char* data, size_t escape, size_t end) {
    return static_cast<size_t>(std::find(data + escape + 1, data + end, 'P') - data) + 1;
}

// libvterm's UTF-8 decoder keeps a lead byte waiting for its continuation bytes across these: controls (it runs
// them in between), bytes 0xFE and 0xFF (it prints them as U+FFFD), and also escape sequences and the end of a
// write, which the feeder never lets come between.
bool passesThroughCharacter(unsigned char c) {
    return (c < 0x20 && c != ESC) || c == 0x7f || c >= 0xfe;
}

bool isContinuation(unsigned char c) {
    return c >= 0x80 && c < 0xc0;
}

bool isLead(unsigned char c) {
    return c >= 0xc0 && c < 0xfe;
}

// libvterm's decoder takes leads up to 0xFD, for up to six bytes.
size_t characterLength(unsigned char lead) {
    return lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf8 ? 4 : lead < 0xfc ? 5 : 6;
}

// Controls held back inside a character that has not come whole, at most.
constexpr size_t maxHeldControls = 64;

// Bytes at the end of [from, to) that leave libvterm's UTF-8 decoder inside a character: a lead byte followed by
// fewer continuation bytes than it announces (with what the decoder steps over between). These wait for the next
// read: libvterm would keep the lead across the end of the write, and what the feeder makes of a character must
// not depend on where a read ended. Ill-formed tails wait as well.
size_t unfinishedCharacter(const char* data, size_t from, size_t to) {
    size_t k = 0;
    size_t continuations = 0;
    size_t controls = 0;
    while (k < to - from) {
        const auto c = static_cast<unsigned char>(data[to - 1 - k]);
        ++k;
        if (passesThroughCharacter(c)) {
            if (++controls > maxHeldControls)
                return 0;
            continue;
        }
        if (isContinuation(c)) {
            if (++continuations >= 6)
                return 0;
            continue;
        }
        if (!isLead(c))
            return 0;
        return continuations + 1 < characterLength(c) ? k : 0;
    }
    return 0;
}

// What libvterm's decoder makes of the character whose lead byte is at `at`, the bytes up to `length` being known.
struct Character {
    enum class Kind {
        whole,     // its continuation bytes came (whatever passed between)
        c1Control, // and it is U+0080 to U+009F, which libvterm would print with a width of -1
        broken,    // something else came first: an escape sequence or the end of a write would leave the lead
                   // waiting, and later bytes would complete it into whatever they make
        unknown,   // the bytes end first
    };
    Kind kind;
    size_t end; // past its last byte (whole, C1), or the byte that broke it (broken)
};

Character examineCharacter(const char* data, size_t at, size_t length) {
    const auto lead = static_cast<unsigned char>(data[at]);
    const size_t needed = characterLength(lead) - 1;
    size_t continuations = 0;
    size_t controls = 0;
    for (size_t j = at + 1; j < length; ++j) {
        const auto c = static_cast<unsigned char>(data[j]);
        if (isContinuation(c)) {
            if (++continuations < needed)
                continue;
            return {lead == 0xc2 && c < 0xa0 ? Character::Kind::c1Control : Character::Kind::whole, j + 1};
        }
        if (!passesThroughCharacter(c) || ++controls > maxHeldControls)
            return {Character::Kind::broken, j};
        // It passes: libvterm runs it and goes on with the character.
    }
    return {Character::Kind::unknown, length};
}

// What goes to libvterm in place of a C1 control or a broken character: U+FFFD for the broken one, and what passed
// through it, where it was.
std::string mendedCharacter(const char* data, size_t lead, const Character& character) {
    std::string mended;
    if (character.kind == Character::Kind::broken)
        mended = "\xef\xbf\xbd";
    for (size_t j = lead + 1; j < character.end; ++j) {
        if (!isContinuation(static_cast<unsigned char>(data[j])))
            mended.push_back(data[j]);
    }
    return mended;
}

// The first lead byte in [from, to), or `to`.
size_t findLead(const char* data, size_t from, size_t to) {
    size_t p = from;
    while (p < to) {
        if (to - p >= 8) {
            uint64_t word;
            std::memcpy(&word, data + p, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        if (isLead(static_cast<unsigned char>(data[p])))
            return p;
        ++p;
    }
    return to;
}
} // namespace

void OutputFeeder::reset() {
    m_state = State::normal;
    m_held.clear();
    m_spanStart = 0;
    m_wroteText = false;
}

void OutputFeeder::endSequence(size_t last) {
    m_state = State::normal;
    m_textStart = last + 1;
}

void OutputFeeder::feed(const char* bytes, size_t length, Sink& sink) {
    if (length == 0)
        return;
    if (m_held.empty()) {
        m_spanStart = 0;
        scan(bytes, length, 0, sink);
        return;
    }
    // Resume after the held-back bytes, with the new bytes appended; a character held back is read again whole.
    const size_t resumeAt = m_state == State::normal ? 0 : m_held.size();
    m_held.append(bytes, length);
    std::string buffer;
    buffer.swap(m_held);
    m_spanStart = 0;
    scan(buffer.data(), buffer.size(), resumeAt, sink);
}

// Spans stay short (text is cut at maxWrite in the normal state) and may hold whole strings, which
// must not be cut: one write each.
void OutputFeeder::flush(const char* data, size_t from, size_t to, Sink& sink) {
    flush(data, from, to, m_textStart, sink);
}

void OutputFeeder::flush(const char* data, size_t from, size_t to, size_t textStart, Sink& sink) {
    if (from < to) {
        const auto last = static_cast<unsigned char>(data[to - 1]);
        write(data + from, to - from, to > textStart && last >= 0x20 && last != 0x7f, sink);
    }
}

void OutputFeeder::write(const char* bytes, size_t length, bool endsWithText, Sink& sink) {
    const bool continuesText = m_wroteText;
    m_wroteText = endsWithText;
    sink.vtWrite(bytes, length, continuesText);
}

void OutputFeeder::emitAfter(const char* data, size_t end, Event event, Sink& sink, int argument) {
    flush(data, m_spanStart, end + 1, sink);
    m_spanStart = end + 1;
    sink.vtEvent(event, argument);
}

void OutputFeeder::finishString(const char* data, size_t end, Sink& sink) {
    if (m_kind == StringKind::dcs && isUnreportedStatusRequest(data, dcsBodyStart(data, m_stringStart, end), end)) {
        writeUpTo(data, m_stringStart, sink);
        m_spanStart = end + 1;
        endSequence(end);
        sink.vtEvent(Event::unreportedStatusRequest, 0);
        return;
    }
    if (m_kind == StringKind::ignored) {
        writeUpTo(data, m_stringStart, sink);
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
        write(cleaned.data(), cleaned.size(), false, sink);
        m_spanStart = end + 1;
    }
    endSequence(end);
}

void OutputFeeder::startCsi() {
    m_csiPhase = CsiPhase::leader;
    m_csiPrivate = false;
    m_csiLeader = false;
    m_csiIntermediate = false;
    m_csiSeparators = 0;
    m_csiParam = -1;
    m_csiFirstParam = -1;
    m_csiModes = 0;
    m_state = State::csi;
}

void OutputFeeder::endParameter() {
    if (m_csiSeparators == 0)
        m_csiFirstParam = m_csiParam;
    switch (m_csiParam) {
    case 3:
        m_csiModes |= mode3;
        break;
    case 47:
        m_csiModes |= mode47;
        break;
    case 1048:
        m_csiModes |= mode1048;
        break;
    case 1049:
        m_csiModes |= mode1049;
        break;
    default:
        break;
    }
    m_csiParam = -1;
}

void OutputFeeder::finishCsi(const char* data, size_t end, unsigned char final, size_t textStart, Sink& sink) {
    if (m_csiIntermediate)
        return;
    if (m_csiPrivate && (final == 'h' || final == 'l')) {
        if (m_csiModes & mode3)
            emitAfter(data, end, Event::columnMode, sink);
        if (m_csiModes & mode47)
            emitAfter(data, end, final == 'h' ? Event::alternateScreenOn : Event::alternateScreenOff, sink);
        if (final == 'l' && (m_csiModes & (mode1048 | mode1049)))
            emitAfter(data, end, Event::cursorRestored, sink);
    } else if (!m_csiLeader && final == 'u') {
        emitAfter(data, end, Event::cursorRestored, sink);
    } else if (!m_csiLeader && final == 'b') {
        // As xterm: REP repeats a character only when it came right before (text, and nothing libvterm runs after
        // it, this REP's own bytes aside); any control or sequence between, another REP too, leaves nothing to
        // repeat.
        flush(data, m_spanStart, m_escapeStart, textStart, sink);
        m_spanStart = m_escapeStart;
        const bool afterText = m_wroteText;
        writeUpToSequence(data, sink);
        m_spanStart = end + 1;
        if (afterText)
            sink.vtEvent(Event::repeat, std::clamp(m_csiFirstParam, 1, maxRepeatCount));
    } else if (!m_csiLeader && (final == 'r' || final == 's')) {
        emitAfter(data, end, final == 'r' ? Event::topMargin : Event::leftMargin, sink, std::max(m_csiFirstParam, 1));
    }
}

// Writes what precedes a sequence or string that begins at `start` and itself never reaches libvterm. Its ESC
// would have ended whatever libvterm was left inside (a string, or an escape or CSI the ESC cut short, which would
// otherwise take the bytes after the withheld one for its own): CAN ends it there as the ESC would have, and does
// nothing otherwise.
void OutputFeeder::writeUpTo(const char* data, size_t start, Sink& sink) {
    flush(data, m_spanStart, start, sink);
    const char cancel = char(CAN);
    write(&cancel, 1, false, sink);
}

void OutputFeeder::writeUpToSequence(const char* data, Sink& sink) {
    writeUpTo(data, m_escapeStart, sink);
}

// The sequence that began at m_escapeStart never reaches libvterm; byte `at` is read again in the
// dropping state.
void OutputFeeder::dropSequence(const char* data, size_t at, Sink& sink) {
    writeUpToSequence(data, sink);
    m_spanStart = at;
    m_state = State::discardSequence;
}

void OutputFeeder::scan(const char* data, size_t length, size_t i, Sink& sink) {
    m_textStart = 0;
    while (i < length) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::normal: {
            // Plain text: jump to the next ESC, writing long runs in slices cut between characters.
            // The byte that ended a sequence is no part of the text: libvterm swallowed it.
            const size_t textFrom = std::max(m_spanStart, m_textStart);
            if (i - m_spanStart >= maxWrite) {
                const size_t cut = i - unfinishedCharacter(data, textFrom, i);
                flush(data, m_spanStart, cut, sink);
                m_spanStart = cut;
            }
            const size_t limit = std::min(length, m_spanStart + maxWrite);
            const void* esc = std::memchr(data + i, ESC, limit - i);
            const size_t textEnd = esc ? size_t(static_cast<const char*>(esc) - data) : limit;
            // Characters that start in this text (a lead held back at the end of the last read starts it): a C1
            // control is dropped, a broken character shows as U+FFFD. Either way no lead waits in libvterm.
            size_t at = std::max(i, textFrom);
            std::optional<Character> mended;
            while ((at = findLead(data, at, textEnd)) < textEnd) {
                const Character character = examineCharacter(data, at, length);
                if (character.kind == Character::Kind::c1Control || character.kind == Character::Kind::broken) {
                    mended = character;
                    break;
                }
                at = character.kind == Character::Kind::whole ? character.end : textEnd;
            }
            if (mended) {
                flush(data, m_spanStart, at, sink);
                const std::string bytes = mendedCharacter(data, at, *mended);
                if (!bytes.empty()) {
                    const auto last = static_cast<unsigned char>(bytes.back());
                    write(bytes.data(), bytes.size(), last >= 0x20 && last != 0x7f, sink);
                }
                m_spanStart = i = mended->end;
                continue;
            }
            if (!esc) {
                i = limit;
                continue;
            }
            m_escapeStart = size_t(static_cast<const char*>(esc) - data);
            m_state = State::escape;
            i = m_escapeStart + 1;
            continue;
        }
        case State::discardSequence:
            if (c == ESC) {
                m_spanStart = i;
                m_escapeStart = i;
                m_state = State::escape;
            } else if (c >= 0x40 || c == CAN || c == SUB) {
                // Its final byte (or a byte no sequence holds) ends it.
                endSequence(i);
                m_spanStart = i + 1;
            }
            ++i;
            continue;
        case State::discard:
            if (c == BEL) {
                endSequence(i);
                m_spanStart = i + 1;
            } else if (c == ESC) {
                m_state = State::escapeInDiscard;
            } else if (c == CAN || c == SUB) {
                endSequence(i);
                m_spanStart = i + 1;
            }
            ++i;
            continue;
        case State::escapeInDiscard:
            if (c == '\\') {
                endSequence(i);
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
                endSequence(i); // libvterm drops the string too
                if (m_kind == StringKind::ignored) {
                    writeUpTo(data, m_stringStart, sink);
                    m_spanStart = i + 1;
                }
            } else if (isStringNoise(c)) {
                m_stringNeedsCleaning = true;
            }
            ++i;
            if ((m_state == State::string || m_state == State::escapeInString) && i - m_stringStart > maxStringLength) {
                // Too long to be anything we use: drop it whole.
                writeUpTo(data, m_stringStart, sink);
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
            // ESC inside a string aborts it and starts a new sequence. The string never reaches libvterm: past
            // the ESC it stays in the string across controls, NUL and DEL, and takes a `\` after them for the
            // string's end, read to a length of -1 (on into whatever bytes follow in that write).
            flush(data, m_spanStart, m_stringStart, sink);
            m_spanStart = i - 1;
            m_escapeStart = i - 1;
            m_state = State::escape;
            continue;
        default:
            break;
        }

        // Escape and control sequences: mirror libvterm's parser closely enough to know where
        // strings start, which sequences it cannot hold and which ones need telling about.
        if (c == ESC) {
            m_escapeStart = i;
            m_state = State::escape;
            ++i;
            continue;
        }
        if (c == CAN || c == SUB) {
            endSequence(i);
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            ++i; // executed by libvterm without leaving the sequence
            continue;
        }
        if (i - m_escapeStart >= maxSequenceLength) {
            dropSequence(data, i, sink);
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
                startCsi();
            } else if (c >= 0x20 && c <= 0x2f) {
                m_state = State::escapeIntermediate;
                m_escapeIntermediates = 1;
                m_escapeIntermediate = c;
            } else if (c >= 0x80) {
                // libvterm passes over it and stays in the escape, as here.
            } else {
                endSequence(i);
                if (c == 'c') {
                    // RIS: the screen runs it, when the read may still ask for that much.
                    writeUpToSequence(data, sink);
                    m_spanStart = i + 1;
                    sink.vtEvent(Event::fullReset, 0);
                } else if (c == '8')
                    emitAfter(data, i, Event::cursorRestored, sink);
            }
            break;
        case State::escapeIntermediate:
            if (c == '[' || c == ']' || c == 'P') {
                // One escape sequence that means nothing, which libvterm takes for a CSI, OSC or DCS.
                dropSequence(data, i, sink);
                continue;
            }
            if (c >= 0x30 && c < 0x80) {
                endSequence(i);
                if (c == '8' && m_escapeIntermediates == 1 && m_escapeIntermediate == '#') {
                    // DECALN: libvterm would print every cell of the screen as a glyph of its own.
                    writeUpToSequence(data, sink);
                    m_spanStart = i + 1;
                    sink.vtEvent(Event::alignmentTest, 0);
                }
            } else if (c >= 0x20 && c <= 0x2f) {
                ++m_escapeIntermediates;
            }
            break;
        case State::csi:
            if (m_csiPhase == CsiPhase::leader) {
                if (c >= 0x3c && c <= 0x3f) {
                    m_csiPrivate = c == '?' && !m_csiLeader;
                    m_csiLeader = true;
                    break;
                }
                m_csiPhase = CsiPhase::parameters;
            }
            if (m_csiPhase == CsiPhase::parameters) {
                if (c >= '0' && c <= '9') {
                    m_csiParam = std::min((m_csiParam < 0 ? 0 : m_csiParam) * 10 + (c - '0'), 100000);
                    break;
                }
                if (c == ';' || c == ':') {
                    endParameter();
                    if (++m_csiSeparators >= maxCsiParameters) {
                        dropSequence(data, i, sink);
                        continue;
                    }
                    break;
                }
                endParameter();
                m_csiPhase = CsiPhase::intermediates;
            }
            if (c >= 0x20 && c <= 0x2f) {
                m_csiIntermediate = true;
            } else {
                // A final byte runs the sequence; anything else ends it unrun.
                const size_t textStart = m_textStart;
                endSequence(i);
                if (c >= 0x40 && c <= 0x7e)
                    finishCsi(data, i, c, textStart, sink);
            }
            break;
        default:
            break;
        }
        ++i;
    }

    // End of the bytes at hand: write what is complete, hold back what is not.
    size_t holdFrom = length;
    switch (m_state) {
    case State::string:
    case State::escapeInString:
        holdFrom = m_stringStart;
        break;
    case State::escape:
    case State::escapeIntermediate:
    case State::csi:
        holdFrom = m_escapeStart;
        break;
    case State::discard:
    case State::escapeInDiscard:
    case State::discardSequence:
        m_spanStart = length;
        break;
    case State::normal:
        holdFrom = length - unfinishedCharacter(data, std::max(m_spanStart, m_textStart), length);
        break;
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
