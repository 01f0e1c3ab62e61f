// Key-to-glyph latency: how long a typed character takes to reach the screen. The application (its terminal
// expanded), alacritty and xterm run one after another on one private X server, each at a bash prompt with a
// steady cursor; N keys (a letter, then BackSpace, in turn) are pressed through XTest, and each is timed from the
// press to the window's next XDamage report. Then, in the application, the same for the assistant's prompt editor
// (a character typed to its repaint). Typing confetti is off in the application's settings, so that the first
// change of its window is the glyph.
//   orvanta_key_to_glyph_ms, orvanta_key_to_glyph_p90_ms          median and 90th percentile
//   alacritty_key_to_glyph_ms, alacritty_key_to_glyph_p90_ms      when alacritty is installed
//   xterm_key_to_glyph_ms, xterm_key_to_glyph_p90_ms              when xterm is installed
//   key_to_glyph_vs_alacritty_ratio                               median ÷ median (goal <= 1.0)
//   prompt_editor_key_to_repaint_ms, prompt_editor_key_to_repaint_p90_ms
// ORVANTA_BENCH_KEYS sets N (default 60).
#include "XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// A program started in a process group of its own, output dropped; the group (the program and the shell it runs)
// is ended with the object.
class Child {
  public:
    Child(const QStringList& argv, const QProcessEnvironment& environment) {
        m_process.setProgram(argv.first());
        m_process.setArguments(argv.mid(1));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([] { setpgid(0, 0); });
        m_process.start();
        m_process.waitForStarted();
    }
    ~Child() {
        const qint64 pid = m_process.processId();
        if (pid <= 0)
            return;
        kill(-pid_t(pid), SIGTERM);
        if (!m_process.waitForFinished(2000)) {
            kill(-pid_t(pid), SIGKILL);
            m_process.waitForFinished(2000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_t(m_process.processId()); }
    // Reaps the program when it has ended (no event loop runs here).
    bool running() { return !m_process.waitForFinished(0) && m_process.state() == QProcess::Running; }

  private:
    QProcess m_process;
};

struct Stats {
    double median = 0;
    double p90 = 0;
};

Stats statsOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto rank = [&](double q) {
        const size_t i = size_t(std::ceil(q * double(values.size()))) - 1;
        return values[std::min(i, values.size() - 1)];
    };
    if (values.empty())
        return {};
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, rank(0.9)};
}

