/*
 * Holds the one shared registry, created on first use.
 */
#include "terminal/ui/TerminalPageRegistry.h"

namespace orvanta::terminal::ui {

TerminalPageRegistry& TerminalPageRegistry::shared() {
    static TerminalPageRegistry registry;
    return registry;
}

} // namespace orvanta::terminal::ui
