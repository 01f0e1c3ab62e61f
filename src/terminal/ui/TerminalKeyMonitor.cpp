/*
 * Watches key events for the whole application and turns some of them into NotchModel calls.
 * eventFilter screens the event, actionFor decides what the key means, and handleKeyDown runs the
 * result. One press can pass through actionFor twice, first as a shortcut override and then as the
 * key press, so actionFor only builds a closure and changes nothing itself. Its tests run in a
 * fixed order and the first match wins: most configured shortcuts are tried before the fixed Super
 * keys, and Escape comes near the end.
 */
#include "terminal/ui/TerminalKeyMonitor.h"

#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace orvanta::terminal::ui {

using notch::NotchModel;
using notch::NotchPage;
using Action = std::function<void()>;

namespace {
constexpr quint32 x11LockMask = 0x2; // Caps Lock in the X key state
// Escape is the key that types it in the layout in force, wherever that puts it (caps:swapescape moves it to
// Caps Lock's place): Qt's key comes from what the key types.
bool isEscape(const QKeyEvent& event) {
    return event.key() == Qt::Key_Escape;
}

// The first receiver of a key press: the focus widget, or the window when none has the keyboard. Parents
// that see the press after it was ignored are not.
bool isFirstReceiver(QObject* watched) {
    // Qt also shows application filters the key event sent to the native window object, which is
    // not a widget. Skipping it keeps one press from acting twice.
    if (!watched->isWidgetType())
        return false;
    QWidget* focus = QApplication::focusWidget();
    return focus ? watched == focus : static_cast<QWidget*>(watched)->isWindow();
}
} // namespace

TerminalKeyMonitor::TerminalKeyMonitor(NotchModel* notchModel, QObject* parent)
    : QObject(parent), m_notchModel(notchModel) {
    // Installed on the application object, the filter sees events before their receivers do.
    qApp->installEventFilter(this);
}

TerminalKeyMonitor::~TerminalKeyMonitor() {
    // The application object must still exist here, so the monitor has to be destroyed before it.
    qApp->removeEventFilter(this);
}

// Asks the keyboard layout by physical key, so held modifiers do not affect the answer. An event
// with no usable scan code, such as a synthetic one carrying 0, falls back to Qt's key.
QString TerminalKeyMonitor::charactersIgnoringModifiers(const QKeyEvent& event) {
    const int evdev = int(event.nativeScanCode()) - platform::xKeyCodeOffset;
    if (const platform::KeyboardLayout* layout = platform::KeyboardLayout::current(); layout && evdev > 0) {
        if (const std::optional<QString> text = layout->unmodifiedText(evdev))
            return *text;
        // A key with no text in the layout gives an empty string, not Qt's key; the comparisons in
        // actionFor then all fail.
        return {};
    }
    // No layout to ask (no X server): Qt's key names the unshifted character of printable keys.
    const int key = event.key();
    // Printable ASCII only: Qt::Key_C is 0x43, "C", and comes back as "c".
    if (key >= 0x20 && key < 0x7f)
        return QString(QChar(key)).toLower();
    return event.text();
}

// The test is equality, so a second modifier makes it false, including the KeypadModifier Qt sets
// for keypad keys. Caps Lock is not among Qt's modifiers and has to be read from the native state.
bool TerminalKeyMonitor::isCommandOnly(const QKeyEvent& event) {
    return event.modifiers() == Qt::MetaModifier && !(event.nativeModifiers() & x11LockMask);
}

