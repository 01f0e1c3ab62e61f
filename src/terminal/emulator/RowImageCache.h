// Rendered text of recently painted rows, so that a row whose cells have not changed (a repaint
// under an animation, or a line that moved up when the output scrolled) is blitted instead of
// being drawn glyph by glyph again.
#pragma once

#include "terminal/emulator/TerminalLine.h"

#include <QImage>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvanta::terminal::emulator {

class RowImageCache {
  public:
    // Forgets the rows; their images are kept for reuse.
    void clear();
    void setCapacity(size_t entries) { m_capacity = std::max<size_t>(entries, 1); }

    // The image made for exactly these cells (the first `columns` of them), or null.
    const QImage* find(const std::vector<Cell>& cells, int columns);
    const QImage& insert(const std::vector<Cell>& cells, int columns, QImage image);
    // A transparent image of this size, reusing the memory of a dropped row when there is one
    // (fresh large allocations cost page faults on every row).
    QImage blankImage(QSize size, qreal devicePixelRatio);

  private:
    struct Entry {
        std::vector<Cell> cells;
        QImage image;
        uint64_t lastUse = 0;
    };
    static uint64_t keyOf(const std::vector<Cell>& cells, int columns);

    void recycle(QImage&& image);

    std::unordered_map<uint64_t, Entry> m_entries;
    std::vector<QImage> m_spare;
    size_t m_capacity = 64;
    uint64_t m_clock = 0;
};

} // namespace orvanta::terminal::emulator
