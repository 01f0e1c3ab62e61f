// What reaches the reader of a stream: whole UTF-8 characters, never the stop sequence or a piece of it.
#include "model/LlamaChatSession.h"
#include "model/StreamTextBuffer.h"

#include <gtest/gtest.h>

using namespace orvanta::model;

namespace {

// Pushes the pieces and returns what the reader received after each push, then the rest at the end.
std::vector<std::string> run(const std::vector<std::string>& pieces, bool* stopped = nullptr) {
    // Each call has a buffer of its own, so nothing held back in one case reaches the next.
    StreamTextBuffer buffer("<|im_end|>");
    std::vector<std::string> seen;
    for (const std::string& piece : pieces) {
        buffer.push(piece);
        // Taken after every push, so the result shows when text is released and not just what
        // comes out in the end. Pieces that release nothing give an empty string, and the list is
        // one longer than the pieces.
        seen.push_back(buffer.takeReady());
    }
    // At the end nothing more can complete a held-back character or marker, so the remainder is
    // handed out as it is.
    seen.push_back(buffer.takeRest());
    if (stopped)
        *stopped = buffer.stopped();
    return seen;
}

} // namespace

TEST(StreamTextBuffer, HoldsBackCutCharactersAndPossibleStopSequences) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> seen; // after each piece, then the rest
        bool stopped;
    };
    // For example, "done <|im" releases "done " and holds "<|im", which could begin the stop
    // sequence. If "_end|>" follows, the sequence is complete and it and all after it are dropped;
    // if "ply" follows, "<|imply" is released in one go.
    const Case cases[] = {
        {"plain text passes at once", {"Hello", ", world"}, {"Hello", ", world", ""}, false},
        {"two-byte character cut in half", {"caf\xC3", "\xA9!"}, {"caf", "\xC3\xA9!", ""}, false},
        {"four-byte character in three pieces",
         {"a\xF0\x9F", "\x8E", "\x89z"},
         {"a", "", "\xF0\x9F\x8E\x89z", ""},
         false},
        {"stop sequence across pieces", {"done <|im", "_end|> more"}, {"done ", "", ""}, true},
        {"stop sequence inside one piece", {"x<|im_end|>y"}, {"x", ""}, true},
        {"a prefix that turns out to be text", {"a <|im", "ply"}, {"a ", "<|imply", ""}, false},
        {"held-back prefix released at the end", {"a <|i"}, {"a ", "<|i"}, false},
        {"lone '<' at the end of a piece", {"x <", "b"}, {"x ", "<b", ""}, false},
        {"cut character left at the end", {"ok\xE2\x82"}, {"ok", "\xE2\x82"}, false},
        {"pieces after the stop are ignored", {"a<|im_end|>", "b"}, {"a", "", ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool stopped = false;
        EXPECT_EQ(run(c.pieces, &stopped), c.seen);
        EXPECT_EQ(stopped, c.stopped);
    }
}

// The result is the number of bytes at the end that must wait for more. "x\xE2\x82" gives 2, since
// E2 opens a three-byte character and one byte is still to come; once a character is complete the
// answer is 0.
TEST(StreamTextBuffer, CountsIncompleteUtf8Tails) {
    EXPECT_EQ(incompleteUtf8Tail(""), 0u);
    EXPECT_EQ(incompleteUtf8Tail("abc"), 0u);
    EXPECT_EQ(incompleteUtf8Tail("\xC3"), 1u);
    EXPECT_EQ(incompleteUtf8Tail("\xC3\xA9"), 0u);
    EXPECT_EQ(incompleteUtf8Tail("x\xE2\x82"), 2u);
    EXPECT_EQ(incompleteUtf8Tail("\xF0\x9F\x8E"), 3u);
    EXPECT_EQ(incompleteUtf8Tail("\xF0\x9F\x8E\x89"), 0u);
    EXPECT_EQ(incompleteUtf8Tail("\x80\x80"), 0u); // stray continuation bytes wait for nothing
}

TEST(ChatPrompt, BuildsChatMLTurnsWithOnlyTheMarkersSpecial) {
    using Kind = ChatPromptPart::Kind;
    const std::vector<ChatTurn> history = {{ChatTurn::Role::user, "Hi"}, {ChatTurn::Role::assistant, "Hello!"}};
    // Joins the parts without regard to their kind, so that wording and kinds can be checked
    // separately.
    const auto text = [](const std::vector<ChatPromptPart>& parts) {
        std::string all;
        for (const ChatPromptPart& p : parts)
            all += p.text;
        return all;
    };
    const std::string expected = "<|im_start|>system\nBe brief.<|im_end|>\n"
                                 "<|im_start|>user\nHi<|im_end|>\n"
                                 "<|im_start|>assistant\nHello!<|im_end|>\n"
                                 "<|im_start|>user\nWhat now?<|im_end|>\n"
                                 "<|im_start|>assistant\n";
    const std::vector<ChatPromptPart> parts = buildChatPrompt("Be brief.", history, "What now?", ThinkingMode::none);
    EXPECT_EQ(text(parts), expected);
    for (const ChatPromptPart& p : parts) {
        // Contents arrive as parts of their own, apart from the markup around them. Whatever is
        // not one of the contents, role names and line breaks included, has to be a marker; a
        // ChatML marker typed by a user therefore stays plain text.
        if (p.text == "Be brief." || p.text == "Hi" || p.text == "What now?")
            EXPECT_EQ(p.kind, Kind::text) << p.text;
        else if (p.text == "Hello!")
            EXPECT_EQ(p.kind, Kind::assistantText);
        else
            EXPECT_EQ(p.kind, Kind::marker) << p.text;
    }
    // Suppressed thinking ends the prompt with an empty think block that is already closed, so the
    // answer begins after it.
    EXPECT_EQ(text(buildChatPrompt("S", {}, "q", ThinkingMode::suppressed)),
              "<|im_start|>system\nS<|im_end|>\n<|im_start|>user\nq<|im_end|>\n<|im_start|>assistant\n"
              "<think>\n\n</think>\n\n");
    // Enabled thinking leaves the block open for the model to continue. Text and kind are both
    // compared.
    EXPECT_EQ(buildChatPrompt("S", {}, "q", ThinkingMode::enabled).back(), (ChatPromptPart{"<think>\n", Kind::marker}));
}
