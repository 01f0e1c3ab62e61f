// Cuts the program's output into the writes that libvterm 0.1.4 can take.
//
// That release
//  - loses the start of an OSC or DCS string split across two writes (and calls back with a bogus
//    length when the ST is split), keeps at most 64 bytes of a string that contains control
//    characters, and executes those controls on the screen;
//  - stays inside a string after an ESC that controls, NUL or DEL follow, takes a `\` after them for
//    ST and reads the string on past it into the rest of that write (up to those 64 bytes), so the
//    title took in text whose length depended on where the write ended;
//  - prints the body of SOS/PM/APC strings as text;
//  - writes past its argument array when a CSI carries more than 16 parameters and
//    sub-parameters (heap corruption, found at vterm_free);
//  - loses a UTF-8 character whose bytes come in two writes when text precedes it in the first;
//  - restores a saved cursor without clamping it to a screen that has shrunk since;
//  - keeps a top or left margin (DECSTBM, DECSLRM) past the edge of a screen that has shrunk since,
//    then scrolls a region of negative size (a memmove of negative length: heap corruption);
//  - sizes a stack buffer by the length of each write;
//  - ignores DEC private mode 47 (the older alternate-screen switch);
//  - loops for ever on REP (CSI n b) when no character came before it;
//  - prints every cell of the screen as a glyph of its own for DECALN (ESC # 8), three bytes;
//  - starts a CSI, OSC or DCS at ESC `[`, `]` or `P` even after intermediates (ESC % [ is a CSI to
//    it), past every check above;
//  - passes over bytes 0x80 to 0xFF inside an escape sequence and stays in it (ESC 0xFF [ is a CSI
//    to it);
//  - prints a C1 control written in UTF-8 (U+0080 to U+009F) with a width of -1, moving the
//    cursor back a column (off the screen at column 0);
//  - keeps a UTF-8 lead byte waiting for its continuation bytes across controls, bytes 0xFE and 0xFF,
//    escape sequences (resets too) and the end of a write, so that bytes far apart make one character,
//    a C1 control among them;
//  - joins combining marks that start a write to the glyph before only while its cursor is past that
//    glyph: after a glyph in the last column of a line (a wrap pending) it prints them alone at the start
//    of the next line, so where a read ends decides where they go;
//  - restores a saved cursor (mode 1048/1049) onto a double-width line past the line's half, reports
//    that position, then moves the cursor back onto the line without telling when that is where the
//    cursor was before the sequence;
//  - answers a status request (DECRQSS) for a setting it does not report through a format that reads the
//    request's length as a string pointer.
// So the feeder holds back an unterminated string (bounded), an unfinished escape or control
// sequence (bounded) and an unfinished UTF-8 character (never the byte that ended a sequence: libvterm
// swallows it, and with it held back or read as a C1 control libvterm stayed in the sequence, taking the
// text after it for parameters) until the rest arrives; strips control
// characters from inside strings; drops strings an ESC cuts short, SOS/PM/APC strings, strings over the bound, control
// sequences over their bound, CSIs with too many parameters and escape sequences with intermediates
// that libvterm would take for a CSI, OSC or DCS, and C1 controls written in UTF-8 (also with controls between their
// two bytes); shows a character that an escape sequence, text, another lead or too many controls break as U+FFFD, so no
// lead waits in libvterm past its write; writes at most `maxWrite` bytes of
// text at a time, cut between characters; tells with each write whether it continues the text the last
// one ended with (the screen joins marks there itself); and reports at their place in the stream what
// libvterm does not tell about or gets wrong: DECCOLM, mode 47, cursor restores (after which the screen takes
// libvterm's cursor as it is), margins set (the screen clears those a resize leaves off the screen), and RIS, REP
// and DECALN, which it takes over from libvterm (the screen bounds what a read may ask of them; REP only right
// after text, as xterm), and status requests libvterm cannot answer (the screen answers them as invalid).
#pragma once

#include <cstddef>
#include <string>

