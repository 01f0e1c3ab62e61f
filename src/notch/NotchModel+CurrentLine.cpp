// The current-line monitor: twice a second, while enableCurrentLineDisplay is on, each pane of the selected
// tab offers the last non-blank line of its normal-screen output; a pane whose line keeps changing publishes
// it as its currentLine (the collapsed notch and the tab buttons show it), a quiet one loses it after two
// seconds. Passes run on the model's scheduler, at most one pending; times come from its clock.
#include "notch/NotchModel.h"

#include "settings/AppSettings.h"
#include "terminal/CurrentLineCandidate.h"
#include "terminal/NotchTerminal.h"

namespace orvanta::notch {

using terminal::NotchTerminal;
using terminal::TerminalPanePtr;

QDateTime NotchModel::currentLineNow() const {
    return m_clockEpoch.addMSecs(qRound64(m_scheduler->now() * 1000.0));
}

void NotchModel::startCurrentLineMonitoring() {
    stopCurrentLineMonitoring();
    if (!m_appSettings->enableCurrentLineDisplay())
        return;
    m_currentLineTask.schedule(0, this, [this] { runCurrentLinePass(); });
}

void NotchModel::stopCurrentLineMonitoring() {
    m_currentLineTask.cancel();
    m_currentLineClearTask.cancel();
    for (const terminal::TerminalSessionPtr& session : std::as_const(m_terminalSessions)) {
        for (const TerminalPanePtr& pane : session->allPanes()) {
            pane->setCurrentLine(std::nullopt);
            pane->setLineUpdateCount(0);
        }
    }
}

void NotchModel::runCurrentLinePass() {
    if (!m_appSettings->enableCurrentLineDisplay())
        return;
    updateCurrentLine();
    m_currentLineTask.schedule(currentLineInterval, this, [this] { runCurrentLinePass(); });
}

void NotchModel::updateCurrentLine() {
    const terminal::TerminalSessionPtr session = currentTerminalSession();
    if (!session)
        return;
    if (!m_appSettings->enableCurrentLineDisplay()) {
        std::weak_ptr<terminal::TerminalSession> weak = session;
        m_currentLineClearTask.schedule(0, this, [weak] {
            if (const auto tab = weak.lock()) {
                for (const TerminalPanePtr& pane : tab->allPanes())
                    pane->setCurrentLine(std::nullopt);
            }
        });
        return;
    }
    for (const TerminalPanePtr& pane : session->allPanes()) {
        if (NotchTerminal* widget = m_terminals.widgets.value(pane->id()))
            updateCurrentLineForPane(pane, widget);
    }
}

void NotchModel::updateCurrentLineForPane(const TerminalPanePtr& pane, NotchTerminal* terminal) {
    const QString candidate = terminal::currentLineCandidate(*terminal->screen());
    const QDateTime now = currentLineNow();
    const double elapsed = double(pane->lastLineUpdateTime().msecsTo(now)) / 1000.0;
    if (candidate == pane->lastLineContent()) {
        if (elapsed > lineUpdateTimeWindow) {
            pane->setLineUpdateCount(0);
            pane->setCurrentLine(std::nullopt);
        }
        return;
    }
    pane->setLastLineContent(candidate);
    pane->setLastLineUpdateTime(now);
    pane->setLineUpdateCount(pane->lineUpdateCount() + 1);
    if (pane->lineUpdateCount() >= lineUpdateThreshold && elapsed < lineUpdateTimeWindow)
        pane->setCurrentLine(candidate);
}

} // namespace orvanta::notch
