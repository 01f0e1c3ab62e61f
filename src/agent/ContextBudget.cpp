/*
 * Turns a conversation into prompt history that fits a token budget. selectMessages picks
 * snapshots, messageTurn renders each one, and mergeTurns joins them into turns of alternating
 * role; the compaction functions and finishHistory edit such a vector in place. Turn costs come
 * from the TokenCosts callback, while the summary and tool-call limits count graphemes. The
 * functions share no state but depend on each other's text: the tool_response markers and the line
 * feed between merged turns are written by one and searched for by another.
 */
#include "agent/ContextBudget.h"

#include "agent/AgentLog.h"
#include "agent/BoundedJson.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <QTextBoundaryFinder>

#include <algorithm>
#include <unordered_set>

namespace orvanta::agent {

MessageSnapshot MessageSnapshot::of(const AgentMessage& message) {
    MessageSnapshot s;
    s.id = message.id();
    s.role = message.role();
    s.content = message.content();
    s.toolCallContent = message.toolCallContent();
    if (const auto& rich = message.richContent()) {
        if (const auto* call = rich->get<AgentRichContent::ToolCall>()) {
            s.card = Card::toolCall;
            s.cardTool = call->tool;
        } else if (rich->is<AgentRichContent::ToolStatus>()) {
            s.card = Card::toolStatus;
        } else if (rich->is<AgentRichContent::Confirmation>()) {
            s.card = Card::confirmation;
        } else {
            s.card = Card::other;
        }
    }
    s.attachments = message.attachments();
    s.contextPriority = message.contextPriority();
    s.timestamp = message.timestamp();
    s.tokenRevision = message.tokenRevision();
    return s;
}

// A quarter of the context up to 2048 tokens: 4096 reserves 1024, and from 8192 on the reserve
// stays at 2048.
int replyTokenReserve(int contextSize) {
    return std::min(2048, contextSize / 4);
}

BudgetLimits BudgetLimits::forTier(const MemoryTier& tier) {
    return tier.isSmall() ? BudgetLimits{150, 2, 200, 120} : BudgetLimits{400, 4, 400, 300};
}

QString attachmentBlock(const AgentAttachment& attachment) {
    const QString path = attachment.url.toLocalFile();
    const QString size = formatFileSize(attachment.fileSize);
    if (const std::optional<QString> text = attachment.readTextContent(8192))
        return QStringLiteral("[Attached file: \"") + path + QStringLiteral("\" (") + size +
               QStringLiteral(")]\n```\n") + *text + QStringLiteral("\n```");
    return QStringLiteral("[Attached file: \"") + path + QStringLiteral("\" (") + size + QStringLiteral(", ") +
           attachment.fileType + QStringLiteral(")]");
}

QString userTextWithAttachments(const QString& content, const QList<AgentAttachment>& attachments) {
    if (attachments.isEmpty())
        return content;
    QStringList blocks;
    for (const AgentAttachment& a : attachments)
        blocks << attachmentBlock(a);
    return content + QStringLiteral("\n\n") + blocks.join(QStringLiteral("\n\n"));
}

std::optional<QString> archiveLine(const MessageSnapshot& m) {
    switch (m.role.kind()) {
    case AgentMessageRole::Kind::user:
        return QStringLiteral("User: ") + platform::graphemePrefix(m.content, 120);
    case AgentMessageRole::Kind::assistant: {
        const QString trimmed = m.content.trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        return QStringLiteral("Agent: ") + platform::graphemePrefix(trimmed, 120);
    }
    case AgentMessageRole::Kind::toolResult:
        return QStringLiteral("Tool(") + m.role.toolName() + QStringLiteral("): ") +
               platform::graphemePrefix(m.content, 80);
    case AgentMessageRole::Kind::system:
        return std::nullopt;
    }
    return std::nullopt;
}

QString appendToSummary(const QString& summary, const QStringList& lines) {
    if (lines.isEmpty())
        return summary;
    const QString added = lines.join(QLatin1Char('\n'));
    QString result = summary.isEmpty() ? added : summary + QLatin1Char('\n') + added;
    // The suffix is kept, so the oldest text goes first, and the cut may fall inside a line: 580
    // graphemes, a line feed and 100 new ones make 681, of which the first 81 are lost.
    if (platform::graphemeCount(result) > 600)
        result = platform::graphemeSuffix(result, 600);
    return result;
}

QString buildContextSummary(const QString& summary) {
    if (summary.isEmpty())
        return {};
    return QStringLiteral("Previous conversation context:\n") + summary;
}

std::vector<size_t> selectMessages(const std::vector<MessageSnapshot>& active, int budget) {
    long total = 0;
    for (const MessageSnapshot& m : active)
        total += m.tokens;
    std::vector<size_t> chosen;
    if (total <= budget && active.size() <= 16) {
        for (size_t i = 0; i < active.size(); ++i)
            chosen.push_back(i);
        return chosen;
    }
    std::vector<bool> taken(active.size(), false);
    long remaining = budget;
    const auto take = [&](size_t i) {
        // The last user message can also be among the last four; without this check its tokens
        // would be charged twice.
        if (taken[i])
            return;
        taken[i] = true;
        remaining -= active[i].tokens;
    };
    // The newest user message and the last four messages are taken whatever they cost, so
    // remaining can fall below zero. Testing before the decrement keeps the unsigned index from
    // wrapping.
    for (size_t i = active.size(); i-- > 0;) {
        if (active[i].role.isUser()) {
            take(i);
            break;
        }
    }
    for (size_t i = active.size() > 4 ? active.size() - 4 : 0; i < active.size(); ++i)
        take(i);

    std::vector<size_t> rest;
    for (size_t i = 0; i < active.size(); ++i) {
        if (!taken[i])
            rest.push_back(i);
    }
    std::stable_sort(rest.begin(), rest.end(), [&](size_t a, size_t b) {
        if (active[a].contextPriority != active[b].contextPriority)
            return active[a].contextPriority > active[b].contextPriority;
        return active[a].timestamp > active[b].timestamp;
    });
    for (size_t i : rest) {
        if (remaining < 1)
            break;
        // A message that is too large is passed over and smaller ones behind it are still tried:
        // with 300 left, one of 400 is skipped and the next of 250 is taken, leaving 50.
        if (active[i].tokens <= remaining)
            take(i);
    }
    for (size_t i = 0; i < active.size(); ++i) {
        if (taken[i])
            chosen.push_back(i);
    }
    return chosen;
}

std::optional<HistoryTurn> messageTurn(const MessageSnapshot& m, const BudgetLimits& limits) {
    switch (m.role.kind()) {
    case AgentMessageRole::Kind::user:
        return HistoryTurn{true, userTextWithAttachments(m.content, m.attachments)};
    case AgentMessageRole::Kind::assistant: {
        const QString trimmed = m.content.trimmed();
        if (!trimmed.isEmpty())
            return HistoryTurn{false, trimmed};
        // A message with text is sent as that text alone. The tool call is written out only when
        // the text is blank; a blank message with another card gives no turn.
        if (m.card != MessageSnapshot::Card::toolCall)
            return std::nullopt;
        const QString call = !m.toolCallContent.isEmpty()
                                 ? compressToolCallForHistory(m.toolCallContent, limits)
                                 : QStringLiteral("{\"name\": \"") + m.cardTool + QStringLiteral("\"}");
        return HistoryTurn{false, QStringLiteral("<tool_call>") + call + QStringLiteral("</tool_call>")};
    }
    case AgentMessageRole::Kind::system:
        return std::nullopt;
    case AgentMessageRole::Kind::toolResult:
        if (m.card == MessageSnapshot::Card::confirmation)
            return std::nullopt;
        // Tool results reach the model as user turns. truncateToolResponses looks for this exact
        // shape, with a line feed after the opening tag and before the closing one, so the two
        // must change together.
        return HistoryTurn{true, QStringLiteral("<tool_response tool=\"") + m.role.toolName() +
                                     QStringLiteral("\">\n") + m.content + QStringLiteral("\n</tool_response>")};
    }
    return std::nullopt;
}

std::vector<HistoryTurn> mergeTurns(const std::vector<std::optional<HistoryTurn>>& own) {
    std::vector<HistoryTurn> turns;
    for (const std::optional<HistoryTurn>& t : own) {
        if (!t)
            continue;
        // Messages without a turn are skipped, so two user messages with a silent one between them
        // still merge and the roles alternate. finishHistory needs this line feed to find the
        // input at the end of a merged turn.
        if (!turns.empty() && turns.back().isUser == t->isUser)
            turns.back().text += QLatin1Char('\n') + t->text;
        else
            turns.push_back(*t);
    }
    return turns;
}

std::vector<HistoryTurn> buildTurns(const std::vector<MessageSnapshot>& selected, const BudgetLimits& limits) {
    std::vector<std::optional<HistoryTurn>> own;
    own.reserve(selected.size());
    for (const MessageSnapshot& m : selected)
        own.push_back(messageTurn(m, limits));
    return mergeTurns(own);
}

int turnsCost(const std::vector<HistoryTurn>& turns, const TokenCosts& costs) {
    int sum = 0;
    for (const HistoryTurn& t : turns)
        sum += costs.turn(t);
    return sum;
}

void compactContextForBudget(std::vector<HistoryTurn>& turns, int budget, const BudgetLimits& limits,
                             const TokenCosts& costs) {
    const int before = turnsCost(turns, costs);
    if (before <= budget)
        return;
    for (HistoryTurn& t : turns)
        t.text = truncateToolResponses(t.text, limits.toolResponseCut);
    int sum = turnsCost(turns, costs);
    if (sum <= budget) {
        logDebug("Context compaction: truncated tool responses (%ld→%ld tokens, budget %ld)",
                 {long(before), long(sum), long(budget)});
        return;
    }
    long dropped = 0;
    // The floor of keptTurns wins over the budget. With a floor of 2 and a budget of 1000, costs
    // of 500, 400, 300 and 200 shrink to 900 after one drop, but 700 and 600 stay at 1300.
    while (turns.size() > size_t(limits.keptTurns) && sum > budget) {
        sum -= costs.turn(turns.front());
        turns.erase(turns.begin());
        ++dropped;
    }
    logDebug("Context compaction: truncated responses + dropped %ld oldest (%ld→%ld tokens, budget %ld)",
             {dropped, long(before), long(sum), long(budget)});
}

void finishHistory(std::vector<HistoryTurn>& turns, const QString& currentInput) {
    if (!turns.empty() && turns.back().isUser) {
        QString& last = turns.back().text;
        const QString tail = QLatin1Char('\n') + currentInput;
        // The last turn is either the input alone or, after merging, earlier user text with the
        // input at its end: from "hi", a line feed and "what now", the input "what now" leaves
        // "hi".
        if (last == currentInput) {
            turns.pop_back();
        } else if (last.endsWith(tail)) {
            last = last.left(last.size() - tail.size()).trimmed();
            if (last.isEmpty())
                turns.pop_back();
        }
    }
    // The input follows as a user turn, so a history still ending with one gets a short assistant
    // reply to keep the roles alternating.
    if (!turns.empty() && turns.back().isUser)
        turns.push_back({false, QStringLiteral("Understood.")});
}

QString rolesText(const std::vector<HistoryTurn>& turns) {
    QStringList roles;
    for (const HistoryTurn& t : turns)
        roles << (t.isUser ? QStringLiteral("U") : QStringLiteral("B"));
    return roles.join(QStringLiteral("→"));
}

void fitHistory(std::vector<HistoryTurn>& turns, int limit, const TokenCosts& costs) {
    static const QString note = QStringLiteral("\n[truncated]");
    // Below this a cut turn is not worth its markers.
    constexpr int kSmallestHead = 32;
    const int before = turnsCost(turns, costs);
    int total = before;
    long dropped = 0;
    while (total > limit && !turns.empty()) {
        HistoryTurn& front = turns.front();
        const int cost = costs.turn(front);
        // Room for text once the excess, the turn's markers and the note are paid for. With a
        // total of 1000, a limit of 900, a front turn of 200 including 10 for markers, and a note
        // of 5, head is 200 - 100 - 10 - 5 = 85. An excess of 160 would leave 25, too little, and
        // the turn is dropped.
        const int head = cost - (total - limit) - (cost - costs.text(front.text)) - costs.text(note);
        if (head >= kSmallestHead) {
            const QString cut = headWithinTokens(front.text, head, costs.text) + note;
            const int now = costs.turn({front.isUser, cut});
            // The cut turn is counted again as a whole, since joined text may not cost the sum of
            // its parts. If nothing is saved the turn is dropped, so the loop cannot stall.
            if (now < cost) {
                front.text = cut;
                total += now - cost;
                continue;
            }
        }
        turns.erase(turns.begin());
        total -= cost;
        ++dropped;
    }
    if (total != before)
        logDebug("Context compaction: history cut to fit the context (%ld→%ld tokens, limit %ld, dropped %ld)",
                 {long(before), long(total), long(limit), dropped});
}

QString headWithinTokens(const QString& text, int maxTokens, const CountTokens& count) {
    if (maxTokens <= 0)
        return {};
    int high = count(text);
    if (high <= maxTokens)
        return text;
    // A head's count grows with its length: guess by proportion between a head that fits and one that does not,
    // and stop once the fitting one is within a few tokens of the limit.
    const int slack = std::max(4, maxTokens / 64);
    // Kept through the loop: the head of length lo costs low and fits, the one of length hi costs
    // high and does not. So high - low stays above zero for the division below.
    qsizetype lo = 0, hi = text.size();
    int low = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // For 4000 characters costing 1000 and a limit of 250, the first guess is 4000 * 250 / 1000 =
    // 1000. If that costs 260 it becomes hi, and the next guess is 1000 * 250 / 260 = 961. With a
    // slack of 4, a fitting head of 246 or more ends the search.
    for (int round = 0; round < 32 && hi - lo > 1 && low < maxTokens - slack; ++round) {
        qsizetype guess = lo + qsizetype(double(hi - lo) * double(maxTokens - low) / double(high - low));
        guess = std::clamp<qsizetype>(guess, lo + 1, hi - 1);
        graphemes.setPosition(guess);
        // A guess inside a grapheme moves back to its start, or forward if that would not pass lo.
        // When neither boundary lies within the range, a single grapheme separates lo from hi and
        // lo is final.
        if (!graphemes.isAtBoundary()) {
            const qsizetype back = graphemes.toPreviousBoundary();
            guess = back > lo ? back : graphemes.toNextBoundary();
            if (guess <= lo || guess >= hi)
                break;
        }
        const int c = count(text.left(guess));
        if (c <= maxTokens) {
            lo = guess;
            low = c;
        } else {
            hi = guess;
            high = c;
        }
    }
    return text.left(lo);
}

QString truncateToolResponses(const QString& text, int maxLen) {
    static const QString open = QStringLiteral("<tool_response");
    static const QString attr = QStringLiteral(" tool=\"");
    static const QString close = QStringLiteral("\n</tool_response>");
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0)
            break;
        // The opening line: "<tool_response>" or "<tool_response tool=\"name\">", then a line feed.
        qsizetype headerEnd = -1;
        const qsizetype afterOpen = start + open.size();
        if (afterOpen < text.size() && text.at(afterOpen) == QLatin1Char('>')) {
            headerEnd = afterOpen + 1;
        } else if (QStringView(text).sliced(afterOpen).startsWith(attr)) {
            const qsizetype quote = text.indexOf(QLatin1Char('"'), afterOpen + attr.size());
            if (quote >= 0 && quote + 1 < text.size() && text.at(quote + 1) == QLatin1Char('>'))
                headerEnd = quote + 2;
        }
        // An opening that is not a proper header line is copied as ordinary text and the scan
        // resumes right after it, so a real block further on is still found.
        if (headerEnd < 0 || headerEnd >= text.size() || text.at(headerEnd) != QLatin1Char('\n')) {
            out += QStringView(text).sliced(pos, afterOpen - pos);
            pos = afterOpen;
            continue;
        }
        const qsizetype bodyStart = headerEnd + 1;
        const qsizetype closeAt = text.indexOf(close, bodyStart);
        if (closeAt < 0)
            break; // unclosed block: the rest is copied unchanged
        out += QStringView(text).sliced(pos, bodyStart - pos);
        const QString body = text.mid(bodyStart, closeAt - bodyStart);
        if (platform::graphemeCount(body) > maxLen)
            out += platform::graphemePrefix(body, maxLen) + QStringLiteral("\n[truncated]");
        else
            out += body;
        out += close;
        pos = closeAt + close.size();
    }
    if (pos < text.size())
        out += QStringView(text).sliced(pos);
    return out;
}

