#pragma once
// Turns a model reply into at most one tool call. Accepts the tagged form, a fenced JSON block, a bare
// object with a "tool" key, "tool"/"args" for "name"/"arguments", a tag bracket where the brace belongs and
// bare-string arguments; damaged JSON goes through a structural repair. When nothing yields a call, the
// reason for the model is left in lastToolCallError().
#include "agent/ToolProtocol.h"

#include <QString>

#include <optional>
#include <string>

namespace orvanta::agent {

class ToolCallParser {
  public:
    // The entry point: the four searches over the whole reply. Clears lastToolCallError first.
    std::optional<ToolCall> parseToolCall(const QString& reply);
    // One candidate: tag-confusion normalisation, strict decoding, then structural repair.
    std::optional<ToolCall> decodeToolCall(const QString& candidate);
    // Strict decoding of one candidate; the only writer of a correction message.
    std::optional<ToolCall> tryDecodeToolCall(const QString& candidate);
    // Structural repair of a candidate the strict reading rejected.
    std::optional<ToolCall> structuralExtractToolCall(const QString& text);

    const std::optional<QString>& lastToolCallError() const { return m_lastToolCallError; }
    void clearLastToolCallError() { m_lastToolCallError.reset(); }

    // Arguments object (JSON bytes) to typed arguments; throws std::exception when the bytes are not JSON or the
    // data of show_result does not decode. Missing arguments take their defaults.
    static ToolCallArgs decodeToolArgs(const QString& toolName, const std::string& data);
    static ToolCallArgs decodeToolArgs(const QString& toolName, const Json& arguments);

    // Pieces of the correction messages.
    static QString toolList();
    static QString requiredList(const ToolSchema& schema);
    static QString typedList(const ToolSchema& schema);

    // Copies text, putting a backslash before every double quote that is not already escaped.
    static QString escapeUnescapedQuotes(const QString& text);
    // Position of the last double quote, walking back over closing braces and white space; -1 when none.
    static qsizetype findLastQuoteBeforeTrailingBraces(const QString& text);

  private:
    std::optional<ToolCall> extractObjectArgs(const QString& text, const QString& toolName, const ToolSchema& schema,
                                              qsizetype argsStart);
    std::optional<ToolCall> buildToolCallFromRawValue(const QString& toolName, const QString& paramName,
                                                      const QString& rawValue);

    std::optional<QString> m_lastToolCallError;
};

} // namespace orvanta::agent