std::optional<Action> TerminalKeyMonitor::actionFor(const QKeyEvent& event) const {
    NotchModel* m = m_notchModel;
    if (!m->isExpanded() || m->page() != NotchPage::terminal)
        return std::nullopt;
    const settings::AppSettings& s = *m->appSettings();
    const auto matches = [&](const QString& shortcut) { return m->matchesShortcut(event, shortcut); };

    // If two commands share a shortcut, only the one tested first runs. A configured shortcut up
    // to the pane keys also beats a fixed Super key.
    if (matches(s.newTabShortcut()))
        return Action([m] { m->addNewSession(); });
    if (matches(s.closeTabShortcut()))
        return Action([m] {
            const int i = m->selectedSessionIndex();
            if (i >= 0 && i < m->terminalSessions().size())
                m->closeSession(i);
        });
    if (matches(s.previousTabShortcut()))
        return Action([m] { m->previousTab(); });
    if (matches(s.nextTabShortcut()))
        return Action([m] { m->nextTab(); });
    if (matches(s.splitHorizontalShortcut()))
        return Action([m] { m->splitPane(SplitAxis::horizontal); });
    if (matches(s.splitVerticalShortcut()))
        return Action([m] { m->splitPane(SplitAxis::vertical); });
    if (matches(s.closePaneShortcut())) {
        const TerminalSessionPtr session = m->currentTerminalSession();
        // With a single pane there is no return, so the key is still tried against the tests below
        // and may go on to the terminal.
        if (session && session->allPanes().size() > 1)
            return Action([m] { m->closeFocusedPane(); });
    }
    if (matches(s.nextPaneShortcut()))
        return Action([m] { m->focusNextPane(); });
    if (matches(s.previousPaneShortcut()))
        return Action([m] { m->focusPreviousPane(); });

    const bool commandOnly = isCommandOnly(event);
    // Left empty unless Super is held alone, which makes the letter and digit tests below fail.
    const QString characters = commandOnly ? charactersIgnoringModifiers(event) : QString();
    // The clipboard keys belong to the find bar's field or the assistant's chat while they have the keyboard.
    const bool editingElsewhere = m->isTerminalSearchTextFieldFocused() || m->isShowAssistiveTerminal();
    if (commandOnly && (characters == QLatin1String("c") || characters == QLatin1String("v") ||
                        characters == QLatin1String("a") || characters == QLatin1String("k"))) {
        // Returning here, not falling through, also skips the configured shortcuts below, so the
        // focused field gets the key. For the assistant, being shown is enough.
        if (editingElsewhere)
            return std::nullopt;
        switch (characters.at(0).unicode()) {
        case 'c':
            return Action([m] { m->copyFromTerminal(); });
        case 'v':
            return Action([m] { m->pasteToTerminal(); });
        case 'a':
            return Action([m] { m->selectAllInTerminal(); });
        // Only "k" is left for this case, since the condition above admits four letters.
        default:
            return Action([m] { m->clearTerminal(); });
        }
    }

    if (matches(s.screenshotShortcut()))
        return Action([m] { m->takeScreenshot(); });
    if (matches(s.assistiveTerminalShortcut()))
        return Action([m] {
            if (m->isShowAssistiveTerminal())
                m->hideAssistiveTerminal();
            else
                m->showAssistiveTerminal();
        });
    if (matches(s.searchShortcut()))
        return Action([m] { m->showTerminalSearch(); });
    if (matches(s.searchNextShortcut()))
        return Action([m] { m->terminalSearchNext(); });
    if (matches(s.searchPreviousShortcut()))
        return Action([m] { m->terminalSearchPrevious(); });
    if (matches(s.aiAnalysisShortcut()))
        return Action([m] {
            // Checked when the action runs, so the press is consumed even if the assistant is
            // disabled or an analysis is already under way.
            if (!m->appSettings()->enableAI() || m->isAnalyzing())
                return;
            m->analyzeTerminalOutputWithAI();
            m->hideAssistiveTerminal();
            m->showAnalysisPopover();
        });

    // One press closes one layer: the find bar first, then the analysis, then the assistant. With
    // none of them open Escape is not taken here. Modifiers are not examined, so Shift+Escape
    // counts too.
    if (isEscape(event)) {
        if (m->isTerminalSearching())
            return Action([m] { m->hideTerminalSearch(); });
        if (m->isShowAnalysis())
            return Action([m] {
                notch::withAnimation(platform::Spring{0.3, 1.0}, [m] { m->setIsShowAnalysis(false); });
                m->focusTerminal();
            });
        if (m->isShowAssistiveTerminal())
            return Action([m] { m->hideAssistiveTerminal(); });
    }

    if (commandOnly && characters == QLatin1String("r"))
        return Action([m] { m->setIsRenamingCurrentTab(true); });
    if (commandOnly && !characters.isEmpty() && characters.at(0) >= QLatin1Char('1') &&
        characters.at(0) <= QLatin1Char('9')) {
        // Super+3 gives n = 3 and selects index 2. With only two tabs the press is consumed and
        // nothing changes.
        const int n = characters.at(0).unicode() - '0';
        return Action([m, n] {
            if (n > m->terminalSessions().size() || m->selectedSessionIndex() + 1 == n)
                return;
            m->setSelectedSessionIndex(n - 1);
        });
    }
    return std::nullopt;
}

bool TerminalKeyMonitor::handleKeyDown(const QKeyEvent& event) {
    const std::optional<Action> action = actionFor(event);
    if (!action)
        return false;
    (*action)();
    return true;
}

bool TerminalKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    // While a popup is open its own keys must reach it, so nothing is taken.
    if (QApplication::activePopupWidget() || !isFirstReceiver(watched))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt sends this event before trying shortcuts. Accepting it makes the key arrive as an
    // ordinary press, and the action runs then, not now.
    if (type == QEvent::ShortcutOverride) {
        // A key taken here must arrive as a key press, not as some widget's shortcut.
        if (!actionFor(*key))
            return false;
        key->accept();
        return true;
    }
    if (!handleKeyDown(*key))
        return false;
    key->accept();
    return true;
}

} // namespace orvanta::terminal::ui
