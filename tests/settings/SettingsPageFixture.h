#pragma once
// The settings page on a notch model with a hand-advanced clock, in the test's private HOME, with helpers that
// find a row's control by its label and press keys as the X server delivers them (with native scan codes).
#include "model/LLMService.h"
#include "notch/NotchModel.h"
#include "overlay/GlobalHotkey.h"
#include "platform/KeyboardLayout.h"
#include "platform/PhysicalMemory.h"
#include "platform/Scheduler.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/SettingsFiles.h"
#include "settings/page/NotchSettingsView.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/SettingsSliders.h"
#include "settings/page/ShortcutInputView.h"
#include "support/AppFakes.h"
#include "support/LogCapture.h"
#include "support/MpdServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace orvanta::test {

// X key codes (evdev + 8) of the keys the tests press.
namespace xkey {
inline constexpr quint32 escape = 9, tab = 23, t = 28, d = 40, control = 37, shift = 50, alt = 64, super = 133, f5 = 71,
                         f6 = 72, f13 = 191, f21 = 199, kp1 = 87, sharpS = 20, plus = 35, menu = 135, a = 38,
                         space = 65, enter = 36, home = 110, kpDivide = 106, dotlessI = 31;
}

inline const QString appSettingsCategory = QStringLiteral("Pellwick.Orvanta.AppSettings");

class SettingsPageFixture : public ::testing::Test {
  public:
    SettingsPageFixture() {
        // No music call reaches a daemon of the machine (a test's own daemon points these at itself).
        if (qEnvironmentVariableIsEmpty("MPD_PORT")) {
            qputenv("MPD_HOST", "127.0.0.1");
            qputenv("MPD_PORT", QByteArray::number(MpdServer::closedPort()));
        }
        removeSettingsFolder();
        layout.keys = {{20, QStringLiteral("t")}, {32, QStringLiteral("d")}};
        platform::KeyboardLayout::setCurrent(&layout);
        rebuild();
    }
    ~SettingsPageFixture() override {
        view.reset();
        service.reset();
        model.reset();
        platform::KeyboardLayout::setCurrent(nullptr);
        removeSettingsFolder();
    }

    settings::AppSettings& settings() { return *model->appSettings(); }
    // The settings file once the background writes have reached it.
    QByteArray fileNow() {
        settings().flush();
        return readFile(settingsFilePath());
    }

    // A new notch model (reading the settings file as it stands) and model-file service; no page view.
    void rebuild(orvanta::model::LLMService::Configuration configuration = {}) {
        view.reset();
        service.reset();
        model.reset();
        notch::NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
        if (configuration.modelHost == orvanta::model::LLMService::Configuration().modelHost)
            configuration.modelHost = QUrl(QStringLiteral("http://127.0.0.1:9")); // never the real host
        service = std::make_unique<orvanta::model::LLMService>(model->appSettings(), configuration);
    }

    settings::page::NotchSettingsView& open(settings::page::NotchSettingsView::SettingsSection section =
                                                settings::page::NotchSettingsView::SettingsSection::general) {
        if (!view) {
            view = std::make_unique<settings::page::NotchSettingsView>(*model, nullptr, service.get());
            view->resize(view->sizeHint());
            view->show();
        }
        view->setOpenSection(section);
        QApplication::processEvents();
        return *view;
    }

    // The row whose label reads `label` on the open section, and its control of type T.
    template <typename T> T* control(const QString& label) {
        const auto labels = view->sectionPage()->findChildren<QLabel*>();
        for (QLabel* l : labels) {
            if (l->text() != label)
                continue;
            if (T* found = l->parentWidget()->findChild<T*>())
                return found;
        }
        ADD_FAILURE() << "no control for " << label.toStdString();
        return nullptr;
    }

    // A key press and release at the widget under the keyboard, as the X server sends them: the modifiers are
    // those held before the event.
    static void press(QWidget* target, quint32 scanCode, int key, Qt::KeyboardModifiers held = {},
                      const QString& text = {}) {
        QKeyEvent override(QEvent::ShortcutOverride, key, held, scanCode, 0, 0, text);
        QApplication::sendEvent(target, &override);
        QKeyEvent down(QEvent::KeyPress, key, held, scanCode, 0, 0, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, held, scanCode, 0, 0, text);
        QApplication::sendEvent(target, &up);
    }
    static void modifierDown(QWidget* target, quint32 scanCode, int key, Qt::KeyboardModifiers held = {}) {
        QKeyEvent down(QEvent::KeyPress, key, held, scanCode, 0, 0);
        QApplication::sendEvent(target, &down);
    }
    static void modifierUp(QWidget* target, quint32 scanCode, int key, Qt::KeyboardModifiers held) {
        QKeyEvent up(QEvent::KeyRelease, key, held, scanCode, 0, 0);
        QApplication::sendEvent(target, &up);
    }

    platform::ManualScheduler clock;
    FakeWorkspace workspace;
    FakeKeyboardLayout layout;
    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<orvanta::model::LLMService> service;
    std::unique_ptr<settings::page::NotchSettingsView> view;
};

} // namespace orvanta::test
