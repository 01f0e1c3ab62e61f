// Commands on the focused pane of the selected tab: copy, paste, select all, clear, and putting text on the
// shell's input line, with or without running it.
//
// Type puts text on the input line and nothing more: it goes as a paste, so a shell that asked for bracketed
// paste (bash 5.2 and zsh do at every prompt) takes its line breaks as text; to a shell that did not, line
// breaks go as blanks. Either way no control character but the line breaks reaches the shell: a Control-D
// at the start of the line would end it, a Control-C or Escape would act. Run sends the text as typed, line
// feeds included, with the same controls dropped.
#include "notch/NotchModel.h"

#include "terminal/NotchTerminal.h"

namespace orvanta::notch {

using terminal::NotchTerminal;

namespace {
constexpr double runDelay = 0.05;
const QString clearInputLine = QStringLiteral("\x15"); // Control-U

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Drops C0 controls and DEL, keeping line breaks.
QString withoutControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if ((c.unicode() < 0x20 && !isLineBreak(c)) || c.unicode() == 0x7f)
            continue;
        out.append(c);
    }
    return out;
}
} // namespace

NotchTerminal* NotchModel::focusedWidget() const {
    const terminal::TerminalSessionPtr session = currentTerminalSession();
    return session ? m_terminals.widgets.value(session->focusedPaneId()) : nullptr;
}

void NotchModel::copyFromTerminal() {
    if (NotchTerminal* widget = focusedWidget())
        widget->copy();
}

void NotchModel::pasteToTerminal() {
    if (NotchTerminal* widget = focusedWidget())
        widget->paste();
}

void NotchModel::selectAllInTerminal() {
    if (NotchTerminal* widget = focusedWidget())
        widget->selectAll();
}

void NotchModel::clearTerminal() {
    if (NotchTerminal* widget = focusedWidget())
        widget->resetToInitialState();
}

void NotchModel::typeOnTerminal(const QString& text) {
    NotchTerminal* widget = focusedWidget();
    if (!widget)
        return;
    widget->sendText(clearInputLine);
    QString body = withoutControls(text);
    terminal::emulator::TerminalScreen* screen = widget->screen();
    if (!screen->isBracketedPasteEnabled()) {
        body.replace(QLatin1String("\r\n"), QLatin1String(" "));
        for (QChar& c : body) {
            if (isLineBreak(c))
                c = QLatin1Char(' ');
        }
    }
    screen->paste(body);
}

void NotchModel::runInTerminal(const QString& text) {
    NotchTerminal* widget = focusedWidget();
    if (!widget)
        return;
    widget->sendText(clearInputLine);
    // The pane may close within the wait: its widget is then gone and nothing is sent.
    QPointer<NotchTerminal> target(widget);
    const QString body = withoutControls(text);
    m_scheduler->schedule(runDelay, this, [target, body] {
        if (!target)
            return;
        target->sendText(body);
        target->sendText(QStringLiteral("\n"));
    });
}

} // namespace orvanta::notch
