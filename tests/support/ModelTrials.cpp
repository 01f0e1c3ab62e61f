/*
 * Tries model files through the application's own session factory and watches the model check that
 * goes with it. A trial builds a session on a worker thread, asks for one reply and reports only
 * whether that worked, while the log tells how many checks were started. The check setting belongs
 * to the whole process, so the scope object swaps it and puts the old one back. The file helpers
 * make the inputs: a changed file that keeps its times, and a script to run as the check.
 */
#include "support/ModelTrials.h"

#include "model/LlamaChatSession.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>

namespace orvanta::test {

bool answersFirstMessage(const QString& modelPath) {
    // std::launch::async forces a new thread, and get() blocks until it ends and rethrows what it
    // threw. The session is made, used and destroyed on that thread.
    return std::async(std::launch::async,
                      [modelPath] {
                          model::SessionParameters parameters;
                          parameters.modelPath = modelPath.toStdString();
                          parameters.contextSize = 512;
                          const std::unique_ptr<model::ChatSession> session =
                              model::makeLlamaChatSessionFactory({1, 512})(parameters);
                          return session &&
                                 session->respond("hello there", model::ThinkingMode::none,
                                                  [](model::TextStream& stream) {
                                                      std::string text;
                                                      // Takes the reply piece by piece until next() gives
                                                      // no value, so the whole reply has been produced
                                                      // before respond() returns.
                                                      while (std::optional<std::string> piece = stream.next())
                                                          text += *piece;
                                                      return text;
                                                  });
                      })
        .get();
}

qsizetype modelChecksStarted(const LogCapture& log) {
    const QStringList texts = log.texts(kLLMCategory);
    // Counts by the opening words of the logged message; rewording it where it is logged would
    // make this count 0.
    return std::count_if(texts.begin(), texts.end(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Checking in a child process that llama.cpp can load "));
    });
}

ScopedModelCheck::ScopedModelCheck(const QString& program, std::chrono::milliseconds timeout)
    : m_previous(model::setModelCheckSetting({program, timeout})) {}

ScopedModelCheck::~ScopedModelCheck() {
    // Scopes that overlap must end in reverse order, or an inner setting would be put back last.
    model::setModelCheckSetting(m_previous);
}

bool overwriteKeepingItsTime(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0)
        return false;
    QFile file(path);
    // ReadWrite does not truncate: 60 bytes over a 100-byte file leave its last 40 and the size at
    // 100, while 120 bytes grow it and the size comparison below gives false.
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size())
        return false;
    // Closing flushes the buffered bytes. A flush after utimensat would move the modification time
    // again.
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after {};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0 && ::stat(name.constData(), &after) == 0 &&
           after.st_ino == before.st_ino && after.st_size == before.st_size;
}

QString writeCheckStandIn(const QString& folder, const QString& name, const QByteArray& body, bool runnable) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return path;
    file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    file.setPermissions(runnable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    return path;
}

} // namespace orvanta::test
