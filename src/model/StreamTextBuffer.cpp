/*
 * Splits streamed text into what may be shown and what must wait. push() gathers pieces in
 * m_pending, looks there for the stop sequence, and moves all but an undecided tail to m_ready,
 * which takeReady() empties; takeRest() is for the end, as it also gives up the tail.
 */
#include "model/StreamTextBuffer.h"

#include <algorithm>

namespace orvanta::model {

// Walks back over at most four bytes to a lead byte and compares the length it announces with the
// bytes present: after E2 82 the lead is at i = 2 and needs 3, so 2 is returned.
std::size_t incompleteUtf8Tail(std::string_view text) {
    const std::size_t look = std::min<std::size_t>(4, text.size());
    for (std::size_t i = 1; i <= look; ++i) {
        const auto c = static_cast<unsigned char>(text[text.size() - i]);
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte: keep looking for the lead
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > i ? i : 0;
    }
    return 0;
}

StreamTextBuffer::StreamTextBuffer(std::string stopSequence) : m_stop(std::move(stopSequence)) {}

bool StreamTextBuffer::push(std::string_view piece) {
    if (m_stopped)
        return true;
    m_pending.append(piece);
    if (!m_stop.empty()) {
        const std::size_t at = m_pending.find(m_stop);
        if (at != std::string::npos) {
            m_ready.append(m_pending, 0, at);
            m_pending.clear();
            m_stopped = true;
            return true;
        }
    }
    // The longest tail that could still grow into the stop sequence.
    std::size_t held = 0;
    // Tries the longest proper prefix first, as a whole stop sequence was ruled out above. With
    // the stop "<|im_end|>" and "ok<|im" pending, four bytes are held and "ok" moves on.
    for (std::size_t k = std::min(m_stop.size() - (m_stop.empty() ? 0 : 1), m_pending.size()); k > 0; --k) {
        if (std::string_view(m_pending).substr(m_pending.size() - k) == std::string_view(m_stop).substr(0, k)) {
            held = k;
            break;
        }
    }
    held += incompleteUtf8Tail(std::string_view(m_pending).substr(0, m_pending.size() - held));
    const std::size_t safe = m_pending.size() - held;
    m_ready.append(m_pending, 0, safe);
    m_pending.erase(0, safe);
    return false;
}

std::string StreamTextBuffer::takeReady() {
    std::string out;
    out.swap(m_ready);
    return out;
}

std::string StreamTextBuffer::takeRest() {
    std::string out = takeReady();
    out += m_pending;
    m_pending.clear();
    return out;
}

} // namespace orvanta::model
