#pragma once
// UTF-8 decoding for outside bytes: strict where undecodable input must fail, and incremental for
// streams whose chunks may cut a character in two.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace orvanta::platform {

// The text of `bytes`, or nothing when they are not well-formed UTF-8: stray continuation bytes,
// truncated sequences, overlong forms, surrogates (U+D800..U+DFFF) and values past U+10FFFF all fail.
// A byte-order mark is kept as U+FEFF, like every other character.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// Number of bytes (0 to 3) at the end of `bytes` that begin a well-formed sequence but stop before its
// end. Bytes that can never become valid are not counted: they are an error, not a cut.
qsizetype incompleteUtf8TailLength(QByteArrayView bytes);

// `bytes` without an incomplete trailing sequence (see incompleteUtf8TailLength).
inline QByteArrayView withoutIncompleteUtf8Tail(QByteArrayView bytes) {
    return bytes.chopped(incompleteUtf8TailLength(bytes));
}

// Decodes UTF-8 arriving in chunks. A character cut at the end of a chunk is held back and completed by
// the next chunk; ill-formed bytes become U+FFFD (one per maximal ill-formed subpart).
class Utf8StreamDecoder {
  public:
    // The text of everything received so far that forms whole characters.
    QString decode(QByteArrayView chunk);

    // Ends the stream: held-back bytes, which no chunk will complete now, come out as U+FFFD.
    QString finish();

    bool hasPendingBytes() const { return !m_pending.isEmpty(); }

  private:
    QByteArray m_pending;
};

// Lossy decoding of a whole buffer: ill-formed bytes become U+FFFD (one per maximal ill-formed subpart).
QString decodeUtf8Lossy(QByteArrayView bytes);

} // namespace orvanta::platform
