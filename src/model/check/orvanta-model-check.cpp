// orvanta-model-check: does with a model file what the application's sessions do with it before it is trusted
// (load it with llama.cpp's own loader, make a context the way a session makes it, tokenise a prompt with every
// kind of character, decode tokens), and ends. llama.cpp ends the process on many malformed files: this process,
// not the application (ModelLoadCheck.h).
//
//   orvanta-model-check <model file>
//   orvanta-model-check --version
//
// Exit status 0: the file works. modelCheckRefusedStatus: llama.cpp refused it or threw on it, and the first line
// of the standard output says why. modelCheckUnusableStatus: llama.cpp cannot run here at all. Ended by a signal:
// llama.cpp aborted or crashed on it (ggml's message on the standard error).
#include "model/LlamaChatSession.h"
#include "model/LlamaRuntime.h"
#include "model/ModelLoadCheck.h"
#include "updates/install/VersionAnswer.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// Small: the check decodes a few tokens, and the context's parameters are the session's but for its size.
constexpr int kCheckContextSize = 512;

// The heap this process has mapped (VmData), in bytes; 0 when unknown.
rlim_t heapInUse() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmData: %llu kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    return rlim_t(kilobytes) * 1024;
}

// Once the model and its context are in memory, a prompt and a few tokens need little more: a tokenizer that
// loops on a malformed vocabulary fails at this bound (std::bad_alloc) instead of taking the computer's memory.
void boundHeapGrowth(rlim_t extra) {
    const rlim_t inUse = heapInUse();
    rlimit limit{};
    if (inUse == 0 || ::getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    const rlim_t bound = inUse + extra;
    if (limit.rlim_max != RLIM_INFINITY && bound > limit.rlim_max)
        return;
    limit.rlim_cur = bound;
    ::setrlimit(RLIMIT_DATA, &limit);
}

int refused(const QString& reason) {
    std::printf("%s\n", reason.toUtf8().constData());
    std::fflush(stdout);
    return orvanta::model::modelCheckRefusedStatus;
}

} // namespace

int main(int argc, char** argv) {
    if (orvanta::updates::install::answerVersion(argc, argv, ORVANTA_PROGRAM_NAME, ORVANTA_VERSION))
        return 0;
    // Nothing to finish once the application is gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // On an abort ggml would start a debugger to print the stack: seconds, for nothing anyone reads.
    ::setenv("GGML_NO_BACKTRACE", "1", 1);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <model file>\n", argv[0]);
        return 64;
    }
    if (!orvanta::model::LlamaRuntime::start()) {
        std::printf("llama.cpp cannot run on this computer: no CPU backend could be loaded\n");
        return orvanta::model::modelCheckUnusableStatus;
    }
    orvanta::model::SessionParameters parameters;
    parameters.modelPath = argv[1];
    parameters.contextSize = kCheckContextSize;
    QString failure;
    const std::unique_ptr<orvanta::model::LlamaChatSession> session =
        orvanta::model::LlamaChatSession::create(parameters, {}, &failure);
    if (!session)
        return refused(failure.isEmpty() ? QStringLiteral("llama.cpp could not read it") : failure);
    boundHeapGrowth(rlim_t(512) << 20);
    if (const std::optional<QString> trial = session->tryOut())
        return refused(*trial);
    // The process ends here: nothing to free.
    std::fflush(stdout);
    std::_Exit(0);
}
