/*
 * Keeps images of rows under a hash of their cells, up to a fixed number of entries. After a miss
 * in find(), an image from blankImage() can be drawn and handed to insert(), which evicts the
 * least recently used entries to make room. Images that leave go to a spare list, where
 * blankImage() looks for storage of the right size.
 */
#include "terminal/emulator/RowImageCache.h"

#include <algorithm>
#include <cstring>

namespace orvanta::terminal::emulator {

namespace {
// Cells past the column count are ignored, and a shorter row keeps its own length: 80 cells at 120
// columns give 80.
size_t usedCells(const std::vector<Cell>& cells, int columns) {
    return std::min(cells.size(), size_t(std::max(columns, 0)));
}
} // namespace

uint64_t RowImageCache::keyOf(const std::vector<Cell>& cells, int columns) {
    const size_t n = usedCells(cells, columns);
    const auto* words = reinterpret_cast<const uint64_t*>(cells.data());
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    for (size_t i = 0; i < n * sizeof(Cell) / sizeof(uint64_t); ++i) {
        h ^= words[i];
        h *= 0xff51afd7ed558ccdull;
        // Multiplying carries bits only upwards; the shift brings the high half down again before
        // the next word.
        h ^= h >> 32;
    }
    return h;
}

const QImage* RowImageCache::find(const std::vector<Cell>& cells, int columns) {
    auto it = m_entries.find(keyOf(cells, columns));
    if (it == m_entries.end())
        return nullptr;
    const size_t n = usedCells(cells, columns);
    // The hash picks the entry; the cells decide.
    if (it->second.cells.size() != n ||
        !std::equal(cells.begin(), cells.begin() + ptrdiff_t(n), it->second.cells.begin()))
        return nullptr;
    it->second.lastUse = ++m_clock;
    return &it->second.image;
}

const QImage& RowImageCache::insert(const std::vector<Cell>& cells, int columns, QImage image) {
    while (m_entries.size() >= m_capacity) {
        // Stamps come from one rising clock, so of 4, 9 and 6 the entry with 4 goes.
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        recycle(std::move(oldest->second.image));
        m_entries.erase(oldest);
    }
    const size_t n = usedCells(cells, columns);
    // A different row with the same hash is overwritten here, as one key holds one row.
    Entry& e = m_entries[keyOf(cells, columns)];
    e.cells.assign(cells.begin(), cells.begin() + ptrdiff_t(n));
    e.image = std::move(image);
    e.lastUse = ++m_clock;
    return e.image;
}

void RowImageCache::clear() {
    for (auto& [key, entry] : m_entries)
        recycle(std::move(entry.image));
    m_entries.clear();
}

// An image not taken here stays with its entry and is freed with it.
void RowImageCache::recycle(QImage&& image) {
    if (m_spare.size() < m_capacity && !image.isNull())
        m_spare.push_back(std::move(image));
}

QImage RowImageCache::blankImage(QSize size, qreal devicePixelRatio) {
    QImage image;
    auto it = std::find_if(m_spare.begin(), m_spare.end(), [&](const QImage& i) { return i.size() == size; });
    if (it != m_spare.end()) {
        image = std::move(*it);
        m_spare.erase(it);
    } else {
        m_spare.clear(); // another size: the grid or the scale changed
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    // A reused image still has its old ratio and drawing, so both are set again.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

} // namespace orvanta::terminal::emulator
