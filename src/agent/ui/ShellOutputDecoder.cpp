/*
 * Turns a growing stream of terminal output into pieces of styled text, marks and line breaks.
 * feed() runs a state machine over the characters: in the ground state it gathers runs of plain
 * text, in the others it steps through an escape sequence, and a finished SGR goes to applySgr(),
 * which changes the style that later pieces carry. State, parameters, style and a pending carriage
 * return outlive the call, so each stream needs a decoder of its own, fed in order and without
 * repeats.
 */
#include "agent/ui/ShellOutputDecoder.h"

#include "agent/AgentText.h"
#include "terminal/emulator/TerminalPalette.h"

namespace orvanta::agent::ui {

namespace {

constexpr char16_t esc = 0x1B;
// Longer parameter strings are no SGR anyone writes: the sequence is dropped, and its parameters are not kept.
constexpr qsizetype maxParams = 64;

// One palette, made at the first indexed colour and shared by all decoders.
const terminal::emulator::ResolvedPalette& palette() {
    static const terminal::emulator::ResolvedPalette resolved;
    return resolved;
}

// An index out of range goes to the nearest end: 300 gives entry 255, where the bare cast to
// uint8_t would wrap it to 44.
QColor indexed(int index) {
    return QColor::fromRgb(palette().indexed(uint8_t(std::clamp(index, 0, 255))));
}

// Characters the text document would take for structure rather than text (block and frame separators).
bool isStructural(char16_t c) {
    // 0x202D and 0x202C are the lineStart and lineEnd that ReadOnlyTextView puts around lines and
    // leaves out of copies; let through as text, they would pass for the view's own.
    return c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 || c == 0x202C || c == 0x202D;
}

} // namespace

// Called before text or a mark is added, since only then is it known that no line feed came:
// "ab\rcd" becomes ab, a line break and cd.
void ShellOutputDecoder::endReturn(QList<Piece>& out) {
    // A carriage return that no line feed followed starts a new line, unless the line is new already.
    if (m_pendingReturn && !m_atLineStart)
        lineBreak(out);
    m_pendingReturn = false;
}

void ShellOutputDecoder::text(QList<Piece>& out, QStringView run) {
    // An empty run must leave before endReturn(): at the line feed of "\r\n" the run is empty, and
    // settling the return there would break the line twice.
    if (run.isEmpty())
        return;
    endReturn(out);
    m_atLineStart = false;
    // Pieces join only within the list of one call and in the same style: "a\tb" comes out as one
    // piece although the tab is added by itself.
    if (!out.isEmpty() && out.last().kind == Piece::Kind::text && out.last().style == m_style)
        out.last().text += run;
    else
        out.append(Piece{Piece::Kind::text, run.toString(), m_style});
}

void ShellOutputDecoder::mark(QList<Piece>& out, char32_t c) {
    endReturn(out);
    m_atLineStart = false;
    out.append(Piece{Piece::Kind::mark, text::markFor(c), m_style});
}

void ShellOutputDecoder::lineBreak(QList<Piece>& out) {
    out.append(Piece{Piece::Kind::lineBreak, QString(), m_style});
    m_atLineStart = true;
}

QList<ShellOutputDecoder::Piece> ShellOutputDecoder::feed(QStringView input) {
    QList<Piece> out;
    qsizetype runStart = 0;
    // Hands on the plain text from runStart up to, but not including, `at`. The caller moves
    // runStart afterwards.
    const auto endRun = [&](qsizetype at) {
        if (m_state == State::ground)
            text(out, input.mid(runStart, at - runStart));
    };
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char16_t c = input.at(i).unicode();
        switch (m_state) {
        case State::ground:
            if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && !isStructural(c))
                continue; // part of the text run
            endRun(i);
            runStart = i + 1;
            if (c == esc) {
                m_state = State::escape;
            } else if (c == u'\r') {
                m_pendingReturn = true;
            } else if (c == u'\n') {
                // "\r\n" (also "\r\r\n") is one line break.
                m_pendingReturn = false;
                lineBreak(out);
            } else if (c == u'\t') {
                text(out, u"\t");
            } else if (c == 0x07) {
                // The bell rings nowhere.
            } else if (c == 0x9B) {
                // 0x9B, 0x9D and the four string openers below are the one-character forms of ESC
                // [, ESC ] and the like, so they lead to the same states.
                m_state = State::csi;
                m_params.clear();
                m_sgr = true;
            } else if (c == 0x9D) {
                m_state = State::osc;
            } else if (c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F) {
                m_state = State::stringBody;
            } else {
                mark(out, c);
            }
            continue;
        case State::escape:
            if (c == u'[') {
                m_state = State::csi;
                m_params.clear();
                m_sgr = true;
            } else if (c == u']') {
                m_state = State::osc;
            } else if (c == u'P' || c == u'X' || c == u'^' || c == u'_') {
                m_state = State::stringBody;
            } else if (c >= 0x20 && c <= 0x2F) {
                // ESC ( B comes this way: "(" is an intermediate, and B then ends the sequence.
                m_state = State::escapeIntermediate;
            } else if (c == esc) {
                // A new escape begins.
            } else if (c < 0x20 || c > 0x7E) {
                // A control (or any other character) cuts the escape short and counts on its own.
                m_state = State::ground;
                // Stepping back makes the loop read the same character again in the ground state,
                // so a line feed here still breaks the line.
                --i;
            } else {
                // A two-character sequence: ESC 7, ESC =, ESC M, ...
                m_state = State::ground;
            }
            break;
        case State::escapeIntermediate:
            if (c >= 0x30 && c <= 0x7E) {
                m_state = State::ground;
            } else if (c == esc) {
                m_state = State::escape;
            } else if (c < 0x20 || c > 0x7E) {
                m_state = State::ground;
                --i;
            }
            break;
        case State::csi:
            if (c >= 0x40 && c <= 0x7E) {
                if (c == u'm' && m_sgr)
                    applySgr();
                m_state = State::ground;
            } else if (c >= 0x30 && c <= 0x3F) {
                // Private markers (<, =, >, ?) make it no SGR.
                if (c >= 0x3C)
                    m_sgr = false;
                if (m_params.size() < maxParams)
                    m_params += QChar(c);
                else
                    m_sgr = false;
            } else if (c >= 0x20 && c <= 0x2F) {
                m_sgr = false;
            } else if (c == esc) {
                m_state = State::escape;
            } else {
                // A control or anything else ends the sequence unfinished; the character counts as output.
                m_state = State::ground;
                runStart = i;
                --i;
            }
            break;
        case State::osc:
        case State::stringBody:
            // BEL ends an OSC only; in the other strings it is dropped with the rest of the
            // content.
            if (c == 0x07 && m_state == State::osc)
                m_state = State::ground;
            else if (c == 0x9C)
                m_state = State::ground;
            else if (c == esc)
                m_state = State::stringEscape;
            break;
        case State::stringEscape:
            // ESC \ ends the string; any other escape ends it too and begins anew.
            if (c == u'\\') {
                m_state = State::ground;
            } else {
                m_state = State::escape;
                // Read again as the character after ESC, so an ESC [ within a string opens a CSI
                // sequence.
                --i;
            }
            break;
        }
        // The next run starts behind a character that was no plain text; where --i stepped back, i
        // + 1 is that very character. Plain text skips this line by its `continue`, which keeps
        // the start of its run.
        runStart = i + 1;
    }
    endRun(input.size());
    return out;
}

