/*
 * Holds the fixed table that ties each phrase to an icon kind and a colour, and looks rows up in
 * it by an index of any sign.
 */
#include "agent/ui/ThinkingPhrases.h"

#include "agent/ui/ChatStyle.h"

namespace orvanta::agent::ui {

const QList<ThinkingPhraseData>& thinkingPhraseOptions() {
    using T = ThinkingAnimationType;
    // Built on the first call and kept until the program ends, so references into it can be held.
    // The rows must stay in the order of the enum.
    static const QList<ThinkingPhraseData> rows = {
        {QStringLiteral("Thinking..."), T::brain, named(SystemColor::purple)},
        {QStringLiteral("Hmm, let me think..."), T::thoughtBubble, named(SystemColor::indigo)},
        {QStringLiteral("Brewing ideas..."), T::flask, named(SystemColor::teal)},
        {QStringLiteral("Connecting the dots..."), T::connectDots, named(SystemColor::blue)},
        {QStringLiteral("On it!"), T::rocket, named(SystemColor::orange)},
        {QStringLiteral("Cooking something up..."), T::pot, named(SystemColor::orange)},
        {QStringLiteral("Let me ponder..."), T::stars, named(SystemColor::yellow)},
        {QStringLiteral("Gears turning..."), T::gears, named(SystemColor::gray)},
        {QStringLiteral("Diving deep..."), T::bubbles, named(SystemColor::cyan)},
        {QStringLiteral("Crunching thoughts..."), T::lightning, named(SystemColor::yellow)},
        {QStringLiteral("Almost there..."), T::progress, named(SystemColor::green)},
        {QStringLiteral("Working my magic..."), T::sparkle, named(SystemColor::pink)},
        {QStringLiteral("Bear with me..."), T::bear, named(SystemColor::brown)},
    };
    return rows;
}

const ThinkingPhraseData& thinkingPhrase(int index) {
    const auto& rows = thinkingPhraseOptions();
    const int n = int(rows.size());
    // The remainder takes the sign of the index, hence the added n: with 13 rows, -1 gives -1,
    // then 12, the last row, and 13 gives 0.
    return rows[((index % n) + n) % n];
}

} // namespace orvanta::agent::ui
