#pragma once
// Why no update can be installed into the running copy, checked before anything is asked of the release server.
#include "updates/UpdateConfiguration.h"

#include <QString>

#include <stop_token>

namespace orvanta::updates {

// The reason in the words the settings footer shows; empty when an update can be installed. Reads the
// application folder (its manifest and permissions) and tries a swap of two empty folders beside it: call off
// the main thread. A stop ends its wait for the install helper's answer, with no reason given.
QString updateObstacle(const UpdateConfiguration& configuration, std::stop_token stop = {});

// How the user reinstalls the copy installed at `target`, for a copy that no update can mend.
QString reinstallAdvice(const QString& target);

} // namespace orvanta::updates
