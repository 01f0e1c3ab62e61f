#pragma once
// Handing a URL to whatever the desktop opens it with (the default browser for web links): xdg-open, whose
// exit status tells whether a handler took it. open() may wait for xdg-open up to 10 s: call it off the main
// thread.
#include <QUrl>

namespace orvanta::platform {

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // True when something took the URL.
    virtual bool open(const QUrl& url) = 0;

    // Only an absolute URL (one with a scheme) is handed on: its text begins with a letter, so no opener program
    // reads it as an option ("--manual", "-e"), and nothing relative is resolved against a folder nobody named.
    static bool isOpenable(const QUrl& url);
};

// The desktop's default handler through xdg-open: fails for a URL that is not openable, when xdg-open is missing
// or reports that nothing opened the URL; one still running after 10 s is showing it.
class DesktopUrlOpener : public UrlOpener {
  public:
    bool open(const QUrl& url) override;
};

} // namespace orvanta::platform
