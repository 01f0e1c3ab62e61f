#include "music/MusicText.h"

namespace orvanta::music {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool isTextControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isDirectionEmbedding(char16_t c) {
    return c >= 0x202A && c <= 0x202E;
}

bool opensDirectionIsolate(char16_t c) {
    return c >= 0x2066 && c <= 0x2068;
}

} // namespace

QString cleanedPlayerText(QStringView text) {
    QString out;
    out.reserve(text.size());
    // Every character removed here is a single UTF-16 unit, so surrogate pairs pass through untouched.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\t')
            out.append(QLatin1Char(' '));
        else if (!isTextControl(c) && !isDirectionEmbedding(c))
            out.append(ch);
    }
    return out;
}

QString playerNameFromBytes(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = uchar(bytes[i]);
        // The length of the sequence `b` starts and the range of its second byte (no overlong forms, no
        // surrogates, nothing past U+10FFFF).
        qsizetype length = 1;
        uchar low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            length = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4)
            length = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        bool valid = b < 0x80 || (length > 1 && i + length <= bytes.size());
        for (qsizetype k = 1; valid && k < length; ++k) {
            const auto next = uchar(bytes[i + k]);
            valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        }
        if (!valid) {
            out.append(QChar(char16_t(0xDC00 + b)));
            ++i;
            continue;
        }
        // Decoded here rather than by QString::fromUtf8, which drops a byte order mark.
        char32_t code = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        for (qsizetype k = 1; k < length; ++k)
            code = (code << 6) | (uchar(bytes[i + k]) & 0x3F);
        for (const char16_t unit : QChar::fromUcs4(code))
            out.append(QChar(unit));
        i += length;
    }
    return out;
}

QByteArray playerNameBytes(QStringView name) {
    QByteArray out;
    out.reserve(name.size());
    qsizetype run = 0; // where the text not yet written starts
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar ch = name[i];
        if (ch.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
        } else if (ch.unicode() >= 0xDC80 && ch.unicode() <= 0xDCFF) {
            out.append(name.sliced(run, i - run).toUtf8());
            out.append(char(ch.unicode() - 0xDC00));
            run = i + 1;
        }
    }
    out.append(name.sliced(run).toUtf8());
    return out;
}

QString isolatedRun(QStringView text) {
    QString out;
    out.reserve(text.size() + 2);
    out.append(QChar(firstStrongIsolate));
    int open = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == popDirectionalIsolate) {
            // One without an opener of the text's own would close ours.
            if (open == 0)
                continue;
            --open;
        } else if (opensDirectionIsolate(c)) {
            ++open;
        }
        out.append(ch);
    }
    for (; open > 0; --open)
        out.append(QChar(popDirectionalIsolate));
    out.append(QChar(popDirectionalIsolate));
    return out;
}

} // namespace orvanta::music
