// Time to repaint a full 200x60 screen of coloured text, at device pixel ratios 1 and 2.
// Rounds: ORVANTA_BENCH_PAINT_ROUNDS (default 200).
#include "terminal/emulator/TerminalEmulatorView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>

using orvanta::terminal::emulator::TerminalEmulatorView;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = qEnvironmentVariableIntValue("ORVANTA_BENCH_PAINT_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("ORVANTA_BENCH_PAINT_ROUNDS")
                           : 200;
    TerminalEmulatorView view;
    view.resize(int(200 * view.cellSize().width()), int(60 * view.cellSize().height()));
    view.show();
    if (view.columns() != 200 || view.rows() != 60) {
        std::fprintf(stderr, "unexpected grid %dx%d\n", view.columns(), view.rows());
        return 1;
    }
    // Every cell written, colours changing every few characters, some bold and backgrounds.
    QByteArray content = "\x1b[H";
    const char* words[] = {"terminal", "render", "glyph", "cells", "colour", "paint", "notch", "row"};
    for (int row = 0; row < 60; ++row) {
        int col = 0;
        int i = row;
        while (col < 200) {
            const QByteArray word = words[i % 8];
            const int take = int(std::min<qsizetype>(word.size() + 1, 200 - col));
            content += "\x1b[" + QByteArray(i % 5 == 0 ? "1;" : "") + "3" + QByteArray::number(1 + i % 7) +
                       (i % 6 == 0 ? ";4" + QByteArray::number(i % 8) : QByteArray(";49")) + "m" +
                       QByteArray(word + ' ').left(take);
            col += take;
            ++i;
        }
        content += "\x1b[0m";
    }
    view.screen()->feed(content);
    view.refreshNow();

    // Two palettes that differ only in a colour nothing uses: switching between them makes the
    // view draw every row's text afresh, as when the whole screen changed.
    const auto palette = view.terminalPalette();
    auto other = palette;
    other.cursor = QColor(1, 2, 3);
    for (int dpr : {1, 2}) {
        QImage image(view.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        for (int i = 0; i < 5; ++i) // warm the glyph caches
            view.render(&image);
        // Repaint: rows painted before (an expose, an animation over the text, scrolled lines).
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i)
            view.render(&image);
        const double ms = double(timer.nsecsElapsed()) / 1e6 / rounds;
        std::printf("repaint_ms_dpr%d %.2f ms\n", dpr, ms);
        // First paint: every row new.
        timer.restart();
        const int firstRounds = std::max(1, rounds / 4);
        for (int i = 0; i < firstRounds; ++i) {
            view.setTerminalPalette(i % 2 ? palette : other);
            view.render(&image);
        }
        std::printf("first_paint_ms_dpr%d %.2f ms\n", dpr, double(timer.nsecsElapsed()) / 1e6 / firstRounds);
        if (qEnvironmentVariableIsSet("ORVANTA_BENCH_PAINT_PNG"))
            image.save(qEnvironmentVariable("ORVANTA_BENCH_PAINT_PNG") + QString::number(dpr) + ".png");
    }
    return 0;
}
