#include "agent/AgentText.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace orvanta::agent::text {
namespace {
// Below U+0300 every code unit is a cluster of its own, except CR LF, which is one cluster.
bool isSimple(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x300 || c == QLatin1Char('\r'))
            return false;
    }
    return true;
}

// UTF-16 offset where the n-th grapheme cluster from the start ends.
qsizetype offsetAfter(const QString& s, qsizetype n) {
    if (n <= 0)
        return 0;
    if (isSimple(s))
        return std::min(n, s.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == n)
            return finder.position();
    }
    return s.size();
}
} // namespace

qsizetype length(const QString& s) {
    if (isSimple(s))
        return s.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefix(const QString& s, qsizetype n) {
    return s.left(offsetAfter(s, n));
}

QString suffix(const QString& s, qsizetype n) {
    if (n <= 0)
        return {};
    if (isSimple(s))
        return s.right(n);
    const qsizetype total = length(s);
    if (n >= total)
        return s;
    return s.mid(offsetAfter(s, total - n));
}

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

QByteArray dropIncompleteUtf8Tail(const QByteArray& bytes) {
    // Look back at most three bytes for the lead byte of the last sequence.
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte
        int need = 1;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        return need > back ? bytes.left(n - back) : bytes;
    }
    return bytes;
}

qsizetype wordCount(const QString& s) {
    qsizetype count = 0;
    for (const QStringView piece : QStringView(s).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Q_UNUSED(piece);
        ++count;
    }
    return count;
}

} // namespace orvanta::agent::text
