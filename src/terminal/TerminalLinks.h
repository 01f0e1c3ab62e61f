#pragma once
// Links in terminal output: plain-text web, file and ssh addresses found under a clicked cell, and what
// opening a link does. Any program can print a link (an OSC 8 target is not even shown), so opening is
// narrow: web and ssh addresses go to the desktop's default handler, a local folder opens in the file
// manager, a local file is only revealed there (never opened: it may be a launcher or a program), and
// anything else opens nothing.
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QRegularExpression;

namespace orvanta::terminal {

namespace emulator {
class TerminalScreen;
}

// "(https?|file|ssh)://[^\s<>]+|www\.[^\s<>]+", case-insensitive, created once.
const QRegularExpression& plainUrlRegex();

// The link a matched text stands for: blanks and the punctuation .,);:]>"' trimmed from both ends,
// "https://" put in front of a text without "://", percent-encoded where it is not a URL as it stands.
std::optional<QUrl> normalizedURL(const QString& text);

// The plain-text address over `column` of the buffer line `bufferRow` (active buffer), if any.
std::optional<QUrl> plainTextLinkAt(const emulator::TerminalScreen& screen, int bufferRow, int column);

class LinkOpener {
  public:
    virtual ~LinkOpener();
    virtual void openUrl(const QUrl& url) = 0;      // the desktop's default handler
    virtual void openFolder(const QString& path) = 0; // the file manager, showing the folder
    virtual void revealFile(const QString& path) = 0; // the file manager, showing the file in its folder

    // The desktop's own: xdg-open and the file manager over D-Bus.
    static std::shared_ptr<LinkOpener> platform();
};

// Opens `url` as the rule above says; false when it opens nothing.
bool openTerminalLink(const QUrl& url, LinkOpener& opener);

} // namespace orvanta::terminal