// Longer calls are parsed so that their long string arguments can be shortened while the result
// stays valid JSON; that result is not measured against toolCallLimit again. Text that cannot be
// parsed into an object gets a plain cut.
QString compressToolCallForHistory(const QString& toolCall, const BudgetLimits& limits) {
    const QString trimmed = toolCall.trimmed();
    const int t = limits.toolCallLimit;
    if (platform::graphemeCount(trimmed) <= t)
        return trimmed;
    const QString cut = platform::graphemePrefix(trimmed, t) + QStringLiteral("...");
    nlohmann::json object; // sorted keys when written back
    try {
        object = parseBoundedJson<nlohmann::json>(trimmed.toStdString());
    } catch (const std::exception&) {
        return cut;
    }
    if (!object.is_object())
        return cut;
    const int f = limits.argumentLimit;
    // The first key that holds an object is used; a key with another type of value is passed over.
    for (const char* key : {"arguments", "args"}) {
        const auto it = object.find(key);
        if (it == object.end())
            continue;
        if (!it->is_object())
            continue;
        // value refers into object, so assigning to it below edits the document that is dumped.
        // Only strings directly under the arguments are shortened; nested ones stay whole.
        for (auto& [name, value] : it->items()) {
            Q_UNUSED(name);
            if (!value.is_string())
                continue;
            const QString v = QString::fromStdString(value.get<std::string>());
            if (platform::graphemeCount(v) <= f)
                continue;
            const QStringList lines = v.split(QLatin1Char('\n'));
            QStringList kept;
            qsizetype used = 0;
            for (const QString& line : lines) {
                const qsizetype len = platform::graphemeCount(line);
                // kept.size() stands for the line feeds. With a limit of 120 and ten lines of 50,
                // the second gives 50 + 1 + 50 = 101 and stays, the third gives 100 + 2 + 50 = 152
                // and ends the loop, so 8 lines are noted as left out.
                if (!kept.isEmpty() && used + kept.size() + len > f)
                    break;
                kept << line;
                used += len;
            }
            const qsizetype left = lines.size() - kept.size();
            QString replaced;
            // Only a single line over the limit gets here with nothing left out, so it is cut by
            // graphemes.
            if (left == 0)
                replaced = platform::graphemePrefix(v, f) + QStringLiteral("...");
            else
                replaced = kept.join(QLatin1Char('\n')) + QStringLiteral("\n[") + QString::number(left) +
                           QStringLiteral(" more line") + (left == 1 ? QString() : QStringLiteral("s")) +
                           QStringLiteral(" ...]");
            value = replaced.toStdString();
        }
        break;
    }
    try {
        return QString::fromStdString(object.dump());
    } catch (const std::exception&) {
        return cut;
    }
}

