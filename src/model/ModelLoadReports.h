#pragma once
// Where opening a model file is told, from whichever thread opened it: the model file service learns from it that
// a file that is present does not load (it may be damaged, or not a model at all), or could not be checked.
#include <QObject>
#include <QString>

#include <optional>

namespace orvanta::model {

class ModelLoadReports : public QObject {
    Q_OBJECT
  public:
    // The one instance, on the application's thread.
    static ModelLoadReports& instance();

    // Any thread. `failure` says why the file at `path` did not load; none when it loaded.
    void report(const QString& path, const std::optional<QString>& failure);
    // Any thread. The file at `path` was not opened because it could not be checked; `reason` says what keeps the
    // check from running and how to mend that. Not the file's fault.
    void reportUncheckable(const QString& path, const QString& reason);

  signals:
    // An empty failure: the file loaded.
    void reported(const QString& path, const QString& failure);
    void uncheckable(const QString& path, const QString& reason);

  private:
    ModelLoadReports() = default;
};

} // namespace orvanta::model
