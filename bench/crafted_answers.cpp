// What answers made to be slow cost the chat's Markdown view, against plain answers measured in the same run. Each
// case is rendered into a fresh view and laid out at 600 points (what the chat does on the main thread, which also
// draws the terminal), and its top 600 × 800 is painted; the figure is the main thread's CPU time, the best of a
// few runs.
//   plain_40k_ms                 a plain 40 KB answer: paragraphs of prose
//   emphasis_40k_ratio           40 KB of "*a" (emphasis markers), against plain_40k_ms
//   table_200x200_ratio          a table of 200 columns over 200 rows of one cell each (1.4 KB), against plain_40k_ms
//   table_2x2000_ratio           a 2-column table of 2,000 rows (24 KB), against plain_40k_ms
//   emphasis_1m_ratio            1 MB of "*a", against a plain answer of the same length
//   table_2000x200_ratio         2,000 columns over 200 one-cell rows, against plain_40k_ms
//   table_2x100k_ratio           a 2-column table of 100,000 rows, against a plain answer of the same length
//   stream_table_2x2000_ratio    the 2,000-row table streamed in 200 pieces, against the plain 40 KB answer
//                                streamed in as many pieces
// CRAFTED_ANSWERS_SCALE multiplies the sizes of the three large cases (default 1); CRAFTED_ANSWERS_ONLY names one
// figure to measure alone (with plain_40k_ms).
#include "platform/markdown/MarkdownCodeHighlighter.h"
#include "platform/markdown/MarkdownView.h"
#include "support/BenchSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <functional>
#include <time.h>

using namespace orvanta;
using platform::markdown::MarkdownView;

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Sentences of prose in paragraphs of about 600 bytes, up to `bytes`.
QString plainAnswer(qsizetype bytes) {
    static const char* const words[] = {"the",   "package", "index",  "should", "be",    "current", "before",
                                        "you",   "install", "ffmpeg", "which",  "needs", "about",   "two",
                                        "hundred", "megabytes", "of",  "free",   "space", "on",      "disk"};
    QString text;
    text.reserve(bytes + 64);
    int w = 0;
    qsizetype paragraph = 0;
    while (text.size() < bytes) {
        const QString word = QString::fromLatin1(words[w % std::size(words)]);
        text += word;
        paragraph += word.size() + 1;
        ++w;
        if (w % 13 == 0)
            text += QStringLiteral(". ");
        else
            text += u' ';
        if (paragraph > 600) {
            text += QStringLiteral("\n\n");
            paragraph = 0;
        }
    }
    return text;
}

QString repeated(const QString& unit, qsizetype times) {
    QString text;
    text.reserve(unit.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        text += unit;
    return text;
}

// A header of `columns` cells, its delimiter row, then `rows` rows of one cell each.
QString wideTable(int columns, int rows) {
    return repeated(QStringLiteral("|a"), columns) + QStringLiteral("|\n") + repeated(QStringLiteral("|-"), columns) +
           QStringLiteral("|\n") + repeated(QStringLiteral("|x\n"), rows);
}

QString longTable(int rows) {
    QString text = QStringLiteral("| key | value |\n|---|---|\n");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("| k%1 | v%1 |\n").arg(i);
    return text;
}

MarkdownView* makeView() {
    return new MarkdownView(platform::markdown::highlightedMarkdownStyle(12.5, 4, Qt::white));
}

// Renders `text` into a fresh view, lays it out at 600 points and paints its top; the main thread's milliseconds.
double renderMs(const QString& text) {
    std::unique_ptr<MarkdownView> view(makeView());
    QImage target(600, 800, QImage::Format_ARGB32_Premultiplied);
    const double start = threadSeconds();
    view->setMarkdown(text);
    const int height = view->heightForWidth(600);
    view->resize(600, std::min(height, 800));
    QPainter painter(&target);
    view->render(&painter);
    painter.end();
    return (threadSeconds() - start) * 1000;
}

// The text streamed into one view in `pieces` growing prefixes, each laid out and painted as a frame would.
double streamMs(const QString& text, int pieces) {
    std::unique_ptr<MarkdownView> view(makeView());
    QImage target(600, 800, QImage::Format_ARGB32_Premultiplied);
    const double start = threadSeconds();
    for (int i = 1; i <= pieces; ++i) {
        view->setMarkdown(text.first(text.size() * i / pieces));
        view->resize(600, std::min(view->heightForWidth(600), 800));
        QPainter painter(&target);
        view->render(&painter);
    }
    return (threadSeconds() - start) * 1000;
}

double best(int rounds, const std::function<double()>& run) {
    double shortest = 1e300;
    for (int i = 0; i < rounds; ++i)
        shortest = std::min(shortest, run());
    return shortest;
}

void print(const char* name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::optional<QTemporaryDir> home;
    test::isolateHome(home);
    QApplication app(argc, argv);
    const int scale = test::benchSize("CRAFTED_ANSWERS_SCALE", 1);

    const QString plain = plainAnswer(40 * 1024);
    renderMs(plain); // fonts and glyph caches
    const double plainMs = best(5, [&] { return renderMs(plain); });
    print("plain_40k_ms", plainMs, "ms");

    const QByteArray only = qgetenv("CRAFTED_ANSWERS_ONLY");
    struct Case {
        const char* name;
        std::function<QString()> text;
        bool againstSameLength; // else against the plain 40 KB answer
    };
    const Case cases[] = {
        {"emphasis_40k_ratio", [] { return repeated(QStringLiteral("*a"), 20000); }, false},
        {"table_200x200_ratio", [] { return wideTable(200, 200); }, false},
        {"table_2x2000_ratio", [] { return longTable(2000); }, false},
        {"emphasis_1m_ratio", [&] { return repeated(QStringLiteral("*a"), 500000 * scale); }, true},
        {"table_2000x200_ratio", [&] { return wideTable(2000 * scale, 200); }, false},
        {"table_2x100k_ratio", [&] { return longTable(100000 * scale); }, true},
    };
    for (const Case& c : cases) {
        if (!only.isEmpty() && only != c.name)
            continue;
        const QString text = c.text();
        const double reference =
            c.againstSameLength ? best(2, [&] { return renderMs(plainAnswer(text.size())); }) : plainMs;
        const double ms = best(c.againstSameLength ? 1 : 3, [&] { return renderMs(text); });
        std::fprintf(stderr, "  %s: %.1f ms for %lld bytes against %.1f ms\n", c.name, ms,
                     (long long)text.toUtf8().size(), reference);
        print(c.name, ms / reference, "x");
    }

    if (only.isEmpty() || only == "stream_table_2x2000_ratio") {
        const double plainStream = best(2, [&] { return streamMs(plain, 200); });
        print("stream_plain_40k_ms", plainStream, "ms");
        print("stream_table_2x2000_ratio", best(2, [&] { return streamMs(longTable(2000), 200); }) / plainStream, "x");
    }
    return 0;
}
