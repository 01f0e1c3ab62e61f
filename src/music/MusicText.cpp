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
