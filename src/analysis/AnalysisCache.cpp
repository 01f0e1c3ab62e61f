/*
 * Keeps results in a list ordered by use, with a hash map from key to list position for lookup.
 * Both change together under one mutex, so each map entry points at a live list node.
 */
#include "analysis/AnalysisCache.h"

#include <QCryptographicHash>

namespace orvanta::analysis {

QByteArray AnalysisCache::keyFor(const QString& keptLines, const std::optional<QString>& command) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QString& text) {
        // The length goes in first to mark where each text ends; otherwise lines "ab" with command
        // "c" would hash like "a" with "bc".
        const qint64 size = text.size();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(text.constData()), text.size() * 2));
    };
    add(keptLines);
    // No command and an empty one give the same summary.
    add(command.value_or(QString()));
    return hash.result();
}

std::optional<AnalysisResult> AnalysisCache::find(const QByteArray& key) {
    std::lock_guard lock(m_mutex);
    const auto it = m_index.find(key);
    if (it == m_index.end())
        return std::nullopt;
    // Splicing moves the node without copying it, and the iterator in the map stays valid.
    m_entries.splice(m_entries.begin(), m_entries, it->second);
    return it->second->result;
}

void AnalysisCache::insert(const QByteArray& key, const AnalysisResult& result) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_index.find(key); it != m_index.end()) {
        it->second->result = result;
        m_entries.splice(m_entries.begin(), m_entries, it->second);
        return;
    }
    m_entries.push_front({key, result});
    m_index.emplace(key, m_entries.begin());
    while (m_entries.size() > m_capacity) {
        // The map entry goes first, since its key is read from the node removed next.
        m_index.erase(m_entries.back().key);
        m_entries.pop_back();
    }
}

std::size_t AnalysisCache::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void AnalysisCache::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_index.clear();
}

} // namespace orvanta::analysis
