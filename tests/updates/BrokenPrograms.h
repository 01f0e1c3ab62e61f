#pragma once
// Files with the execute bit that do not run on this computer, the ways a release's program can fail to run
// here, with what asking them says; a library that lacks a function its programs call; and a snapshot of a
// folder's tree, to tell that a refused update changed nothing.
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>

#include <cstring>
#include <elf.h>
#include <map>
#include <string>

namespace orvanta::test {

struct BrokenProgram {
    const char* kind;
    QByteArray content;
    QString why;  // the start of what the check says of it
    QString says; // what else it says, further on
};

inline QList<BrokenProgram> brokenPrograms() {
    const QString build = QCoreApplication::applicationDirPath();
    // This build's own program with the machine of its ELF header set to AArch64 (183).
    QByteArray otherMachine = readFile(build + QStringLiteral("/orvanta-exchange"));
    otherMachine[18] = char(183);
    otherMachine[19] = 0;
    return {
        {"an empty file", {}, QStringLiteral("cannot be started: Exec format error"), {}},
        {"a program for another machine", otherMachine, QStringLiteral("cannot be started: Exec format error"), {}},
        {"a script whose interpreter is missing",
         "#!/nonexistent/interpreter\nexit 0\n",
         QStringLiteral("cannot be started: No such file or directory"),
         {}},
        {"a program whose library is missing", readFile(build + QStringLiteral("/orvanta-test-needs-library")),
         QStringLiteral("ended with status 127: "),
         QStringLiteral("error while loading shared libraries: liborvanta_test_needed.so")},
    };
}

// `library` (a 64-bit shared library) as an older or another build of it would be that lacks the function
// `name`: the name of its dynamic symbol is changed, so the loader finds no such function there. Empty when the
// library exports no such name.
inline QByteArray withoutFunction(QByteArray library, const QByteArray& name) {
    const auto read = [&](auto& value, quint64 offset) {
        if (offset + sizeof value > quint64(library.size()))
            return false;
        std::memcpy(&value, library.constData() + offset, sizeof value);
        return true;
    };
    Elf64_Ehdr header{};
    if (!read(header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols{};
        Elf64_Shdr names{};
        if (!read(symbols, header.e_shoff + quint64(i) * header.e_shentsize) || symbols.sh_type != SHT_DYNSYM ||
            !read(names, header.e_shoff + quint64(symbols.sh_link) * header.e_shentsize))
            continue;
        // The name as the string table holds it: a string of its own.
        QByteArray entry(1, '\0');
        entry += name;
        entry += '\0';
        const qsizetype at = library.indexOf(entry, qsizetype(names.sh_offset));
        if (at < 0 || quint64(at) + quint64(entry.size()) > names.sh_offset + names.sh_size)
            return {};
        library[at + 1] = '_';
        return library;
    }
    return {};
}

// Every entry below `folder` (hidden ones included, links not followed) with a digest of its content (a link: its
// target; a folder: "/").
inline std::map<std::string, std::string> treeOf(const QString& folder) {
    std::map<std::string, std::string> tree;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        tree[path.mid(folder.size()).toStdString()] =
            info.isSymLink() ? "-> " + info.symLinkTarget().toStdString()
            : info.isDir()   ? std::string("/")
                           : QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex().toStdString();
    }
    return tree;
}

} // namespace orvanta::test
