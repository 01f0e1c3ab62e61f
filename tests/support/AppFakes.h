#pragma once
// Stand-ins for the window system in tests of the notch model and the application shell.
#include "overlay/PerformanceManager.h"
#include "platform/ClipboardImage.h"
#include "platform/KeyGrabber.h"
#include "platform/KeyboardLayout.h"
#include "platform/LowPowerMode.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace orvanta::test {

// Applications by hand: the test says which one is in front and sees which ones were activated.
class FakeWorkspace : public platform::Workspace {
  public:
    std::optional<platform::RunningApplication> frontmostApplication() const override { return front; }
    void activate(const platform::RunningApplication& application) override {
        activated.append(application);
        front = application;
    }
    bool isThisApplication(const platform::RunningApplication& application) const override {
        return application.bundleIdentifier == QLatin1String("Orvanta");
    }
    // Brings `application` to the front and announces it.
    void bringToFront(const platform::RunningApplication& application) {
        front = application;
        emit didActivateApplication(application);
    }

    std::optional<platform::RunningApplication> front;
    QList<platform::RunningApplication> activated;
};

inline platform::RunningApplication application(
    const QString& identifier, quint32 window = 1,
    platform::RunningApplication::ActivationPolicy policy = platform::RunningApplication::ActivationPolicy::regular) {
    platform::RunningApplication app;
    app.window = window;
    app.bundleIdentifier = identifier;
    app.localizedName = identifier;
    app.processIdentifier = 1000 + window;
    app.activationPolicy = policy;
    return app;
}

class FakeLowPowerMode : public platform::LowPowerMode {
  public:
    bool isLowPowerModeEnabled() const override { return enabled; }
    void set(bool on) {
        enabled = on;
        emit powerStateDidChange();
    }
    bool enabled = false;
};

// Grabs whatever is free; `taken` combinations (key code, modifiers) belong to another client. `grabbed` is what
// the window system would see the process hold.
class FakeKeyGrabber : public platform::KeyGrabber {
  public:
    void press(int keyCode, unsigned modifiers) {
        if (grabbed.contains({keyCode, modifiers}))
            combinationPressed({keyCode, modifiers});
    }

    QSet<QPair<int, unsigned>> grabbed;
    QSet<QPair<int, unsigned>> taken;

  protected:
    bool grabCombination(Combination combination) override {
        if (taken.contains(combination) || grabbed.contains(combination))
            return false;
        grabbed.insert(combination);
        return true;
    }
    void ungrabCombination(Combination combination) override { grabbed.remove(combination); }
};

// Keys give `keys` texts and `keysyms` keysyms (a key with a text and no keysym gives no keysym), and type
// `shifted` texts with Shift.
class FakeKeyboardLayout : public platform::KeyboardLayout {
  public:
    std::optional<QString> unmodifiedText(int evdevCode) const override {
        const auto it = keys.constFind(evdevCode);
        return it == keys.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    std::optional<quint32> unmodifiedKeysym(int evdevCode) const override {
        const auto it = keysyms.constFind(evdevCode);
        return it == keysyms.constEnd() ? std::nullopt : std::optional<quint32>(*it);
    }
    std::optional<QString> shiftedText(int evdevCode) const override {
        const auto it = shifted.constFind(evdevCode);
        return it == shifted.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QHash<int, QString> keys;
    QHash<int, quint32> keysyms;
    QHash<int, QString> shifted;
};

class FakeClipboard : public platform::ClipboardWriter {
  public:
    bool writeImage(const QImage& image, const QByteArray& png) override {
        ++writes;
        lastImage = image;
        lastPng = png;
        return succeeds;
    }
    bool succeeds = true;
    int writes = 0;
    QImage lastImage;
    QByteArray lastPng;
};

} // namespace orvanta::test
