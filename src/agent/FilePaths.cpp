#include "agent/FilePaths.h"

#include "agent/tools/InputValidator.h"

namespace orvanta::agent {

// The same preparation as the file tools, so that a card shows the path a tool really wrote.
QString InputValidator::sanitizeFilePath(const QString& path) {
    return tools::InputValidator::sanitizeFilePath(path);
}

QString FilePathExpander::expand(const QString& path) {
    return tools::FilePathExpander::expand(path);
}

} // namespace orvanta::agent
