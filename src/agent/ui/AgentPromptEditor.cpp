/*
 * A text field that grows with its wrapped lines up to a limit, submits on Return and walks
 * through earlier prompts with Up and Down. An edit reaches textDidChange(), which measures the
 * height again, ends a walk through the history and reports the text. Two flags tell edits made by
 * the program from the user's: one silences that method while the text is replaced from outside,
 * the other keeps the history's place while a prompt is recalled. The height is reported by
 * signal, and the owner is expected to resize the editor to it.
 */
#include "agent/ui/AgentPromptEditor.h"

#include "agent/PromptHistory.h"
#include "agent/ui/ChatStyle.h"
#include "platform/CommandKeyEditing.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace orvanta::agent::ui {

PromptTextView::PromptTextView(Configuration configuration, QWidget* parent)
    : QPlainTextEdit(parent), m_configuration(std::move(configuration)) {
    setFrameShape(QFrame::NoFrame);
    // Text beyond the tallest height still scrolls with the caret, without bars.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setFont(uiFont(m_configuration.fontSize));
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Highlight, white(0.2));
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
    // The same inset goes into targetHeight() and the placeholder's position, so the three have to
    // agree.
    document()->setDocumentMargin(m_configuration.insetPadding);
    setCursorWidth(1);
    connect(document(), &QTextDocument::contentsChanged, this, &PromptTextView::textDidChange);
    platform::enableCommandKeyEditing(this);
    // Runs after the font and margin are set, as both go into the height.
    recalculateHeight();
}

QSize PromptTextView::sizeHint() const {
    return {200, int(std::ceil(m_editorHeight))};
}

double PromptTextView::lineHeight() const {
    return QFontMetricsF(font()).height();
}

double PromptTextView::targetHeight() const {
    // The visual lines at the font's line height (the plain-text layout's block rectangles also hold the document
    // margin, and its first line is rounded up).
    int lines = 0;
    document()->documentLayout(); // lays the blocks out
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A block without laid-out lines still takes up one line.
        lines += layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }
    const double used = lines * lineHeight();
    const double inset = m_configuration.insetPadding;
    const double line = lineHeight();
    const double content = used + 2 * inset;
    const double maximum = 2 * inset + line * m_configuration.maxVisibleLines;
    const double minimum = 2 * inset + line;
    return std::max(minimum, std::min(content, maximum));
}

std::optional<double> PromptTextView::nextHeight(double current, double target) {
    // Differences up to half a pixel are ignored: from 32, a target of 32.4 changes nothing, while
    // 48 does. This also ends the loop in which a new height resizes the editor and the resize
    // measures it again.
    if (std::abs(target - current) <= 0.5)
        return std::nullopt;
    return target;
}

void PromptTextView::recalculateHeight() {
    const std::optional<double> next = nextHeight(m_editorHeight, targetHeight());
    if (!next)
        return;
    const double target = *next;
    // Stored before the notifications, because sizeHint() and the listeners read it, and a nested
    // call must find nothing left to change.
    m_editorHeight = target;
    updateGeometry();
    emit editorHeightChanged(target);
}

void PromptTextView::setTextFromOutside(const QString& text) {
    // Equal text is left alone, since setPlainText() would reset the caret and the undo history.
    if (text == toPlainText())
        return;
    // While this is set, textDidChange() neither reports an edit nor resets the history, so the
    // height is measured by hand afterwards. Other listeners of the document still hear the
    // change.
    m_replacing = true;
    setPlainText(text);
    m_replacing = false;
    recalculateHeight();
    viewport()->update();
}

void PromptTextView::textDidChange() {
    if (m_replacing)
        return;
    recalculateHeight();
    // Any edit of the user, a recalled prompt's included, ends the walk through the history.
    if (!m_navigatingHistory && m_history)
        m_history->resetNavigation();
    // A recalled prompt is reported too, as it changes the text just as typing does.
    emit textEdited(toPlainText());
}

void PromptTextView::recall(const QString& text, bool caretAtEnd) {
    m_navigatingHistory = true;
    // Replaces the text as an edit through a cursor, not with setPlainText(), so that undo can
    // bring back what was there before.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    // The caret lands where the same arrow works again: at the start after Up, at the end after
    // Down.
    cursor.setPosition(caretAtEnd ? int(text.size()) : 0);
    setTextCursor(cursor);
    m_navigatingHistory = false;
}

void PromptTextView::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const QTextCursor cursor = textCursor();
    switch (event->key()) {
    case Qt::Key_Return:
        if (isComposing()) {
            event->ignore(); // the input method's: it commits the composition with it
            return;
        }
        if (shift) {
            textCursor().insertText(QStringLiteral("\n"));
            ensureCursorVisible();
        } else {
            // The text is left in place; clearing it is up to whoever handles the signal.
            emit submitRequested();
        }
        return;
    case Qt::Key_Up:
        // Up reaches the history from the very start of the text, without a selection. Elsewhere,
        // or when there is no older prompt, it moves the caret as usual.
        if (!shift && !cursor.hasSelection() && cursor.position() == 0 && m_history) {
            if (const std::optional<QString> older = m_history->previous(toPlainText())) {
                recall(*older, false);
                return;
            }
        }
        break;
    case Qt::Key_Down:
        // The character count includes the final paragraph separator: "abc" counts 4 and its last
        // caret position is 3.
        if (!shift && !cursor.hasSelection() && cursor.position() == document()->characterCount() - 1 && m_history) {
            if (const std::optional<QString> newer = m_history->next()) {
                recall(*newer, true);
                return;
            }
        }
        break;
    case Qt::Key_Z:
        if ((event->modifiers() & Qt::ControlModifier) && shift) {
            redo();
            return;
        }
        break;
    default:
        break;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptTextView::inputMethodEvent(QInputMethodEvent* event) {
    // The composed text isn't part of the document yet, so it is kept here.
    m_preedit = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
    // A composition that starts or ends can change whether the placeholder shows, even with the
    // document still empty.
    viewport()->update();
}

void PromptTextView::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (m_configuration.placeholder.isEmpty() || !document()->isEmpty() || isComposing())
        return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(white(0.35));
    const double inset = m_configuration.insetPadding;
    // Inset like the document's margin, so the placeholder starts where typed text will.
    const QRectF area = QRectF(viewport()->rect()).adjusted(inset, inset, -inset, -inset);
    p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_configuration.placeholder);
}

void PromptTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
    emit focusChanged(true);
}

void PromptTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
    emit focusChanged(false);
}

void PromptTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the lines differently, so the height may change without an edit.
    recalculateHeight();
}

} // namespace orvanta::agent::ui
