#pragma once
// What the chat views work with: the assistant, the model-file service, the notch model, the clock their timed
// steps run on, how they open files, and where they are shown. The application passes its own; tests pass theirs.
#include <QUrl>

#include <functional>

namespace orvanta::agent {
class AgentService;
}
namespace orvanta::model {
class LLMService;
}
namespace orvanta::notch {
class NotchModel;
}
namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::agent::ui {

struct AgentViewContext {
    AgentService* service = nullptr;
    model::LLMService* llm = nullptr;
    notch::NotchModel* notchModel = nullptr;
    platform::Scheduler* scheduler = nullptr; // the main event loop's when null
    std::function<void(const QUrl&)> openFile; // the desktop's default application when empty
    std::function<void(const QString&)> revealFile; // the desktop's file manager when empty
    bool isInPopover = false;

    platform::Scheduler& clock() const;
    void open(const QUrl& url) const;
    void reveal(const QString& path) const;
    // The application's own services with `isInPopover`.
    static AgentViewContext application(notch::NotchModel* notchModel, bool isInPopover);
};

} // namespace orvanta::agent::ui