namespace {

// What the head `kept` of `whole` leaves out, as the cut tool outputs say it.
QString linesLeftOut(const QString& whole, const QString& kept) {
    // Counting line feeds leaves out the line the cut falls in: ten lines cut within the fourth
    // give 9 - 3 = 6, and a cut in the last line gives 0.
    const qsizetype left = whole.count(QLatin1Char('\n')) - kept.count(QLatin1Char('\n'));
    return QStringLiteral("\n[truncated — ") + QString::number(left) + QStringLiteral(" more lines]");
}

} // namespace

QString buildToolResponse(const QString& content, int contextSize) {
    // Allows 2.8 graphemes per token of context, 11468 for 4096; capToolOutput is the one that
    // counts tokens. Widening before the multiplication keeps a large context from overflowing
    // int.
    const qsizetype maxChars = qsizetype(contextSize) * 28 / 10;
    QString body = content;
    if (platform::graphemeCount(content) > maxChars) {
        body = platform::graphemePrefix(content, maxChars);
        body += linesLeftOut(content, body);
    }
    return QStringLiteral("<tool_response>\n") + body + QStringLiteral("\n</tool_response>");
}

QString capToolOutput(const QString& input, int maxTokens, const CountTokens& count) {
    if (count(input) <= maxTokens)
        return input;
    static const QString open = QStringLiteral("<tool_response>\n");
    static const QString close = QStringLiteral("\n</tool_response>");
    // The size test matters when both tags share one line feed: such a text has 32 characters and
    // passes the other two tests, but the tags need 33, and the body length would be -1.
    const bool wrapped = input.startsWith(open) && input.endsWith(close) && input.size() >= open.size() + close.size();
    const QString body = wrapped ? input.mid(open.size(), input.size() - open.size() - close.size()) : input;
    const int frame = wrapped ? count(open) + count(close) : 0;
    // The note's own cost, with room for a large number of lines.
    const int noteTokens = count(QStringLiteral("\n[truncated — 9999999 more lines]"));
    // Wrapper and note are paid for first, so the closing tag survives the cut. If they use up
    // maxTokens, the head is empty.
    const QString kept = headWithinTokens(body, maxTokens - frame - noteTokens, count);
    const QString cut = kept + linesLeftOut(body, kept);
    return wrapped ? open + cut + close : cut;
}

} // namespace orvanta::agent