// One connection to the server: fake input through XTest, changes of windows through Damage.
class Display {
  public:
    explicit Display(const std::string& name) {
        m_c = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_c, &xcb_test_id);
        if (!damage || !damage->present || !xtest || !xtest->present)
            return;
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        m_keysyms = xcb_key_symbols_alloc(m_c);
        m_ok = true;
    }
    ~Display() {
        unwatch();
        if (m_keysyms)
            xcb_key_symbols_free(m_keysyms);
        xcb_disconnect(m_c);
    }
    bool ok() const { return m_ok; }
    xcb_connection_t* connection() const { return m_c; }

    // The largest viewable top-level window whose _NET_WM_PID is `pid`, waiting up to `timeout` for it.
    std::optional<xcb_window_t> windowOf(Child& child, std::chrono::seconds timeout) {
        const pid_t pid = child.pid();
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            std::optional<xcb_window_t> best;
            uint32_t bestArea = 0;
            for (xcb_window_t w : children(m_root)) {
                if (!viewable(w) || propertyCardinal(w, pidAtom) != std::optional<uint32_t>(uint32_t(pid)))
                    continue;
                xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
                const uint32_t area = g ? uint32_t(g->width) * g->height : 0;
                free(g);
                if (area > bestArea) {
                    best = w;
                    bestArea = area;
                }
            }
            if (best)
                return best;
            if (!child.running())
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // Reports every change drawn into `window` or a window inside it (some programs draw into a child).
    void watch(xcb_window_t window) {
        unwatch();
        std::vector<xcb_window_t> all{window};
        for (size_t i = 0; i < all.size(); ++i)
            for (xcb_window_t child : children(all[i]))
                all.push_back(child);
        for (xcb_window_t w : all) {
            const xcb_damage_damage_t d = xcb_generate_id(m_c);
            xcb_damage_create(m_c, d, w, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            m_damages.push_back(d);
        }
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }
    void unwatch() {
        for (xcb_damage_damage_t d : m_damages)
            xcb_damage_destroy(m_c, d);
        m_damages.clear();
        xcb_flush(m_c);
    }
    // Forgets what was reported so far: the next change is reported again.
    void rearm() {
        for (xcb_damage_damage_t d : m_damages)
            xcb_damage_subtract(m_c, d, XCB_NONE, XCB_NONE);
        xcb_flush(m_c);
    }
    // Waits for a change of the watched windows; true when one came before `until`.
    bool waitForDamage(Clock::time_point until) {
        while (true) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                const bool damaged = (e->response_type & 0x7f) == m_damageEvent;
                free(e);
                if (damaged)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            poll(&p, 1, int(std::min<long long>(left, 1000)));
            if (xcb_connection_has_error(m_c))
                return false;
        }
    }
    // Waits until the watched windows have not changed for `quiet`; false when they never stop within `limit`.
    bool settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            rearm();
            if (!waitForDamage(Clock::now() + quiet))
                return true;
        }
        return false;
    }

    void key(uint32_t keysym, bool press) {
        const std::optional<xcb_keycode_t> code = keycode(keysym);
        if (!code)
            return;
        xcb_test_fake_input(m_c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    void tap(uint32_t keysym, std::optional<uint32_t> modifier = std::nullopt) {
        if (modifier)
            key(*modifier, true);
        key(keysym, true);
        key(keysym, false);
        if (modifier)
            key(*modifier, false);
    }
    // Types ASCII text on the US layout the server starts with.
    void type(const std::string& text) {
        for (const char ch : text) {
            const uint32_t sym = ch == '\n' ? XKB_KEY_Return : uint32_t(uint8_t(ch));
            const std::optional<xcb_keycode_t> code = keycode(sym);
            if (!code)
                continue;
            const bool shifted = xcb_key_symbols_get_keysym(m_keysyms, *code, 0) != sym;
            tap(sym, shifted ? std::optional<uint32_t>(XKB_KEY_Shift_L) : std::nullopt);
        }
        sync();
    }
    void click(int x, int y) {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // The window's pixels as 32-bit values, row by row (empty when they cannot be read).
    std::vector<uint32_t> pixels(xcb_window_t window, int& width, int& height) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        if (!g)
            return {};
        width = g->width;
        height = g->height;
        free(g);
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width), uint16_t(height), ~0u),
            nullptr);
        std::vector<uint32_t> out;
        if (image && xcb_get_image_data_length(image) >= width * height * 4) {
            const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
            out.assign(data, data + size_t(width) * size_t(height));
        }
        free(image);
        return out;
    }

  private:
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    std::optional<xcb_keycode_t> keycode(uint32_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_keysyms, keysym);
        std::optional<xcb_keycode_t> code;
        if (codes && codes[0])
            code = codes[0];
        free(codes);
        return code;
    }
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        free(r);
        return a;
    }
    std::vector<xcb_window_t> children(xcb_window_t w) {
        std::vector<xcb_window_t> out;
        if (xcb_query_tree_reply_t* t = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr)) {
            const xcb_window_t* c = xcb_query_tree_children(t);
            out.assign(c, c + xcb_query_tree_children_length(t));
            free(t);
        }
        return out;
    }
    bool viewable(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return v;
    }
    std::optional<uint32_t> propertyCardinal(xcb_window_t w, xcb_atom_t property) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<uint32_t> value;
        if (r && xcb_get_property_value_length(r) == 4)
            value = *static_cast<const uint32_t*>(xcb_get_property_value(r));
        free(r);
        return value;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_keysyms = nullptr;
    uint8_t m_damageEvent = 0;
    std::vector<xcb_damage_damage_t> m_damages;
    bool m_ok = false;
};

