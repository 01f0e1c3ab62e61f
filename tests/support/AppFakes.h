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

// Grabs whatever is free; `taken` combinations (key code, modifiers) belong to another client.
class FakeKeyGrabber : public platform::KeyGrabber {
  public:
    bool grab(quint32 id, int keyCode, unsigned modifiers) override {
        ungrab(id);
        if (taken.contains({keyCode, modifiers}))
            return false;
        grabs.insert(id, {keyCode, modifiers});
        return true;
    }
    void ungrab(quint32 id) override { grabs.remove(id); }
    void press(int keyCode, unsigned modifiers) {
        for (auto it = grabs.cbegin(); it != grabs.cend(); ++it)
            if (it.value() == qMakePair(keyCode, modifiers))
                emit pressed(it.key());
    }

    QHash<quint32, QPair<int, unsigned>> grabs;
    QSet<QPair<int, unsigned>> taken;
};

class FakeKeyboardLayout : public platform::KeyboardLayout {
  public:
    std::optional<QString> unmodifiedText(int evdevCode) const override {
        const auto it = keys.constFind(evdevCode);
        return it == keys.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QHash<int, QString> keys;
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
