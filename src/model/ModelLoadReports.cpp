#include "model/ModelLoadReports.h"

#include <QCoreApplication>
#include <QThread>

namespace orvanta::model {

ModelLoadReports& ModelLoadReports::instance() {
    // Never destroyed: a report may come from a worker while the process ends.
    static ModelLoadReports* const reports = [] {
        auto* r = new ModelLoadReports;
        if (QCoreApplication* app = QCoreApplication::instance(); app && r->thread() != app->thread())
            r->moveToThread(app->thread());
        return r;
    }();
    return *reports;
}

void ModelLoadReports::report(const QString& path, const std::optional<QString>& failure) {
    emit reported(path, failure.value_or(QString()));
}

void ModelLoadReports::reportUncheckable(const QString& path, const QString& reason) {
    emit uncheckable(path, reason);
}

} // namespace orvanta::model
