#pragma once
// A notch model with music services of its own: its own lane to the daemon (the MpdServer's when one runs, else a
// closed port, so nothing reaches a daemon of the machine), bridge and artwork provider.
// On the real clock the lane's deadlines never pass unless a test asks for them: a daemon slowed by a loaded
// machine must not open the breaker, nor end a job on its lane, under tests that are not about time-outs (those
// are HungPlayer's and MisbehavingPlayer's).
#include "music/AMBridge.h"
#include "music/ArtworkProvider.h"
#include "music/MusicIPC.h"
#include "music/MusicServices.h"
#include "notch/NotchModel.h"
#include "platform/Scheduler.h"
#include "support/AppFakes.h"
#include "support/MpdServer.h"

#include <QTest>

#include <memory>

namespace orvanta::test {

struct MusicRigOptions {
    // Deadlines and the model's timers on this clock (the main event loop's when null).
    platform::Scheduler* scheduler = nullptr;
    music::MusicIPCGuard::Clock guardClock;
    double backingScale = 2;
    // Deadlines on the real clock (only without `scheduler`).
    bool realDeadlines = false;
};

class MusicTestRig {
  public:
    explicit MusicTestRig(MusicRigOptions options = {}) {
        if (qEnvironmentVariableIsEmpty("MPD_PORT")) {
            qputenv("MPD_HOST", "127.0.0.1");
            qputenv("MPD_PORT", QByteArray::number(MpdServer::closedPort()));
        }
        music::MusicIPC::Options ipcOptions;
        ipcOptions.scheduler = options.scheduler   ? options.scheduler
                               : options.realDeadlines ? nullptr
                                                       : &m_neverDue;
        ipcOptions.clock = options.guardClock;
        // Longer than any wait of a test, yet a job still ends if the daemon never answers.
        if (!options.scheduler && !options.realDeadlines)
            ipcOptions.laneJobTimeout = 60;
        ipc = std::make_unique<music::MusicIPC>(ipcOptions);
        bridge = std::make_unique<music::AMBridge>(*ipc);
        artwork = std::make_unique<music::ArtworkProvider>(*bridge);
        services = std::make_unique<music::MusicServices>(music::MusicServices{*ipc, *bridge, *artwork});
        notch::NotchModel::Environment environment;
        environment.scheduler = options.scheduler;
        environment.workspace = &workspace;
        environment.music = services.get();
        const double scale = options.backingScale;
        environment.backingScaleFactor = [scale] { return scale; };
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
    }
    ~MusicTestRig() {
        model.reset();
        artwork.reset();
        bridge.reset();
        ipc.reset();
    }

    // Waits until `condition` holds, spinning the event loop (generously: the daemon is slow on a loaded machine).
    static bool waitFor(const std::function<bool()>& condition, int ms = 30000) {
        return QTest::qWaitFor(condition, ms);
    }

  private:
    platform::ManualScheduler m_neverDue; // before the lane that schedules on it, so it outlives it

  public:
    FakeWorkspace workspace;
    std::unique_ptr<music::MusicIPC> ipc;
    std::unique_ptr<music::AMBridge> bridge;
    std::unique_ptr<music::ArtworkProvider> artwork;
    std::unique_ptr<music::MusicServices> services;
    std::unique_ptr<notch::NotchModel> model;
};

} // namespace orvanta::test
