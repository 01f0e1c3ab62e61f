#pragma once
// The recall list of prompts sent to the assistant, walked with the arrow keys like a shell's history.
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanta::agent {

class PromptHistory {
  public:
    static constexpr int maxEntries = 100;

    // Stores a submitted prompt (trimmed; nothing when empty; no two equal neighbours) and ends navigation.
    void record(const QString& prompt);
    // The next older prompt; the first call saves currentText as the draft.
    std::optional<QString> previous(const QString& currentText);
    // The next newer prompt, the saved draft past the newest one, or nothing when not navigating.
    std::optional<QString> next();
    void resetNavigation();

    const QStringList& entries() const { return m_entries; }

  private:
    QStringList m_entries;
    qsizetype m_cursor = -1;
    QString m_savedDraft;
};

} // namespace orvanta::agent
