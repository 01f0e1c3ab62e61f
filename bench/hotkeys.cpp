// Matching a key press against shortcuts whose keys are looked up in the server's keyboard layout, on the main
// thread: the terminal page does it for a dozen shortcuts at every key press. A character finds every key that
// types it, a named key every key that gives its keysym.
//   shortcut_match_us                 a character on no key of the layout, the dearest case (goal < 20 µs)
//   shortcut_match_named_key_us       Escape, found by its keysym
//   shortcut_match_scan_us            the character with every key looked at in turn, through the same kept keymap
//   shortcut_match_scan_vs_indexed_ratio  the scan divided by the first figure
//   shortcut_label_us                 the text a field or menu shows for a letter's shortcut, named as its key's cap
//                                     reads in the layout in force
//   shortcut_label_vs_match_ratio     that divided by one match of the same shortcut
//   shortcut_match_long_text_us       a press matched against a settings file's text of a million characters
//                                     ("Alt+" repeated, then "T"), timed over at least 50 ms
//   shortcut_match_long_vs_plain_ratio  that divided by the first figure
// HOTKEYS_MATCHES sets the number of matches timed (default 2000).
#include "XServer.h"

#include "notch/NotchModel.h"
#include "platform/KeyboardLayout.h"
#include "settings/ShortcutString.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvanta;

namespace {

// The peer: the server's layout asked key by key, as a lookup without the layout's index would.
class KeyByKeyLayout final : public platform::KeyboardLayout {
  public:
    explicit KeyByKeyLayout(const platform::KeyboardLayout* server) : m_server(server) {}
    std::optional<QString> unmodifiedText(int evdevCode) const override { return m_server->unmodifiedText(evdevCode); }
    std::optional<quint32> unmodifiedKeysym(int evdevCode) const override {
        return m_server->unmodifiedKeysym(evdevCode);
    }

  private:
    const platform::KeyboardLayout* m_server;
};

double microsecondsPerMatch(int matches, const QString& shortcut, int keyCode, const QString& characters) {
    volatile int hits = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < matches; ++i)
        hits = hits + notch::NotchModel::matchesShortcut(Qt::MetaModifier, keyCode, characters, shortcut);
    return double(timer.nsecsElapsed()) / 1000.0 / matches;
}

double microsecondsPerLabel(int labels, const QString& shortcut) {
    volatile qsizetype length = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < labels; ++i)
        length = length + settings::presentingShortcut(shortcut).size();
    return double(timer.nsecsElapsed()) / 1000.0 / labels;
}

// Matches until at least `least` nanoseconds have passed: one match of a dear text may take a large part of a second.
double microsecondsPerMatchFor(qint64 least, const QString& shortcut, int keyCode, const QString& characters) {
    volatile int hits = 0;
    int matches = 0;
    QElapsedTimer timer;
    timer.start();
    do {
        hits = hits + notch::NotchModel::matchesShortcut(Qt::AltModifier, keyCode, characters, shortcut);
        ++matches;
    } while (timer.nsecsElapsed() < least);
    return double(timer.nsecsElapsed()) / 1000.0 / matches;
}

} // namespace

int main(int argc, char** argv) {
    bench::XServer server;
    if (!server.start()) {
        std::fprintf(stderr, "hotkeys: could not start Xvfb\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(server.display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    const platform::KeyboardLayout* serverLayout = platform::KeyboardLayout::current();
    if (!serverLayout) {
        std::fprintf(stderr, "hotkeys: no keyboard layout\n");
        return 1;
    }
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("HOTKEYS_MATCHES", &ok);
    const int matches = ok && value > 0 ? value : 2000;

    // "é" is on no US key: every key is looked at, then the US table.
    const QString character = QStringLiteral("Command+é");
    const QString escape = QStringLiteral("Command+Escape");
    microsecondsPerMatch(10, character, 19, QStringLiteral("é")); // the first lookup loads the keymap
    const double indexed = microsecondsPerMatch(matches, character, 19, QStringLiteral("é"));
    const double named = microsecondsPerMatch(matches, escape, 53, QString());
    const KeyByKeyLayout keyByKey(serverLayout);
    platform::KeyboardLayout::setCurrent(&keyByKey);
    const double scan = microsecondsPerMatch(matches, character, 19, QStringLiteral("é"));
    platform::KeyboardLayout::setCurrent(nullptr);

    const QString letter = QStringLiteral("Command+T");
    const double label = microsecondsPerLabel(matches, letter);
    const double letterMatch = microsecondsPerMatch(matches, letter, 17, QStringLiteral("t"));
    QString longText;
    for (int i = 0; i < 249984; ++i)
        longText += QLatin1String("Alt+");
    longText += QLatin1Char('T');
    const double longMatch = microsecondsPerMatchFor(50'000'000, longText, 17, QStringLiteral("t"));

    std::printf("shortcut_match_us %.2f us\n", indexed);
    std::printf("shortcut_match_named_key_us %.2f us\n", named);
    std::printf("shortcut_match_scan_us %.2f us\n", scan);
    std::printf("shortcut_match_scan_vs_indexed_ratio %.1f x\n", indexed > 0 ? scan / indexed : 0.0);
    std::printf("shortcut_label_us %.2f us\n", label);
    std::printf("shortcut_label_vs_match_ratio %.2f x\n", letterMatch > 0 ? label / letterMatch : 0.0);
    std::printf("shortcut_match_long_text_us %.2f us\n", longMatch);
    std::printf("shortcut_match_long_vs_plain_ratio %.1f x\n", indexed > 0 ? longMatch / indexed : 0.0);
    return 0;
}