namespace orvanta::terminal::emulator {

class OutputFeeder {
  public:
    // fullReset: RIS, never given to libvterm. repeat: REP right after text, never given to libvterm; the argument
    // is its count (1 to maxRepeatCount). alignmentTest: DECALN, never given to libvterm. topMargin, leftMargin:
    // DECSTBM, DECSLRM; the argument is the margin asked for, counted from 1. unreportedStatusRequest: DECRQSS for a
    // setting libvterm does not report, never given to libvterm.
    enum class Event {
        fullReset,
        columnMode,
        alternateScreenOn,
        alternateScreenOff,
        cursorRestored,
        repeat,
        alignmentTest,
        topMargin,
        leftMargin,
        unreportedStatusRequest
    };

    class Sink {
      public:
        virtual ~Sink() = default;
        // continuesText: the last write ended with text and these bytes follow it with nothing libvterm sees
        // between (a read or a slice ended there, or what came between was dropped).
        virtual void vtWrite(const char* bytes, size_t length, bool continuesText) = 0;
        // Called right after the sequence that caused it was written.
        virtual void vtEvent(Event event, int argument) = 0;
    };

    static constexpr size_t maxStringLength = 64 * 1024;
    static constexpr size_t maxWrite = 16 * 1024;
    // Escape and control sequences (OSC/DCS strings aside) longer than this are dropped.
    static constexpr size_t maxSequenceLength = 256;
    // Parameters and sub-parameters of one CSI that libvterm can hold; xterm ignores what it
    // cannot hold, and so does the feeder.
    static constexpr int maxCsiParameters = 16;
    // xterm reads a parameter past 65,535 as 65,535.
    static constexpr int maxRepeatCount = 65535;

    void feed(const char* bytes, size_t length, Sink& sink);
    // Forgets held-back bytes and parser state (after the emulator was reset from outside).
    void reset();
    size_t heldBackBytes() const { return m_held.size(); }

  private:
    enum class State {
        normal,
        escape,
        escapeIntermediate,
        csi,
        discardSequence, // a control sequence being dropped, up to its final byte
        string,
        escapeInString,
        discard, // a string being dropped, up to its terminator
        escapeInDiscard
    };
    enum class StringKind { osc, dcs, ignored };
    enum class CsiPhase { leader, parameters, intermediates };
    // DEC private modes the feeder watches for.
    enum ModeFlag : unsigned { mode3 = 1, mode47 = 2, mode1048 = 4, mode1049 = 8 };

    void scan(const char* data, size_t length, size_t start, Sink& sink);
    void flush(const char* data, size_t from, size_t to, Sink& sink);
    // `textStart`: where text began that ends the span, if it does (see m_textStart).
    void flush(const char* data, size_t from, size_t to, size_t textStart, Sink& sink);
    void write(const char* bytes, size_t length, bool endsWithText, Sink& sink);
    // The sequence or string that ended at `last` is over: text may follow.
    void endSequence(size_t last);
    void finishString(const char* data, size_t end, Sink& sink);
    void startCsi();
    void endParameter();
    // The control sequence ending at `end` (its final byte) was written: report what it did. `textStart`: where
    // text may have begun before it.
    void finishCsi(const char* data, size_t end, unsigned char final, size_t textStart, Sink& sink);
    void writeUpTo(const char* data, size_t start, Sink& sink);
    void writeUpToSequence(const char* data, Sink& sink);
    void dropSequence(const char* data, size_t at, Sink& sink);
    void emitAfter(const char* data, size_t end, Event event, Sink& sink, int argument = 0);

    State m_state = State::normal;
    StringKind m_kind = StringKind::osc;
    std::string m_held;     // bytes not yet given to libvterm: an open string or sequence, a cut character
    size_t m_spanStart = 0; // first byte of the current buffer not yet written
    size_t m_escapeStart = 0;
    size_t m_stringStart = 0;      // offset of the ESC that opened the current string
    size_t m_textStart = 0;        // offset after the last sequence or string that ended in the current buffer
    int m_escapeIntermediates = 0; // of the escape sequence being read, and the first of them
    unsigned char m_escapeIntermediate = 0;
    bool m_wroteText = false; // the last write ended with text
    bool m_stringNeedsCleaning = false;

    CsiPhase m_csiPhase = CsiPhase::leader;
    bool m_csiPrivate = false; // its leader is '?'
    bool m_csiLeader = false;  // it has a leader at all
    bool m_csiIntermediate = false;
    int m_csiSeparators = 0;
    int m_csiParam = -1;
    int m_csiFirstParam = -1;
    unsigned m_csiModes = 0;
};

} // namespace orvanta::terminal::emulator
