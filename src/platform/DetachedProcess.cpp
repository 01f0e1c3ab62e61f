/*
 * Starts a program in its own session with posix_spawn. The arguments are encoded first, then the
 * file actions and attributes for the child are prepared, and both are released after the spawn
 * whether or not it succeeded.
 */
#include "platform/DetachedProcess.h"

#include "platform/SpawnSignals.h"

#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <vector>

extern char** environ;

namespace orvanta::platform {

bool startDetachedSession(const QString& program, const QStringList& arguments) {
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    // These pointers lead into storage, which must stay alive and unchanged until the spawn
    // returns.
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added, so descriptor 1 is already /dev/null when it is copied
    // to standard error.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    startWithDefaultSignals(attributes, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0;
}

} // namespace orvanta::platform