bool waitForFile(const QString& path, std::chrono::seconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (QFileInfo::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Presses `keys` keys in turn (`letter`, then BackSpace), each timed from the press to the window's next change.
// Between presses the window is left to settle, as between a person's keys. Empty when a press changed nothing.
std::vector<double> timeKeys(Display& display, int keys, uint32_t letter) {
    std::vector<double> samples;
    for (int i = 0; i < keys; ++i) {
        const uint32_t sym = i % 2 == 0 ? letter : XKB_KEY_BackSpace;
        if (!display.settle(std::chrono::milliseconds(60)))
            return {};
        const auto start = Clock::now();
        display.key(sym, true);
        const bool changed = display.waitForDamage(start + std::chrono::seconds(2));
        const double ms = Milliseconds(Clock::now() - start).count();
        display.key(sym, false);
        if (!changed)
            return {};
        samples.push_back(ms);
    }
    return samples;
}

// Brings the terminal in `window` to a prompt with a steady cursor (a blinking one changes the window by itself)
// and times the keys there.
std::vector<double> timeTerminal(Display& display, xcb_window_t window, const QString& ready, int keys) {
    display.watch(window);
    display.type("printf '\\e[2 q'; clear; touch " + ready.toStdString() + "\n");
    if (!waitForFile(ready, std::chrono::seconds(180)))
        return {};
    if (!display.settle(std::chrono::milliseconds(300)))
        return {};
    std::vector<double> samples = timeKeys(display, keys, 'a');
    display.unwatch();
    return samples;
}

// The middle of the prompt editor: the lowest band of the window's middle column that differs from its bottom
// pixel, at least 20 pixels high (the input bar at the bottom of the chat panel).
std::optional<std::pair<int, int>> promptEditorPoint(Display& display, xcb_window_t window) {
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> image = display.pixels(window, width, height);
    if (image.empty())
        return std::nullopt;
    const int x = width / 2;
    const uint32_t background = image[size_t(height - 1) * size_t(width) + size_t(x)] & 0xffffff;
    int bandEnd = -1;
    for (int y = height - 1; y >= 0; --y) {
        const bool differs = (image[size_t(y) * size_t(width) + size_t(x)] & 0xffffff) != background;
        if (differs && bandEnd < 0)
            bandEnd = y;
        if (!differs && bandEnd >= 0) {
            if (bandEnd - y >= 20)
                return std::make_pair(x, (y + bandEnd) / 2);
            bandEnd = -1;
        }
    }
    return std::nullopt;
}

void printStats(const char* name, const char* what, const Stats& s) {
    std::printf("%s_%s_ms %.2f ms\n", name, what, s.median);
    std::printf("%s_%s_p90_ms %.2f ms\n", name, what, s.p90);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int keys = qEnvironmentVariableIntValue("ORVANTA_BENCH_KEYS") > 0
                         ? qEnvironmentVariableIntValue("ORVANTA_BENCH_KEYS")
                         : 60;
    orvanta::bench::XServer server;
    if (!server.start()) {
        std::fprintf(stderr, "input_latency: could not start Xvfb\n");
        return 1;
    }
    Display display(server.display);
    if (!display.ok()) {
        std::fprintf(stderr, "input_latency: no connection to %s with XTest and Damage\n", server.display.c_str());
        return 1;
    }

    QTemporaryDir work;
    const QString home = work.path() + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Confetti off: its particles would be the window's first change, not the glyph.
    QDir().mkpath(home + QStringLiteral("/data/Pellwick.Orvanta"));
    {
        QFile settings(home + QStringLiteral("/data/Pellwick.Orvanta/AppSettings.json"));
        if (!settings.open(QIODevice::WriteOnly) || settings.write("{\"enableTypingConfettiEffect\": false}\n") < 0) {
            std::fprintf(stderr, "input_latency: could not write the settings\n");
            return 1;
        }
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    // The bench lives in build/bench/, the application in build/.
    const QString binary = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../orvanta"));

    // ---- The application: the terminal, then the assistant's prompt editor ----
    std::vector<double> ours;
    std::vector<double> editor;
    {
        Child app({binary}, env);
        const std::optional<xcb_window_t> window = display.windowOf(app, std::chrono::seconds(30));
        if (!window) {
            std::fprintf(stderr, "input_latency: the application's window never appeared\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        display.watch(*window);
        display.tap(XKB_KEY_Escape, XKB_KEY_Control_L); // expands the terminal
        display.settle(std::chrono::milliseconds(500));
        ours = timeTerminal(display, *window, work.path() + QStringLiteral("/orvanta.ready"), keys);
        if (ours.empty())
            std::fprintf(stderr, "input_latency: no glyph seen in the application's terminal\n");

        display.watch(*window);
        display.tap(XKB_KEY_Escape, XKB_KEY_Control_L); // collapses
        display.settle(std::chrono::milliseconds(500));
        display.key(XKB_KEY_Control_L, true); // the assistant's page
        display.tap(XKB_KEY_Escape, XKB_KEY_Shift_L);
        display.key(XKB_KEY_Control_L, false);
        display.settle(std::chrono::milliseconds(500));
        if (const auto point = promptEditorPoint(display, *window)) {
            display.click(point->first, point->second);
            display.settle(std::chrono::milliseconds(300));
            // Some text first, so that the letter and BackSpace change only the text (not the placeholder and the
            // send button, which come and go with an empty prompt).
            display.type("xyz");
            editor = timeKeys(display, keys, 'a');
        }
        if (editor.empty())
            std::fprintf(stderr, "input_latency: no change seen in the assistant's prompt editor\n");
        display.unwatch();
    }

    // ---- Peers, running bash the same way ----
    const auto peer = [&](const QString& name, QStringList argv) {
        if (QStandardPaths::findExecutable(argv.first()).isEmpty())
            return std::vector<double>();
        argv << QStringLiteral("bash") << QStringLiteral("-i");
        Child terminal(argv, env);
        std::vector<double> samples;
        if (const std::optional<xcb_window_t> window = display.windowOf(terminal, std::chrono::seconds(30))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            samples = timeTerminal(display, *window, work.path() + QLatin1Char('/') + name + QStringLiteral(".ready"),
                                   keys);
        }
        if (samples.empty())
            std::fprintf(stderr, "input_latency: no glyph seen in %s\n", qPrintable(name));
        return samples;
    };
    // The same grid as the application's panel at its default size, about 120 × 40 cells.
    const std::vector<double> alacritty =
        peer(QStringLiteral("alacritty"), {QStringLiteral("alacritty"), QStringLiteral("-o"),
                                           QStringLiteral("window.dimensions.columns=120"), QStringLiteral("-o"),
                                           QStringLiteral("window.dimensions.lines=40"), QStringLiteral("-e")});
    const std::vector<double> xterm = peer(
        QStringLiteral("xterm"), {QStringLiteral("xterm"), QStringLiteral("-geometry"), QStringLiteral("120x40"),
                                  QStringLiteral("-e")});

    if (!ours.empty())
        printStats("orvanta", "key_to_glyph", statsOf(ours));
    if (!alacritty.empty())
        printStats("alacritty", "key_to_glyph", statsOf(alacritty));
    if (!xterm.empty())
        printStats("xterm", "key_to_glyph", statsOf(xterm));
    if (!ours.empty() && !alacritty.empty())
        std::printf("key_to_glyph_vs_alacritty_ratio %.2f x\n", statsOf(ours).median / statsOf(alacritty).median);
    if (!editor.empty())
        printStats("prompt_editor", "key_to_repaint", statsOf(editor));
    return ours.empty() || editor.empty() ? 1 : 0;
}
