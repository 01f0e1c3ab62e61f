#pragma once
// Generated text on its way to a reader. A piece may end inside a UTF-8 character or inside what may turn out to be
// the stop sequence; such a tail is held back until the next piece decides it.
#include <string>
#include <string_view>

namespace orvanta::model {

class StreamTextBuffer {
  public:
    explicit StreamTextBuffer(std::string stopSequence);

    // Appends a piece. Returns true once the stop sequence is complete; it and anything after it are dropped, and
    // later pieces are ignored.
    bool push(std::string_view piece);

    // Text that can be handed on now (nothing held back is included).
    std::string takeReady();

    // At the end of generation: what is ready and what was held back (never the stop sequence).
    std::string takeRest();

    bool stopped() const { return m_stopped; }

  private:
    std::string m_stop;
    std::string m_ready;
    std::string m_pending;
    bool m_stopped = false;
};

// Bytes at the end of `text` that begin a UTF-8 character whose remaining bytes have not arrived (0 to 3).
std::size_t incompleteUtf8Tail(std::string_view text);

} // namespace orvanta::model
