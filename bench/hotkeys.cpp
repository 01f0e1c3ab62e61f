// Matching a key press against a shortcut whose key is a character: the key code is looked up in the server's
// keyboard layout, one key at a time, on the main thread. The character here is on no key of the layout, the
// dearest case: every key is looked at before the US table.
//   shortcut_match_us              one match with the layout kept between lookups (goal < 20 µs)
//   shortcut_match_fresh_keymap_us the same with a keymap built from the server for every key looked at
//   shortcut_match_fresh_vs_kept_ratio  the second divided by the first
// HOTKEYS_MATCHES sets the number of matches timed (default 2000; the fresh-keymap reference runs a fiftieth).
#include "XServer.h"

#include "notch/NotchModel.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"
#include "platform/X11.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <xkbcommon/xkbcommon-x11.h>

#include <cstdio>

using namespace orvanta;

namespace {

// The reference: every lookup asks the server for the whole keymap.
class FreshKeymapLayout final : public platform::KeyboardLayout {
  public:
    std::optional<QString> unmodifiedText(int evdevCode) const override {
        xcb_connection_t* c = platform::x11::connection();
        xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr);
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        const xkb_keysym_t* syms = nullptr;
        std::optional<QString> text;
        if (keymap &&
            xkb_keymap_key_get_syms_by_level(keymap, xkb_keycode_t(evdevCode + platform::xKeyCodeOffset), 0, 0,
                                             &syms) == 1)
            text = QString::number(xkb_keysym_to_utf32(syms[0]));
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return text;
    }
};

double microsecondsPerMatch(int matches) {
    // "é" is on no US key: every key code is looked at.
    const QString shortcut = QStringLiteral("Command+é");
    volatile int hits = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < matches; ++i)
        hits = hits + notch::NotchModel::matchesShortcut(Qt::MetaModifier, 19, QStringLiteral("é"), shortcut);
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
    if (!platform::KeyboardLayout::current()) {
        std::fprintf(stderr, "hotkeys: no keyboard layout\n");
        return 1;
    }
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("HOTKEYS_MATCHES", &ok);
    const int matches = ok && value > 0 ? value : 2000;

    microsecondsPerMatch(10); // the first lookup loads the keymap
    const double kept = microsecondsPerMatch(matches);
    const FreshKeymapLayout fresh;
    platform::KeyboardLayout::setCurrent(&fresh);
    const double rebuilt = microsecondsPerMatch(std::max(1, matches / 50));
    platform::KeyboardLayout::setCurrent(nullptr);

    std::printf("shortcut_match_us %.2f us\n", kept);
    std::printf("shortcut_match_fresh_keymap_us %.1f us\n", rebuilt);
    std::printf("shortcut_match_fresh_vs_kept_ratio %.0f x\n", kept > 0 ? rebuilt / kept : 0.0);
    return 0;
}
