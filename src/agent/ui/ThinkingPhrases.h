#pragma once
// The thinking phrases the chat and the collapsed notch show while the assistant works: a short text, the kind of
// its animated icon and its colour. Row index and animation kind coincide.
#include <QColor>
#include <QList>
#include <QString>

namespace orvanta::agent::ui {

enum class ThinkingAnimationType {
    brain,
    thoughtBubble,
    flask,
    connectDots,
    rocket,
    pot,
    stars,
    gears,
    bubbles,
    lightning,
    progress,
    sparkle,
    bear,
};
inline constexpr int thinkingAnimationTypeCount = 13;

struct ThinkingPhraseData {
    QString text;
    ThinkingAnimationType animationType;
    QColor accentColor;
};

// The thirteen rows, built once.
const QList<ThinkingPhraseData>& thinkingPhraseOptions();
// The row at `index`, wrapped into the table's range (the assistant's index is always in it).
const ThinkingPhraseData& thinkingPhrase(int index);

} // namespace orvanta::agent::ui
