#pragma once
// A chat session that answers from a script: each respond streams the next scripted reply piece by piece and
// records what it was given. Sessions made by one factory share one script, so a test can follow a request
// across the sessions the service creates. Given a tokenizer, it counts tokens and builds its prompts with it as
// the llama.cpp session does, and like that session it generates nothing for a prompt that does not fit its
// context; without one a token is four bytes of text.
#include "model/ChatSession.h"
#include "model/PromptTokens.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::agent::test {

// The model's reply that calls `tool` with `arguments`.
inline std::string toolCallReply(const QString& tool, const QJsonObject& arguments) {
    const QJsonObject call{{QStringLiteral("name"), tool}, {QStringLiteral("arguments"), arguments}};
    return "<tool_call>" + QJsonDocument(call).toJson(QJsonDocument::Compact).toStdString() + "</tool_call>";
}

// A piece that makes the stream wait until the session is stopped or the script is released.
inline const std::string kHold = "\x01hold";

struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<std::string>> replies; // respond takes the next one; none left = empty reply
    std::string completeReply;
    bool released = false;
    int holdsReached = 0;

    // Records.
    std::vector<std::string> inputs;
    std::vector<std::vector<model::ChatTurn>> historiesAtRespond;
    std::vector<std::vector<model::PromptSegment>> completePrompts;
    std::vector<model::SessionParameters> created;
    int resets = 0;
    int stops = 0;

    // The model's tokenizer; none: a token is four bytes.
    std::shared_ptr<const model::PromptTokenizer> tokenizer;
    // Tokens of each respond's whole prompt (with a tokenizer), and the context it had to fit.
    std::vector<int> promptTokens;
    std::vector<int> promptContexts;

    // Context size reported by created sessions; 0 = as asked.
    int reportedContextSize = 0;
    // Sessions are refused while the asked context is larger than this.
    int largestContextThatWorks = 1 << 30;

    void add(std::vector<std::string> pieces) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(pieces));
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    std::vector<std::string> recordedInputs() {
        std::lock_guard lock(mutex);
        return inputs;
    }
};

class ScriptedChatSession : public model::ChatSession {
  public:
    ScriptedChatSession(std::shared_ptr<Script> script, model::SessionParameters params)
        : m_script(std::move(script)), m_params(std::move(params)) {}

    bool respond(const std::string& input, model::ThinkingMode mode, const Consumer& consumer) override {
        std::vector<std::string> pieces;
        bool fits = true;
        {
            std::lock_guard lock(m_script->mutex);
            m_stopped = false;
            m_script->inputs.push_back(input);
            m_script->historiesAtRespond.push_back(m_history);
            if (m_script->tokenizer) {
                const int tokens = int(
                    m_script->tokenizer->prompt(model::buildChatPrompt(m_params.systemPrompt, m_history, input, mode))
                        .size());
                m_script->promptTokens.push_back(tokens);
                m_script->promptContexts.push_back(contextSizeLocked());
                fits = tokens < contextSizeLocked();
            }
            if (!m_script->replies.empty()) {
                pieces = std::move(m_script->replies.front());
                m_script->replies.pop_front();
            }
        }
        if (!fits)
            pieces.clear(); // nothing is generated, and the exchange is not kept
        Stream stream(*this, std::move(pieces));
        const std::string reply = consumer(stream);
        std::lock_guard lock(m_script->mutex);
        if (!fits)
            return true;
        m_history.push_back({model::ChatTurn::Role::user, input});
        m_history.push_back({model::ChatTurn::Role::assistant, reply});
        while (int(m_history.size()) > m_params.historyLimit)
            m_history.erase(m_history.begin(), m_history.begin() + 2);
        return true;
    }

    std::string complete(const std::vector<model::PromptSegment>& prompt) override {
        std::lock_guard lock(m_script->mutex);
        m_script->completePrompts.push_back(prompt);
        return m_script->completeReply;
    }

    void reset() override {
        std::lock_guard lock(m_script->mutex);
        m_history.clear();
        ++m_script->resets;
    }

    void replaceHistory(std::vector<model::ChatTurn> turns) override {
        std::lock_guard lock(m_script->mutex);
        m_history = std::move(turns);
    }

    std::vector<model::ChatTurn> history() const override {
        std::lock_guard lock(m_script->mutex);
        return m_history;
    }

    void stop() override {
        {
            std::lock_guard lock(m_script->mutex);
            m_stopped = true;
            ++m_script->stops;
        }
        m_script->changed.notify_all();
    }

    int countTokens(const std::string& text) const override {
        if (m_script->tokenizer)
            return int(m_script->tokenizer->text(text).size());
        return int(text.size() / 4);
    }

    model::TemplateTokens templateTokens(model::ThinkingMode mode) const override {
        if (m_script->tokenizer)
            return m_script->tokenizer->templateTokens(m_params.systemPrompt, mode);
        return {int(m_params.systemPrompt.size() / 4) + 12, 5, 5};
    }

    int contextSize() const override {
        std::lock_guard lock(m_script->mutex);
        return contextSizeLocked();
    }

  private:
    int contextSizeLocked() const {
        return m_script->reportedContextSize > 0 ? m_script->reportedContextSize : m_params.contextSize;
    }

    class Stream : public model::TextStream {
      public:
        Stream(ScriptedChatSession& session, std::vector<std::string> pieces)
            : m_session(session), m_pieces(std::move(pieces)) {}
        std::optional<std::string> next() override {
            Script& s = *m_session.m_script;
            while (m_index < m_pieces.size()) {
                const std::string& piece = m_pieces[m_index++];
                if (piece != kHold)
                    return piece;
                std::unique_lock lock(s.mutex);
                ++s.holdsReached;
                s.changed.notify_all();
                s.changed.wait(lock, [&] { return m_session.m_stopped || s.released; });
                if (m_session.m_stopped)
                    return std::nullopt;
            }
            return std::nullopt;
        }

      private:
        ScriptedChatSession& m_session;
        std::vector<std::string> m_pieces;
        size_t m_index = 0;
    };

    std::shared_ptr<Script> m_script;
    model::SessionParameters m_params;
    std::vector<model::ChatTurn> m_history;
    bool m_stopped = false;
};

inline model::ChatSessionFactory scriptedFactory(std::shared_ptr<Script> script) {
    return [script](const model::SessionParameters& p) -> std::unique_ptr<model::ChatSession> {
        std::lock_guard lock(script->mutex);
        script->created.push_back(p);
        if (p.contextSize > script->largestContextThatWorks)
            return nullptr;
        return std::make_unique<ScriptedChatSession>(script, p);
    };
}

} // namespace orvanta::agent::test
