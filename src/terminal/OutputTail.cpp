/*
 * Appends fill the buffer up to its capacity, then overwrite it in place; until it is full m_start
 * stays 0, which bytes() relies on to tell straight data from wrapped.
 */
#include "terminal/OutputTail.h"

#include <algorithm>
#include <cstring>

namespace orvanta::terminal {

void OutputTail::append(QByteArrayView bytes) {
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    if (n <= 0 || m_capacity <= 0)
        return;
    if (n >= m_capacity) {
        // An exact fill of an empty buffer drops nothing, so it does not count as truncation.
        m_truncated = m_truncated || m_data.size() > 0 || n > m_capacity;
        m_data.resize(m_capacity);
        std::memcpy(m_data.data(), p + n - m_capacity, size_t(m_capacity));
        m_start = 0;
        return;
    }
    if (m_data.size() < m_capacity) {
        // Past a small size the whole ring is reserved at once: growing step by step would copy what is
        // kept again at every step, and touch fresh memory for each copy.
        if (m_data.size() + n > m_data.capacity() && m_data.size() + n > reserveAllFrom)
            m_data.reserve(m_capacity);
        const qsizetype room = m_capacity - m_data.size();
        if (n <= room) {
            m_data.append(p, n);
            return;
        }
        m_data.append(p, room);
        p += room;
        n -= room;
        m_start = 0;
    }
    m_truncated = true;
    // Here n is below the capacity, so one wrap is enough: with capacity 10, m_start 8 and n 5,
    // two bytes go to index 8, three to index 0, and m_start becomes 3.
    const qsizetype first = std::min(n, m_capacity - m_start);
    char* ring = m_data.data();
    std::memcpy(ring + m_start, p, size_t(first));
    std::memcpy(ring, p + first, size_t(n - first));
    m_start = (m_start + n) % m_capacity;
}

QByteArray OutputTail::bytes() const {
    if (m_start == 0)
        return m_data;
    QByteArray out(m_data.size(), Qt::Uninitialized);
    const qsizetype older = m_data.size() - m_start;
    std::memcpy(out.data(), m_data.constData() + m_start, size_t(older));
    std::memcpy(out.data() + older, m_data.constData(), size_t(m_start));
    return out;
}

void OutputTail::clear() {
    if (m_data.capacity() > 1024 * 1024)
        m_data = QByteArray();
    else
        m_data.resize(0);
    // A stale offset would make bytes() compute a negative length for the older part.
    m_start = 0;
    m_truncated = false;
}

} // namespace orvanta::terminal
