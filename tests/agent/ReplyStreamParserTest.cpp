/*
 * Feeds model output to the parser in chosen pieces and checks how it is sorted into answer,
 * thinking and tool call text. The parse helper runs a parser over a fresh state and applies each
 * published update to a message, so a test can compare the parser's buffers with what the message
 * shows. The last test goes through consumeReplyStream, which pulls the pieces from a stream
 * itself and obeys a stop token.
 */
#include "agent/ReplyStreamParser.h"
#include "agent/AgentMessage.h"
#include "model/ChatSession.h"

#include <gtest/gtest.h>

using namespace orvanta::agent;

namespace {

struct Parsed {
    StreamState state;
    AgentMessagePtr message = AgentMessage::create(AgentMessageRole::assistant(), QString(), std::nullopt, {}, true);
    std::vector<StreamUpdate> updates;
};

Parsed parse(const std::vector<QString>& pieces) {
    Parsed p;
    ReplyStreamParser parser(p.state, [&](const StreamUpdate& u) {
        p.updates.push_back(u);
        u.applyTo(*p.message);
    });
    for (const QString& piece : pieces)
        parser.feed(piece);
    // Without this call, a tail such as "</thi" that might still become a tag would stay held back
    // and be missing from the buffers.
    parser.finish();
    return p;
}

class PieceStream : public orvanta::model::TextStream {
  public:
    PieceStream(std::vector<std::string> pieces, std::stop_source* stopAfterFirst = nullptr)
        : m_pieces(std::move(pieces)), m_stop(stopAfterFirst) {}
    std::optional<std::string> next() override {
        if (m_index >= m_pieces.size())
            return std::nullopt;
        // The index is 1 when the second piece is asked for, so the stop is raised before "two "
        // is returned: the consumer gets that piece with the stop already set.
        if (m_index == 1 && m_stop)
            m_stop->request_stop();
        return m_pieces[m_index++];
    }

  private:
    std::vector<std::string> m_pieces;
    size_t m_index = 0;
    std::stop_source* m_stop;
};

} // namespace

TEST(ReplyStreamParser, SplitsThinkingToolCallAndAnswer) {
    struct Case {
        std::vector<QString> pieces;
        QString content, thinking, toolCall;
    };
    // A field given as {} is a null QString, which compares equal to an empty one.
    const Case cases[] = {
        // A tag split over two pieces reaches no buffer.
        {{QStringLiteral("Hi <thi"), QStringLiteral("nk>deep</think>answer")},
         QStringLiteral("Hi answer"),
         QStringLiteral("deep"),
         {}},
        // A carried "<" that starts no tag is plain text.
        {{QStringLiteral("a <"), QStringLiteral("b> c")}, QStringLiteral("a <b> c"), {}, {}},
        {{QStringLiteral("<div>x</div>")}, QStringLiteral("<div>x</div>"), {}, {}},
        // A carry left at the end goes to the current buffer.
        {{QStringLiteral("<think>plan</thi")}, {}, QStringLiteral("plan</thi"), {}},
        {{QStringLiteral("see <tool_call>{\"name\": \"x\"}</tool_call> done")},
         QStringLiteral("see  done"),
         {},
         QStringLiteral("{\"name\": \"x\"}")},
        // A call opened inside a thinking block stays thinking text until the block ends; the flag stays set.
        {{QStringLiteral("<think>maybe <tool_call>x</think>y")}, {}, QStringLiteral("maybe x"), QStringLiteral("y")},
        {{QStringLiteral("stray </tool_call>end")}, QStringLiteral("stray end"), {}, {}},
        {{QStringLiteral("é"), QStringLiteral("👍<"), QStringLiteral("<think>")}, QStringLiteral("é👍<"), {}, {}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.pieces);
        QString all;
        for (const QString& piece : c.pieces)
            all += piece;
        // The full response keeps the tags and joins the pieces as fed, even where the buffers
        // leave the tags out.
        EXPECT_EQ(p.state.fullResponse, all);
        EXPECT_EQ(p.message->content(), c.content) << all.toStdString();
        EXPECT_EQ(p.state.thinkBuffer, c.thinking) << all.toStdString();
        EXPECT_EQ(p.state.toolCallBuffer, c.toolCall) << all.toStdString();
    }
}

TEST(ReplyStreamParser, PublishesEachTagThenThePiece) {
    const Parsed p = parse({QStringLiteral("<think>x</think>y")});
    // The opening tag, the closing tag and the end of the piece give one update each.
    ASSERT_EQ(p.updates.size(), 3u);
    EXPECT_EQ(p.updates[0].isThinking, true);
    EXPECT_EQ(p.updates[1].isThinking, false);
    EXPECT_EQ(p.updates[1].thinkingContent, QStringLiteral("x"));
    EXPECT_EQ(p.updates[2].content, QStringLiteral("y"));
    EXPECT_FALSE(p.message->isThinking());
    EXPECT_EQ(p.message->thinkingContent(), QStringLiteral("x"));

    const Parsed call = parse({QStringLiteral("<tool_call>{\"a\""), QStringLiteral(": 1}")});
    EXPECT_TRUE(call.message->isGeneratingToolCall()); // still inside the block
    EXPECT_EQ(call.message->toolCallContent(), QStringLiteral("{\"a\": 1}"));
}

TEST(ReplyStreamParser, StopsAtTheNextPieceWhenCancelled) {
    std::stop_source stop;
    PieceStream stream({"one ", "two ", "three"}, &stop);
    StreamState state;
    int updates = 0;
    const QString full = consumeReplyStream(
        stream, state, [&](const StreamUpdate&) { ++updates; }, stop.get_token());
    // The second piece was read from the stream but dropped, so neither the text nor the update
    // count includes it.
    EXPECT_EQ(full, QStringLiteral("one "));
    EXPECT_EQ(state.contentBuffer, QStringLiteral("one "));
    EXPECT_EQ(updates, 1);
}
