// A long bracketed paste (6,000 lines, about 130 KB) cut by a typed Control-C once the program is inside it, then a
// line typed: how long the typed line waits before the program reads it, whoever reads the terminal. The median of
// ORVANTA_BENCH_CUTS runs (default 7) for each reader:
//   cut_paste_typed_wait_ms_main_thread       the program's main thread reads
//   cut_paste_typed_wait_ms_own_thread        a thread of its own reads (the main thread sleeps, takes the signal)
//   cut_paste_typed_wait_ms_behind_wrapper    a child behind `timeout` reads
//   cut_paste_typed_wait_wrapper_vs_main_ratio
//   cut_paste_bracket_missing_count           runs, of all readers, whose closing bracket did not come before the
//                                             interrupt (goal 0)
#include "support/BenchSupport.h"
#include "support/PasteReader.h"
#include "support/TestEnvironment.h"
#include "terminal/emulator/PtyProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

using orvanta::terminal::emulator::PtyProcess;
using orvanta::test::PasteReaderKind;

namespace {

struct Cut {
    double typedWaitMs = -1; // none: the typed line did not come
    bool bracketFirst = false;
};

Cut cutOnce(PasteReaderKind kind, const QByteArray& body) {
    Cut cut;
    QTemporaryDir dir;
    const QString log = dir.filePath("log");
    const auto [program, arguments] = orvanta::test::pasteReaderCommand(kind, log);
    PtyProcess process;
    QByteArray output;
    QObject::connect(&process, &PtyProcess::dataReceived, [&](const QByteArray& b) { output += b; });
    if (!process.start(program, arguments, {}, {}, 24, 80) ||
        !QTest::qWaitFor([&] { return output.contains("ready"); }, 20000))
        return cut;
    process.paste("\x1b[200~", body, "\x1b[201~");
    if (QTest::qWaitFor([&] { return QFileInfo(log).size() > 8192; }, 20000)) {
        process.writeTyped("\x03");
        process.writeTyped("typed\r");
        QElapsedTimer waited;
        waited.start();
        QByteArray got;
        const bool arrived = QTest::qWaitFor(
            [&] {
                QFile file(log);
                got = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                return got.endsWith("typed\n"); // the terminal makes the typed CR a line feed
            },
            20000);
        if (arrived)
            cut.typedWaitMs = double(waited.nsecsElapsed()) / 1e6;
        const qsizetype closed = got.indexOf("\x1b[201~");
        cut.bracketFirst = closed >= 0 && closed < got.indexOf("<INT>");
    }
    process.signalProcessGroup(SIGKILL);
    if (!QTest::qWaitFor([&] { return !process.isRunning(); }, 5000))
        std::fprintf(stderr, "the reader did not end\n");
    return cut;
}

} // namespace

int main(int argc, char** argv) {
    orvanta::test::IsolatedEnvironment environment;
    QCoreApplication app(argc, argv);
    const int runs = orvanta::test::benchSize("ORVANTA_BENCH_CUTS", 7);
    QByteArray body;
    for (int i = 0; i < 6000; ++i)
        body += "echo pasted line " + QByteArray::number(i) + "\n";
    struct Reader {
        const char* name;
        PasteReaderKind kind;
        double median = 0;
    };
    Reader readers[] = {{"main_thread", PasteReaderKind::mainThread},
                        {"own_thread", PasteReaderKind::ownThread},
                        {"behind_wrapper", PasteReaderKind::behindWrapper}};
    int missing = 0;
    for (Reader& reader : readers) {
        std::vector<double> waits;
        for (int i = 0; i < runs; ++i) {
            const Cut cut = cutOnce(reader.kind, body);
            missing += cut.bracketFirst ? 0 : 1;
            if (cut.typedWaitMs >= 0)
                waits.push_back(cut.typedWaitMs);
        }
        if (waits.empty()) {
            std::printf("cut_paste_failed_%s 1 x\n", reader.name);
            return 1;
        }
        std::sort(waits.begin(), waits.end());
        reader.median = waits[waits.size() / 2];
        std::printf("cut_paste_typed_wait_ms_%s %.1f ms\n", reader.name, reader.median);
        std::fflush(stdout);
    }
    std::printf("cut_paste_typed_wait_wrapper_vs_main_ratio %.2f x\n", readers[2].median / readers[0].median);
    std::printf("cut_paste_bracket_missing_count %d runs\n", missing);
    return 0;
}
