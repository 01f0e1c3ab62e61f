// orvanta-exchange <path> <path>: swaps two folders in one step (renameat2 with RENAME_EXCHANGE), so that the
// install script never leaves a moment with no copy of the application in place. Installed beside the
// application's executable; no Qt.
//
// Exit status: 0 swapped; 2 this filesystem or kernel cannot swap in one step (the script then renames); 1 any
// other failure, with nothing changed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <path> <path>\n", argv[0]);
        return 1;
    }
    if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0)
        return 0;
    const int error = errno;
    std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(error));
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ? 2 : 1;
}
