#pragma once
// Token counts of texts as one vocabulary tokenises them, kept by text: a conversation's messages are counted once,
// not at every rebuild of the history. Used on the assistant's thread; a mutex keeps an overlapping finishing run
// safe.
#include "model/ChatSession.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace orvanta::agent {

class TokenCounts {
  public:
    // The vocabulary the counts are of (the model file's path); forgets every count when it changes: true then.
    bool useVocabulary(const QString& id);
    // The session's count of `text`, counted once while it is in use.
    int count(const QString& text, const model::ChatSession& session);
    // Forgets the texts that neither this rebuild nor the one before looked up.
    void endRebuild();

  private:
    struct Entry {
        int tokens = 0;
        quint64 used = 0; // the rebuild that last looked it up
    };
    std::mutex m_mutex;
    QString m_vocabulary;
    QHash<QString, Entry> m_counts;
    quint64 m_rebuild = 1;
};

} // namespace orvanta::agent
