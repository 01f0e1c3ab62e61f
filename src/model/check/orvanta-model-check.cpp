// orvanta-model-check: loads a model file with llama.cpp's own loader, the way the application's sessions do, and
// ends. llama.cpp ends the process on many malformed files: this process, not the application (ModelLoadCheck.h).
//
//   orvanta-model-check <model file>
//
// Exit status 0: the file loads. modelCheckRefusedStatus: llama.cpp refused it, and the first line of the
// standard output says why. Ended by a signal: llama.cpp aborted or crashed on it (ggml's message on the
// standard error).
#include "model/LlamaModelLoader.h"
#include "model/ModelLoadCheck.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>

int main(int argc, char** argv) {
    // Nothing to finish once the application is gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // On an abort ggml would start a debugger to print the stack: seconds, for nothing anyone reads.
    ::setenv("GGML_NO_BACKTRACE", "1", 1);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <model file>\n", argv[0]);
        return 64;
    }
    QString failure;
    const orvanta::model::LlamaModelPtr model = orvanta::model::loadLlamaModel(argv[1], &failure);
    if (!model) {
        std::printf("%s\n", failure.toUtf8().constData());
        return orvanta::model::modelCheckRefusedStatus;
    }
    // The process ends here: nothing to free.
    std::fflush(stdout);
    std::_Exit(0);
}
