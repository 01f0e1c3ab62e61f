// Cuts the program's output into the writes that libvterm 0.1.4 can take.
//
// That release loses the start of an OSC or DCS string split across two writes (and calls back
// with a bogus length when the ST is split), keeps at most 64 bytes of a string that contains
// control characters, and executes those controls on the screen. It also prints the body of
// SOS/PM/APC strings as text, and sizes a stack buffer by the length of each write. So the
// feeder holds back an unterminated string (bounded) and a trailing lone ESC until the rest
// arrives, strips control characters from inside strings, drops SOS/PM/APC strings and strings
// over the bound, writes at most `maxWrite` bytes of text at a time, and reports the resets that
// libvterm does not tell about (RIS, DECCOLM) at their place in the stream.
#pragma once

#include <cstddef>
#include <string>

namespace orvanta::terminal::emulator {

class OutputFeeder {
  public:
    enum class Reset { fullReset, columnMode };

    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void vtWrite(const char* bytes, size_t length) = 0;
        virtual void vtReset(Reset kind) = 0;
    };

    static constexpr size_t maxStringLength = 64 * 1024;
    static constexpr size_t maxWrite = 16 * 1024;

    void feed(const char* bytes, size_t length, Sink& sink);
    // Forgets held-back bytes and parser state (after the emulator was reset from outside).
    void reset();
    size_t heldBackBytes() const { return m_held.size(); }

  private:
    enum class State { normal, escape, escapeIntermediate, csi, string, escapeInString, discard, escapeInDiscard };
    enum class StringKind { osc, dcs, ignored };

    void scan(const char* data, size_t length, size_t start, Sink& sink);
    void flush(const char* data, size_t from, size_t to, Sink& sink);
    void finishString(const char* data, size_t end, Sink& sink);

    State m_state = State::normal;
    StringKind m_kind = StringKind::osc;
    std::string m_held;     // bytes not yet given to libvterm: an open string or a lone ESC
    size_t m_spanStart = 0; // first byte of the current buffer not yet written
    size_t m_escapeStart = 0;
    size_t m_stringStart = 0; // offset of the ESC that opened the current string
    bool m_stringNeedsCleaning = false;
    bool m_csiPrivate = false;
    bool m_csiHasMode3 = false;
    int m_csiParam = -1;
};

} // namespace orvanta::terminal::emulator
