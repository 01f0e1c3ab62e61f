// Values that cells refer to by a small id (hyperlink targets, combining sequences): each distinct
// value is stored once; finding or adding one costs one hash lookup. The table is bounded in
// entries and bytes. Ids are given back by sweep(), with the set of ids still held by some cell,
// and never change their meaning while a cell holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orvanta::terminal::emulator {

template <class Value> class InternTable {
  public:
    // Ids run from `firstId` to `firstId + maxEntries - 1`; 0 is never given out when firstId > 0.
    InternTable(uint32_t firstId, size_t maxEntries, size_t maxBytes)
        : m_firstId(firstId), m_maxEntries(maxEntries), m_maxBytes(maxBytes) {}

    // The id of `value`, adding it when new; nothing when the table is full.
    std::optional<uint32_t> intern(Value&& value, size_t bytes) {
        if (auto it = m_ids.find(value); it != m_ids.end())
            return it->second;
        if (m_bytes + bytes > m_maxBytes || (m_free.empty() && m_slots.size() >= m_maxEntries)) {
            ++m_refused;
            return std::nullopt;
        }
        size_t slot;
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
        } else {
            slot = m_slots.size();
            m_slots.emplace_back();
        }
        auto [it, added] = m_ids.emplace(std::move(value), uint32_t(slot) + m_firstId);
        m_slots[slot] = {&it->first, bytes};
        m_bytes += bytes;
        ++m_added;
        return it->second;
    }

    const Value* find(uint32_t id) const {
        if (id < m_firstId || id - m_firstId >= m_slots.size())
            return nullptr;
        return m_slots[id - m_firstId].value;
    }

    // Ids handed out or refused since the last sweep: how much a sweep could win.
    size_t churn() const { return m_added + m_refused; }
    bool isFull() const { return m_refused > 0; }
    size_t size() const { return m_ids.size(); }
    size_t bytes() const { return m_bytes; }
    // One past the largest id in use, the size of the mask sweep() takes.
    uint32_t idLimit() const { return m_firstId + uint32_t(m_slots.size()); }

    // Frees every entry whose id is not set in `live` (indexed by id).
    void sweep(const std::vector<bool>& live) {
        for (size_t slot = 0; slot < m_slots.size(); ++slot) {
            Slot& s = m_slots[slot];
            const uint32_t id = uint32_t(slot) + m_firstId;
            if (!s.value || (id < live.size() && live[id]))
                continue;
            m_bytes -= s.bytes;
            m_ids.erase(*s.value);
            s = {};
            m_free.push_back(slot);
        }
        m_added = 0;
        m_refused = 0;
    }

    void clear() {
        m_ids.clear();
        m_slots.clear();
        m_free.clear();
        m_bytes = 0;
        m_added = 0;
        m_refused = 0;
    }

  private:
    struct Slot {
        const Value* value = nullptr; // the key in m_ids; nodes do not move
        size_t bytes = 0;
    };
    uint32_t m_firstId;
    size_t m_maxEntries;
    size_t m_maxBytes;
    std::unordered_map<Value, uint32_t> m_ids;
    std::vector<Slot> m_slots;
    std::vector<size_t> m_free;
    size_t m_bytes = 0;
    size_t m_added = 0;
    size_t m_refused = 0;
};

} // namespace orvanta::terminal::emulator
