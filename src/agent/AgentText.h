#pragma once
// Text helpers of the agent core. Lengths and cuts count user-perceived characters (grapheme clusters), so
// an emoji or a letter with its accent is never split and counts once.
#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace orvanta::agent::text {

// Number of grapheme clusters.
qsizetype length(const QString& s);

// The first / last n grapheme clusters (the whole text when it is shorter).
QString prefix(const QString& s, qsizetype n);
QString suffix(const QString& s, qsizetype n);

// Trims white space and line breaks (any Unicode space) from both ends.
inline QString trimmed(const QString& s) { return s.trimmed(); }

// Strict UTF-8 decoding: nothing when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

// The bytes without an incomplete multi-byte sequence at their very end (a cut in the middle of a character).
QByteArray dropIncompleteUtf8Tail(const QByteArray& bytes);

inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// Number of pieces of s split at single blanks, empty pieces not counted.
qsizetype wordCount(const QString& s);

} // namespace orvanta::agent::text
