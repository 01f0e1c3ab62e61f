/*
 * Keeps the token count of each text in a map under a mutex, so a text still in use need not be
 * tokenised again; a change of vocabulary empties the map, and endRebuild closes a round and drops
 * stale entries.
 */
#include "agent/TokenCounts.h"

namespace orvanta::agent {

bool TokenCounts::useVocabulary(const QString& id) {
    std::lock_guard lock(m_mutex);
    if (id == m_vocabulary)
        return false;
    m_vocabulary = id;
    m_counts.clear();
    return true;
}

int TokenCounts::count(const QString& text, const model::ChatSession& session) {
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_counts.find(text); it != m_counts.end()) {
            it->used = m_rebuild;
            return it->tokens;
        }
    }
    // Counted without the lock: a long text takes a while.
    const int tokens = session.countTokens(text.toStdString());
    std::lock_guard lock(m_mutex);
    m_counts.insert(text, Entry{tokens, m_rebuild});
    return tokens;
}

void TokenCounts::endRebuild() {
    std::lock_guard lock(m_mutex);
    // With m_rebuild at 5, an entry last used in 3 goes and one used in 4 stays.
    for (auto it = m_counts.begin(); it != m_counts.end();)
        it = it->used + 1 < m_rebuild ? m_counts.erase(it) : std::next(it);
    ++m_rebuild;
}

} // namespace orvanta::agent
