/*
 * Keeps submitted prompts oldest first and walks them with a cursor, where -1 means not
 * navigating. The first step back stores the unsent text as a draft, and stepping forward past the
 * newest entry gives it back.
 */
#include "agent/PromptHistory.h"

namespace orvanta::agent {

void PromptHistory::record(const QString& prompt) {
    const QString text = prompt.trimmed();
    if (text.isEmpty())
        return;
    if (m_entries.isEmpty() || m_entries.last() != text) {
        m_entries.append(text);
        // One entry is added per call, so dropping one is enough to keep the limit.
        if (m_entries.size() > maxEntries)
            m_entries.removeFirst();
    }
    m_cursor = -1;
}

std::optional<QString> PromptHistory::previous(const QString& currentText) {
    if (m_entries.isEmpty())
        return std::nullopt;
    if (m_cursor == -1) {
        m_savedDraft = currentText;
        m_cursor = m_entries.size() - 1;
    } else if (m_cursor == 0) {
        return std::nullopt;
    } else {
        --m_cursor;
    }
    return m_entries.at(m_cursor);
}

std::optional<QString> PromptHistory::next() {
    if (m_cursor == -1)
        return std::nullopt;
    ++m_cursor;
    if (m_cursor < m_entries.size())
        return m_entries.at(m_cursor);
    m_cursor = -1;
    return m_savedDraft;
}

void PromptHistory::resetNavigation() {
    m_cursor = -1;
    m_savedDraft.clear();
}

} // namespace orvanta::agent
