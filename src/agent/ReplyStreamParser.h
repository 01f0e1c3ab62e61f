#pragma once
// Splits a streamed reply live into thinking text, tool-call text and answer text, so that the chat shows each
// as soon as its characters arrive. The run loop cleans the complete reply itself afterwards.
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace orvanta::model {
class TextStream;
}

namespace orvanta::agent {

class AgentMessage;

struct StreamState {
    QString fullResponse; // every piece, tags included
    bool insideThink = false;
    bool insideToolCall = false;
    QString thinkBuffer;
    QString toolCallBuffer;
    QString contentBuffer;
};

// The fields of the streamed message that one main-thread section changes.
struct StreamUpdate {
    std::optional<bool> isThinking;
    std::optional<QString> thinkingContent;
    std::optional<bool> isGeneratingToolCall;
    std::optional<QString> toolCallContent;
    std::optional<QString> content;

    void applyTo(AgentMessage& message) const;
};

class ReplyStreamParser {
  public:
    using Publish = std::function<void(const StreamUpdate&)>;

    ReplyStreamParser(StreamState& state, Publish publish);

    // Handles one piece: one update per tag read, then one for the piece.
    void feed(const QString& piece);
    // Routes a carried partial tag as plain text and publishes the final buffers.
    void finish();

    int pieceCount() const { return m_pieces; }

  private:
    void route(QStringView text);

    StreamState& m_state;
    Publish m_publish;
    QString m_carry;
    int m_pieces = 0;
};

// The stream handler of one model call: reads pieces until the stream ends or stop is requested, and returns
// the whole raw reply.
QString consumeReplyStream(model::TextStream& stream, StreamState& state, const ReplyStreamParser::Publish& publish,
                           std::stop_token stop);

} // namespace orvanta::agent
