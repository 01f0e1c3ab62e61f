#pragma once
// The analyser's memory of recent results: the last 20 analyses, the least recently used going first. Keyed by
// a digest of everything a result depends on. Safe for use from several threads.
#include "analysis/AnalysisResult.h"

#include <QByteArray>

#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace orvanta::analysis {

class AnalysisCache {
  public:
    static constexpr std::size_t defaultCapacity = 20;

    explicit AnalysisCache(std::size_t capacity = defaultCapacity) : m_capacity(capacity) {}

    // The key of the lines an analysis reads (already cut to its line limit) and the command.
    static QByteArray keyFor(const QString& keptLines, const std::optional<QString>& command);

    std::optional<AnalysisResult> find(const QByteArray& key);
    void insert(const QByteArray& key, const AnalysisResult& result);
    std::size_t size() const;
    void clear();

  private:
    struct Entry {
        QByteArray key;
        AnalysisResult result;
    };
    struct KeyHash {
        std::size_t operator()(const QByteArray& key) const { return qHash(key); }
    };

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<QByteArray, std::list<Entry>::iterator, KeyHash> m_index;
};

} // namespace orvanta::analysis
