// The buffer search of the terminal page's find bar: its state, opening and closing the bar, the search
// of the current terminal and the steps between its matches.
//
// The matches belong to the widget that was searched, which the model holds weakly. Another selected tab
// closes the bar (wherever the selection came from: tab bar, shortcut, Touch Bar); another focused pane in
// the same tab clears the highlight and searches that pane again, so a step never boxes a row of another
// pane. Rows are buffer rows, which shift when a full scrollback drops its oldest lines: the lines dropped
// since the search are taken off before every step, and matches whose line is gone are forgotten. A Clear or
// a full reset of the searched terminal blanks its screen rows: the matches on them go at once.
#include "notch/NotchModel.h"

#include "notch/Animation.h"
#include "terminal/NotchTerminal.h"
#include "terminal/TerminalSearch.h"
#include "terminal/emulator/TerminalScreen.h"

namespace orvanta::notch {

using terminal::NotchTerminal;
using terminal::TerminalSearchResult;

namespace {
constexpr platform::Spring searchSpring{0.5, 0.7};
}

void NotchModel::setIsTerminalSearching(bool value) {
    assign(m_isTerminalSearching, value, &NotchModel::isTerminalSearchingChanged);
}

void NotchModel::setTerminalSearchText(const QString& value) {
    assign(m_terminalSearchText, value, &NotchModel::terminalSearchTextChanged);
}

void NotchModel::setTerminalSearchResults(const QList<TerminalSearchResult>& value) {
    if (m_terminalSearchResults == value)
        return;
    m_terminalSearchResults = value;
    emit terminalSearchResultsChanged();
}

void NotchModel::setTerminalCurrentSearchIndex(int value) {
    assign(m_terminalCurrentSearchIndex, value, &NotchModel::terminalCurrentSearchIndexChanged);
}

void NotchModel::setIsTerminalSearchTextFieldFocused(bool value) {
    assign(m_isTerminalSearchTextFieldFocused, value, &NotchModel::isTerminalSearchTextFieldFocusedChanged);
}

void NotchModel::showTerminalSearch() {
    withAnimation(searchSpring, [&] {
        setIsTerminalSearching(true);
        // Asked again while already set, the field takes the keyboard again.
        if (m_isTerminalSearchTextFieldFocused)
            emit isTerminalSearchTextFieldFocusedChanged(true);
        setIsTerminalSearchTextFieldFocused(true);
    });
}

void NotchModel::hideTerminalSearch() {
    withAnimation(searchSpring, [&] {
        setIsTerminalSearching(false);
        setTerminalSearchText(QString());
        setTerminalSearchResults({});
        setTerminalCurrentSearchIndex(0);
        setIsTerminalSearchTextFieldFocused(false);
    });
    if (m_searchedTerminal)
        m_searchedTerminal->clearSearchHighlight();
    setSearchedTerminal(nullptr);
    if (NotchTerminal* terminal = currentTerminal())
        terminal->clearSearchHighlight();
}

void NotchModel::performTerminalSearch() {
    NotchTerminal* terminal = currentTerminal();
    if (m_terminalSearchText.isEmpty() || !terminal) {
        setTerminalSearchResults({});
        setTerminalCurrentSearchIndex(0);
        return;
    }
    if (m_searchedTerminal && m_searchedTerminal != terminal)
        m_searchedTerminal->clearSearchHighlight();
    setSearchedTerminal(terminal);
    const terminal::TerminalSessionPtr session = currentTerminalSession();
    m_searchTabId = session ? session->id() : QUuid();
    m_searchDroppedLines = terminal->screen()->droppedLineCount();
    setTerminalSearchResults(searchInTerminalBuffer(m_terminalSearchText, terminal));
    setTerminalCurrentSearchIndex(0);
    if (!m_terminalSearchResults.isEmpty())
        terminalHighlightSearchResult(0, terminal);
    else
        terminal->clearSearchHighlight();
}

void NotchModel::terminalSearchNext() {
    moveToSearchResult(1);
}

void NotchModel::terminalSearchPrevious() {
    moveToSearchResult(-1);
}

void NotchModel::moveToSearchResult(int step) {
    NotchTerminal* terminal = currentTerminal();
    if (m_terminalSearchResults.isEmpty() || !terminal)
        return;
    if (terminal != m_searchedTerminal) {
        followSearchTarget();
        if (m_terminalSearchResults.isEmpty())
            return;
    }
    refreshSearchRows(terminal);
    const int count = int(m_terminalSearchResults.size());
    if (count == 0)
        return;
    const int index = (m_terminalCurrentSearchIndex + step + count) % count;
    setTerminalCurrentSearchIndex(index);
    terminalHighlightSearchResult(index, terminal);
}

void NotchModel::setSearchedTerminal(NotchTerminal* terminal) {
    if (terminal == m_searchedTerminal)
        return;
    disconnect(std::exchange(m_searchResetWatch, {}));
    m_searchedTerminal = terminal;
    if (!terminal)
        return;
    QPointer<NotchTerminal> watched(terminal);
    m_searchResetWatch = connect(terminal->screen(), &terminal::emulator::TerminalScreen::terminalReset, this,
                                 [this, watched](terminal::emulator::TerminalScreen::ResetKind kind) {
                                     if (watched && kind != terminal::emulator::TerminalScreen::ResetKind::columnMode)
                                         dropClearedSearchRows(watched);
                                 });
}

void NotchModel::refreshSearchRows(NotchTerminal* terminal) {
    if (terminal != m_searchedTerminal)
        return;
    const qint64 dropped = terminal->screen()->droppedLineCount() - m_searchDroppedLines;
    const int lineCount = terminal->screen()->lineCount();
    if (dropped == 0 && (m_terminalSearchResults.isEmpty() || m_terminalSearchResults.last().row < lineCount))
        return;
    m_searchDroppedLines += dropped;
    keepSearchResults(terminal, [&](TerminalSearchResult& result) {
        result.row = int(result.row - dropped);
        return result.row >= 0 && result.row < lineCount;
    });
}

void NotchModel::dropClearedSearchRows(NotchTerminal* terminal) {
    refreshSearchRows(terminal);
    if (terminal != m_searchedTerminal || m_terminalSearchResults.isEmpty())
        return;
    // The screen's rows are blank now; the scrollback above them (kept by a full reset) still holds its lines.
    const int firstCleared = terminal->screen()->scrollBase();
    const bool currentCleared = m_terminalSearchResults.at(m_terminalCurrentSearchIndex).row >= firstCleared;
    keepSearchResults(terminal, [&](const TerminalSearchResult& result) { return result.row < firstCleared; });
    if (currentCleared)
        terminal->clearSearchHighlight();
}

void NotchModel::keepSearchResults(NotchTerminal* terminal,
                                   const std::function<bool(TerminalSearchResult&)>& keep) {
    QList<TerminalSearchResult> kept;
    int index = m_terminalCurrentSearchIndex;
    for (int i = 0; i < m_terminalSearchResults.size(); ++i) {
        TerminalSearchResult result = m_terminalSearchResults.at(i);
        if (keep(result))
            kept.append(result);
        else if (i < m_terminalCurrentSearchIndex)
            --index; // the current match keeps its place among the ones left
    }
    setTerminalSearchResults(kept);
    setTerminalCurrentSearchIndex(kept.isEmpty() ? 0 : std::clamp(index, 0, int(kept.size()) - 1));
    if (kept.isEmpty())
        terminal->clearSearchHighlight();
}

void NotchModel::terminalHighlightSearchResult(int index, NotchTerminal* terminal) {
    if (!terminal || index < 0 || index >= m_terminalSearchResults.size())
        return;
    const TerminalSearchResult& result = m_terminalSearchResults.at(index);
    terminal->highlightSearchResult(result.row, result.col, result.length);
}

QList<TerminalSearchResult> NotchModel::searchInTerminalBuffer(const QString& searchText, NotchTerminal* terminal) {
    if (!terminal)
        return {};
    return terminal::searchTerminalBuffer(*terminal->screen(), searchText);
}

void NotchModel::followSearchTarget() {
    const terminal::TerminalSessionPtr session = currentTerminalSession();
    const QUuid tabId = session ? session->id() : QUuid();
    if (tabId != m_searchTabId) {
        m_searchTabId = tabId;
        if (m_isTerminalSearching || m_searchedTerminal)
            hideTerminalSearch();
        return;
    }
    NotchTerminal* terminal = currentTerminal();
    if (terminal == m_searchedTerminal)
        return;
    // Another pane of the same tab (or the searched one is gone): its matches are not this pane's.
    if (m_searchedTerminal)
        m_searchedTerminal->clearSearchHighlight();
    setSearchedTerminal(nullptr);
    if (m_isTerminalSearching) {
        performTerminalSearch();
    } else {
        setTerminalSearchResults({});
        setTerminalCurrentSearchIndex(0);
    }
}

} // namespace orvanta::notch
