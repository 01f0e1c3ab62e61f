#include "platform/Utf8.h"

namespace orvanta::platform {
namespace {

struct Scan {
    qsizetype length;   // bytes consumed: the whole sequence, or the maximal ill-formed subpart
    char32_t codePoint; // valid only when `valid`
    bool valid;
    bool truncated; // ill-formed only because the input ended
};

// One sequence at the start of [p, end), by the table of well-formed byte sequences of the Unicode
// standard (which excludes overlongs, surrogates and values past U+10FFFF through the second byte's range).
Scan scanSequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return {1, lead, true, false};
    int need = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {1, 0, false, false};
    }
    qsizetype i = 1;
    for (; i <= need; ++i) {
        if (p + i >= end)
            return {i, 0, false, true};
        const unsigned char b = p[i];
        const bool inRange = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!inRange)
            return {i, 0, false, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {i, cp, true, false};
}

void append(QString& out, char32_t cp) {
    if (cp < 0x10000) {
        out.append(QChar(char16_t(cp)));
    } else {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    }
}

// Decodes all of `bytes` into `out`; false at the first ill-formed sequence when `strict`.
bool decodeInto(QByteArrayView bytes, bool strict, QString& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    out.reserve(out.size() + bytes.size());
    while (p < end) {
        const auto* asciiEnd = p;
        while (asciiEnd < end && *asciiEnd < 0x80)
            ++asciiEnd;
        if (asciiEnd != p) {
            out.append(QLatin1StringView(reinterpret_cast<const char*>(p), asciiEnd - p));
            p = asciiEnd;
            continue;
        }
        const Scan scan = scanSequence(p, end);
        if (scan.valid) {
            append(out, scan.codePoint);
        } else if (strict) {
            return false;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
        }
        p += scan.length;
    }
    return true;
}

} // namespace

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    QString out;
    if (!decodeInto(bytes, true, out))
        return std::nullopt;
    return out;
}

QString decodeUtf8Lossy(QByteArrayView bytes) {
    QString out;
    decodeInto(bytes, false, out);
    return out;
}

qsizetype incompleteUtf8TailLength(QByteArrayView bytes) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    for (qsizetype back = std::min<qsizetype>(3, bytes.size()); back >= 1; --back) {
        const unsigned char* p = end - back;
        if (*p >= 0xC2 && *p <= 0xF4 && scanSequence(p, end).truncated)
            return back;
    }
    return 0;
}

QString Utf8StreamDecoder::decode(QByteArrayView chunk) {
    QByteArrayView input = chunk;
    if (!m_pending.isEmpty()) {
        m_pending.append(chunk);
        input = m_pending;
    }
    const qsizetype tail = incompleteUtf8TailLength(input);
    QString out;
    decodeInto(input.chopped(tail), false, out);
    m_pending = input.last(tail).toByteArray();
    return out;
}

QString Utf8StreamDecoder::finish() {
    QString out;
    decodeInto(m_pending, false, out);
    m_pending.clear();
    return out;
}

} // namespace orvanta::platform
