/*
 * Sorts streamed text into thinking, tool-call and answer buffers by the tags in it, and reports
 * progress through a publish callback. consumeReplyStream() pulls pieces and hands them to feed(),
 * which routes text by the two flags in the shared StreamState and holds back a tag cut off at the
 * end of a piece. finish() must follow the last piece to release that remainder.
 * StreamUpdate::applyTo() then copies the fields that are set to the message.
 */
#include "agent/ReplyStreamParser.h"

#include "agent/AgentLog.h"
#include "agent/AgentMessage.h"
#include "model/ChatSession.h"
#include "platform/Text.h"

namespace orvanta::agent {
namespace {
const QString kThinkOpen = QStringLiteral("<think>");
const QString kThinkClose = QStringLiteral("</think>");
const QString kToolOpen = QStringLiteral("<tool_call>");
const QString kToolClose = QStringLiteral("</tool_call>");
} // namespace

void StreamUpdate::applyTo(AgentMessage& message) const {
    // Tests whether the optional is set, not its value: isThinking = false still has to reach the
    // message.
    if (isThinking)
        message.setIsThinking(*isThinking);
    if (thinkingContent)
        message.setThinkingContent(*thinkingContent);
    if (isGeneratingToolCall)
        message.setIsGeneratingToolCall(*isGeneratingToolCall);
    if (toolCallContent)
        message.setToolCallContent(*toolCallContent);
    if (content)
        message.setContent(*content);
}

ReplyStreamParser::ReplyStreamParser(StreamState& state, Publish publish)
    : m_state(state), m_publish(std::move(publish)) {}

void ReplyStreamParser::route(QStringView text) {
    // Thinking wins when both flags are set, so a tool call written inside a think block lands in
    // thinkBuffer.
    if (m_state.insideThink)
        m_state.thinkBuffer += text;
    else if (m_state.insideToolCall)
        m_state.toolCallBuffer += text;
    else
        m_state.contentBuffer += text;
}

void ReplyStreamParser::feed(const QString& piece) {
    ++m_pieces;
    m_state.fullResponse += piece;
    // The held-back start of a tag goes before the new piece: "</thi" and then "nk>ok" are read as
    // "</think>ok". fullResponse already has the carried part, so it takes the piece alone.
    const QString working = m_carry + piece;
    m_carry.clear();
    const QStringView view(working);

    qsizetype i = 0;
    while (i < view.size()) {
        if (view.at(i) != QLatin1Char('<')) {
            // Plain characters up to the next '<' go to the current buffer in one run.
            qsizetype next = view.indexOf(QLatin1Char('<'), i);
            if (next < 0)
                next = view.size();
            route(view.sliced(i, next - i));
            i = next;
            continue;
        }
        const QStringView rest = view.sliced(i);
        StreamUpdate update;
        if (rest.startsWith(kThinkOpen)) {
            m_state.insideThink = true;
            i += kThinkOpen.size();
            update.isThinking = true;
        } else if (rest.startsWith(kThinkClose)) {
            m_state.insideThink = false;
            i += kThinkClose.size();
            update.isThinking = false;
            update.thinkingContent = m_state.thinkBuffer;
        } else if (rest.startsWith(kToolOpen)) {
            m_state.insideToolCall = true;
            i += kToolOpen.size();
            update.isGeneratingToolCall = true;
        } else if (rest.startsWith(kToolClose)) {
            m_state.insideToolCall = false;
            i += kToolClose.size();
            update.isGeneratingToolCall = false;
            update.toolCallContent = m_state.toolCallBuffer;
        } else {
            // A rest that begins a tag may be completed by the next piece. The longest tag,
            // "</tool_call>", has 12 characters, so an incomplete one has at most 11.
            const bool partialTag = rest.size() < 12 && (kThinkOpen.startsWith(rest) || kThinkClose.startsWith(rest) ||
                                                         kToolOpen.startsWith(rest) || kToolClose.startsWith(rest));
            if (partialTag) {
                m_carry = rest.toString();
                break;
            }
            // This '<' starts no tag and is plain text. Stepping by one character lets the tag in
            // "<<think>" still be found.
            route(view.sliced(i, 1));
            ++i;
            continue;
        }
        m_publish(update);
    }

    StreamUpdate update;
    if (m_state.insideThink)
        update.thinkingContent = m_state.thinkBuffer;
    if (m_state.insideToolCall)
        update.toolCallContent = m_state.toolCallBuffer;
    // Buffers are sent whole, not as additions, because applyTo() replaces the message's text.
    update.content = m_state.contentBuffer;
    m_publish(update);
}

void ReplyStreamParser::finish() {
    if (m_carry.isEmpty())
        return;
    // Nothing can complete the tag any more, so a reply ending in "x <" keeps its "<".
    route(m_carry);
    m_carry.clear();
    StreamUpdate update;
    update.thinkingContent = m_state.thinkBuffer;
    update.content = m_state.contentBuffer;
    m_publish(update);
}

QString consumeReplyStream(model::TextStream& stream, StreamState& state, const ReplyStreamParser::Publish& publish,
                           std::stop_token stop) {
    logInfo("Stream closure called, starting token iteration");
    ReplyStreamParser parser(state, publish);
    while (!stop.stop_requested()) {
        std::optional<std::string> piece = stream.next();
        // Stop may have been requested while next() ran; the piece it returned is then dropped.
        if (!piece || stop.stop_requested())
            break;
        parser.feed(QString::fromStdString(*piece));
    }
    parser.finish();
    logInfo("Stream iteration complete, got %ld tokens, %ld characters, thinking: %ld chars",
            {long(parser.pieceCount()), long(platform::graphemeCount(state.fullResponse)),
             long(platform::graphemeCount(state.thinkBuffer))});
    return state.fullResponse;
}

} // namespace orvanta::agent
