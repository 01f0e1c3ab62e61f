#pragma once
// The newest bytes of a stream, up to a fixed amount. Once full it is a ring written in place, so that a
// command printing without end costs one copy per byte: no reallocation, nothing kept is moved.
#include <QByteArray>
#include <QByteArrayView>

namespace orvanta::terminal {

class OutputTail {
  public:
    explicit OutputTail(qsizetype capacity) : m_capacity(capacity) {}

    void append(QByteArrayView bytes);
    qsizetype size() const { return m_data.size(); }
    // Older bytes were dropped to make room.
    bool isTruncated() const { return m_truncated; }
    // The kept bytes, oldest first (copied into one block only when the ring has wrapped).
    QByteArray bytes() const;
    // Empties it; the storage is kept for the next use unless it grew large.
    void clear();

  private:
    static constexpr qsizetype reserveAllFrom = 64 * 1024;

    QByteArray m_data;     // grows up to m_capacity, then wraps
    qsizetype m_start = 0; // the oldest byte once full; the next write goes there
    qsizetype m_capacity;
    bool m_truncated = false;
};

} // namespace orvanta::terminal
