#pragma once
// Texts the player hands us (titles, artists, albums) are anybody's: a tag can carry control characters or
// direction overrides that would draw one title as another, or turn what is drawn beside it around. They are
// cleaned once where they are read, and drawn each as a run of its own.
#include <QString>
#include <QStringView>

namespace orvanta::music {

// `text` without its control characters (C0, DEL and C1; a tab becomes a blank) and without the explicit
// direction embeddings and overrides (U+202A to U+202E). The marks that right-to-left titles use (LRM, RLM, ALM)
// and the isolates stay.
QString cleanedPlayerText(QStringView text);

// `text` as an isolated run (FSI … PDI) that takes its direction from its own first strong letter: its isolates
// are balanced first (a stray PDI is dropped, an open one is closed), so it ends where it seems to.
QString isolatedRun(QStringView text);

} // namespace orvanta::music