// Applies the parameters in order, each to the style the one before left: "0;1;31" clears it, sets
// bold, then takes palette entry 1 as the foreground. Codes with no branch below change nothing.
void ShellOutputDecoder::applySgr() {
    // Parameters separated by ';', sub-parameters by ':' (38:2::r:g:b); an empty one is 0.
    QList<QList<int>> params;
    for (const QStringView field : QStringView(m_params).split(u';')) {
        QList<int> sub;
        for (const QStringView part : field.split(u':'))
            sub << std::min(part.toInt(), 0xFFFF);
        params << sub;
    }
    if (params.isEmpty())
        params << QList<int>{0};
    // An extended colour: 5;n or 2;r;g;b, from sub-parameters or from the parameters that follow.
    const auto extended = [&](qsizetype& i) -> QColor {
        // 38:5:196 is one parameter and leaves the spec 5, 196 here; 38;5;196 is three and leaves
        // it empty, so the spec is gathered from the parameters that follow.
        QList<int> spec = params.at(i).mid(1);
        if (spec.isEmpty()) {
            const int kind = i + 1 < params.size() ? params.at(i + 1).value(0) : -1;
            const qsizetype count = kind == 5 ? 1 : kind == 2 ? 3 : 0;
            spec << kind;
            for (qsizetype k = 0; k < count && i + 2 + k < params.size(); ++k)
                spec << params.at(i + 2 + k).value(0);
            // Moves i to the last parameter used, as the outer loop adds one more: for 38;5;196 it
            // goes from 0 to 2. If 38 stands last, the min is -1 and i stays where it is.
            i += 1 + std::min<qsizetype>(count, params.size() - i - 2);
        } else if (spec.value(0) == 2 && spec.size() == 5) {
            spec.removeAt(1); // the colour space id of 38:2:id:r:g:b
        }
        if (spec.value(0) == 5 && spec.size() >= 2)
            return indexed(spec.at(1));
        if (spec.value(0) == 2 && spec.size() >= 4)
            return QColor(std::clamp(spec.at(1), 0, 255), std::clamp(spec.at(2), 0, 255), std::clamp(spec.at(3), 0, 255));
        // An incomplete or unknown spec gives an invalid colour, which the style takes as the
        // default.
        return {};
    };
    for (qsizetype i = 0; i < params.size(); ++i) {
        const int p = params.at(i).value(0);
        if (p == 0) {
            m_style = {};
        } else if (p == 1) {
            m_style.bold = true;
        } else if (p == 2) {
            m_style.faint = true;
        } else if (p == 3) {
            m_style.italic = true;
        } else if (p == 4) {
            m_style.underline = true;
        } else if (p == 7) {
            m_style.inverse = true;
        } else if (p == 22) {
            // Bold and faint share one code that ends them.
            m_style.bold = m_style.faint = false;
        } else if (p == 23) {
            m_style.italic = false;
        } else if (p == 24) {
            m_style.underline = false;
        } else if (p == 27) {
            m_style.inverse = false;
        } else if (p >= 30 && p <= 37) {
            m_style.foreground = indexed(p - 30);
        } else if (p == 38) {
            m_style.foreground = extended(i);
        } else if (p == 39) {
            m_style.foreground = {};
        } else if (p >= 40 && p <= 47) {
            m_style.background = indexed(p - 40);
        } else if (p == 48) {
            m_style.background = extended(i);
        } else if (p == 49) {
            m_style.background = {};
        } else if (p >= 90 && p <= 97) {
            // The bright colours follow the eight normal ones in the palette: 91 gives entry 9.
            m_style.foreground = indexed(p - 90 + 8);
        } else if (p >= 100 && p <= 107) {
            m_style.background = indexed(p - 100 + 8);
        }
    }
}

} // namespace orvanta::agent::ui
