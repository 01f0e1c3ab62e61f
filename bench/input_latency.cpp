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

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr uint32_t keysymBackSpace = 0xff08;
constexpr uint32_t keysymReturn = 0xff0d;
constexpr uint32_t keysymEscape = 0xff1b;
constexpr uint32_t keysymShiftL = 0xffe1;
constexpr uint32_t keysymControlL = 0xffe3;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that stopping it also ends the shell it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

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
    std::optional<xcb_window_t> windowOf(pid_t pid, std::chrono::seconds timeout) {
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
            if (waitpid(pid, nullptr, WNOHANG) == pid)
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
            const uint32_t sym = ch == '\n' ? keysymReturn : uint32_t(uint8_t(ch));
            const std::optional<xcb_keycode_t> code = keycode(sym);
            if (!code)
                continue;
            const bool shifted = xcb_key_symbols_get_keysym(m_keysyms, *code, 0) != sym;
            tap(sym, shifted ? std::optional<uint32_t>(keysymShiftL) : std::nullopt);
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
        const uint32_t sym = i % 2 == 0 ? letter : keysymBackSpace;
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

int main() {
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
    const std::string h = home.toStdString();
    const std::vector<std::string> env = {"HOME=" + h,
                                          "DISPLAY=" + server.display,
                                          "XDG_RUNTIME_DIR=" + h + "/runtime",
                                          "XDG_CONFIG_HOME=" + h + "/config",
                                          "XDG_DATA_HOME=" + h + "/data",
                                          "PATH=" + qEnvironmentVariable("PATH").toStdString(),
                                          "LANG=C.UTF-8",
                                          "SHELL=/bin/bash",
                                          "QT_QPA_PLATFORM=xcb",
                                          "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    // The bench lives in build/bench/, the application in build/.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const std::string binary =
        QDir(QFileInfo(self).absolutePath()).filePath(QStringLiteral("../orvanta")).toStdString();

    // ---- The application: the terminal, then the assistant's prompt editor ----
    std::vector<double> ours;
    std::vector<double> editor;
    {
        const pid_t pid = spawn({binary}, env);
        const std::optional<xcb_window_t> window = display.windowOf(pid, std::chrono::seconds(30));
        if (!window) {
            std::fprintf(stderr, "input_latency: the application's window never appeared\n");
            stop(pid);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        display.watch(*window);
        display.tap(keysymEscape, keysymControlL); // expands the terminal
        display.settle(std::chrono::milliseconds(500));
        ours = timeTerminal(display, *window, work.path() + QStringLiteral("/orvanta.ready"), keys);
        if (ours.empty())
            std::fprintf(stderr, "input_latency: no glyph seen in the application's terminal\n");

        display.watch(*window);
        display.tap(keysymEscape, keysymControlL); // collapses
        display.settle(std::chrono::milliseconds(500));
        display.key(keysymControlL, true); // the assistant's page
        display.tap(keysymEscape, keysymShiftL);
        display.key(keysymControlL, false);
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
        stop(pid);
    }

    // ---- Peers, running bash the same way ----
    const auto peer = [&](const std::string& name, std::vector<std::string> argv) {
        if (QStandardPaths::findExecutable(QString::fromStdString(argv[0])).isEmpty())
            return std::vector<double>();
        for (const char* arg : {"bash", "-i"})
            argv.push_back(arg);
        const pid_t pid = spawn(argv, env);
        std::vector<double> samples;
        if (const std::optional<xcb_window_t> window = display.windowOf(pid, std::chrono::seconds(30))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            samples = timeTerminal(display, *window, work.path() + QString::fromStdString("/" + name + ".ready"), keys);
        }
        if (samples.empty())
            std::fprintf(stderr, "input_latency: no glyph seen in %s\n", name.c_str());
        stop(pid);
        return samples;
    };
    // The same grid as the application's panel at its default size, about 120 × 40 cells.
    const std::vector<double> alacritty = peer(
        "alacritty", {"alacritty", "-o", "window.dimensions.columns=120", "-o", "window.dimensions.lines=40", "-e"});
    const std::vector<double> xterm = peer("xterm", {"xterm", "-geometry", "120x40", "-e"});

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
