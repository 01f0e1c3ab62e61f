#pragma once
// Trying model files the way the application does, for the model, agent and settings tests: a first reply through
// the application's session factory, the checks that ran, and stand-ins for the check program.
#include "model/ModelLoadCheck.h"

#include <QByteArray>
#include <QString>

namespace orvanta::test {

class LogCapture;

// A session from the application's factory (its check in a child first) on a worker thread, as a run makes it,
// answering "hello there". False when there is no session.
bool answersFirstMessage(const QString& modelPath);

// How many checks in a child process the log shows started.
qsizetype modelChecksStarted(const LogCapture& log);

// Every check of the scope runs `program` with this time limit; the previous setting comes back at its end.
class ScopedModelCheck {
  public:
    ScopedModelCheck(const QString& program, std::chrono::milliseconds timeout);
    ~ScopedModelCheck();
    ScopedModelCheck(const ScopedModelCheck&) = delete;
    ScopedModelCheck& operator=(const ScopedModelCheck&) = delete;

  private:
    model::ModelCheckSetting m_previous;
};

// Writes `bytes` over the file at `path` in place (the same inode, the same size expected) and sets its
// modification time back: the same file by every mark but its change time. False when that failed.
[[nodiscard]] bool overwriteKeepingItsTime(const QString& path, const QByteArray& bytes);

// A shell script `name` in `folder` with `body`, runnable unless said otherwise: a stand-in check program.
QString writeCheckStandIn(const QString& folder, const QString& name, const QByteArray& body, bool runnable = true);

} // namespace orvanta::test
