// The application's sessions: a file is opened in this process only once the check in a child process (which
// does what a session does) has found that llama.cpp runs it.
#include "model/LlamaChatSession.h"
#include "model/ModelLoadCheck.h"
#include "model/ModelLoadReports.h"
#include "platform/Logging.h"

namespace orvanta::model {

ChatSessionFactory makeLlamaChatSessionFactory(LlamaSessionOptions options) {
    return [options](const SessionParameters& parameters) -> std::unique_ptr<ChatSession> {
        const QString path = QString::fromStdString(parameters.modelPath);
        ModelLoadCheckOptions check;
        check.cancelled = [stop = parameters.stop] { return stop.stop_requested(); };
        const ModelLoadVerdict verdict = checkModelLoads(path, check);
        switch (verdict.kind) {
        case ModelLoadVerdict::Kind::loads:
            return LlamaChatSession::create(parameters, options);
        case ModelLoadVerdict::Kind::doesNotLoad:
            qCCritical(lcLLM, "The model file %s is not loaded here: %s", qUtf8Printable(path),
                       qUtf8Printable(verdict.reason));
            ModelLoadReports::instance().report(path, verdict.reason);
            break;
        case ModelLoadVerdict::Kind::cannotCheck:
            // Never loaded unchecked: llama.cpp may end the process on it.
            qCCritical(lcLLM, "The model file %s is not loaded here, since it could not be checked: %s",
                       qUtf8Printable(path), qUtf8Printable(verdict.reason));
            ModelLoadReports::instance().reportUncheckable(path, verdict.reason);
            break;
        case ModelLoadVerdict::Kind::cancelled:
            qCInfo(lcLLM, "Opening the model file %s was cancelled", qUtf8Printable(path));
            break;
        }
        return nullptr;
    };
}

} // namespace orvanta::model
