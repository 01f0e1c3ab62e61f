#pragma once
// Turns SIGTERM and SIGINT into a clean quit of the Qt event loop.
#include <QObject>

class QSocketNotifier;

namespace orvanta::platform {

class UnixSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; the signal quitRequested() fires on the main thread.
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

signals:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orvanta::platform
