#pragma once
// Texts the player hands us (titles, artists, albums) are anybody's: a tag can carry control characters or
// direction overrides that would draw one title as another, or turn what is drawn beside it around. They are
// cleaned once where they are read, and drawn each as a run of its own.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace orvanta::music {

// `text` without its control characters (C0, DEL and C1; a tab becomes a blank) and without the explicit
// direction embeddings and overrides (U+202A to U+202E). The marks that right-to-left titles use (LRM, RLM, ALM)
// and the isolates stay.
QString cleanedPlayerText(QStringView text);

// A name the player sent (a stored playlist's, which is a file name and need not be UTF-8), held so that
// playerNameBytes gives back the very bytes it came as: a byte that is not part of valid UTF-8 is kept as the lone
// surrogate U+DC80 to U+DCFF, which valid UTF-8 never decodes to.
QString playerNameFromBytes(QByteArrayView bytes);
QByteArray playerNameBytes(QStringView name);

// `text` as an isolated run (FSI … PDI) that takes its direction from its own first strong letter: its isolates
// are balanced first (a stray PDI is dropped, an open one is closed), so it ends where it seems to.
QString isolatedRun(QStringView text);

} // namespace orvanta::music
