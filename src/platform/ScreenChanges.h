#pragma once
// One signal for every change of the screen set or of a screen's geometry (the primary screen moving to
// another output, a screen added or removed, a resolution change).
#include <QObject>

class QScreen;

namespace orvanta::platform {

class ScreenChanges : public QObject {
    Q_OBJECT
  public:
    explicit ScreenChanges(QObject* parent = nullptr);

  signals:
    void screenParametersChanged();

  private:
    void watch(QScreen* screen);
};

} // namespace orvanta::platform
