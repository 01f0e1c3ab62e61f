/*
 * Builds a small frameless popup with a text field and two buttons, and turns user input into two
 * callbacks and two signals. Edits are forwarded through textChanged; a button click or a key
 * press calls the commit or cancel handler, and nothing here closes the window in response.
 * Whatever hides the popup ends in dismissed(). Showing it moves the focus to the field and
 * selects the text after a short delay.
 */
#include "terminal/ui/RenamePopoverView.h"

#include "platform/CommandKeyEditing.h"
#include "platform/SystemColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta::terminal::ui {

RenamePopoverView::RenamePopoverView(const QString& text, std::function<void()> onCommit,
                                     std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_field(new QLineEdit(text, this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_rename(new QPushButton(QStringLiteral("Rename"), this)), m_onCommit(std::move(onCommit)),
      m_onCancel(std::move(onCancel)) {
    // Closing the popup also deletes it, so a pointer kept elsewhere must not be used after that
    // without a guard.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(popoverWidth);
    const QColor background = platform::systemColor(platform::SystemColor::windowBackground);
    const QString accent = platform::accentColor().name();
    // The one arg() call fills both %1 places, the selection colour and the Rename background,
    // with the same accent.
    setStyleSheet(QStringLiteral(
        "QLineEdit { background: #1e1e1e; color: white; border: 1px solid rgba(255,255,255,0.25); border-radius: 5px;"
        " padding: 2px 5px; font-size: 13px; selection-background-color: %1; }"
        "QPushButton { font-size: 12px; padding: 3px 10px; border-radius: 5px; }"
        "QPushButton#cancel { color: rgba(235,235,245,0.6); background: rgba(255,255,255,0.08); border: none; }"
        "QPushButton#rename { color: white; background: %1; border: none; }")
                      .arg(accent));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);

    m_field->setPlaceholderText(QStringLiteral("Tab name"));
    m_field->setFixedWidth(180);
    platform::enableCommandKeyEditing(m_field);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_rename->setObjectName(QStringLiteral("rename"));
    m_rename->setDefault(true);
    for (QPushButton* button : {m_cancel, m_rename}) {
        // The buttons never take the focus by click or Tab, so the field keeps it and typing can
        // go on.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(12, 12, 12, 12);
    fieldRow->setSpacing(8);
    fieldRow->addWidget(m_field);
    // The row is 240 - 2 * 12 = 216 wide inside its margins and the field takes 180; the stretch
    // absorbs the rest and keeps the field at the left.
    fieldRow->addStretch();
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.12);"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(12, 10, 12, 10);
    buttonRow->setSpacing(8);
    buttonRow->addStretch();
    buttonRow->addWidget(m_cancel);
    buttonRow->addWidget(m_rename);
    column->addLayout(fieldRow);
    column->addWidget(divider);
    column->addLayout(buttonRow);

    // Return and Enter commit in keyPressEvent alone: the field reports them (returnPressed) and then passes
    // the key on to the popover, so answering both would commit twice.
    connect(m_field, &QLineEdit::textChanged, this, &RenamePopoverView::textChanged);
    // The lambda drops the checked argument of clicked(). Both handlers are called without a test
    // for emptiness, here and in keyPressEvent(), so the creator has to pass callable ones.
    connect(m_rename, &QPushButton::clicked, this, [this] { m_onCommit(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_onCancel(); });
}

QString RenamePopoverView::text() const {
    return m_field->text();
}

void RenamePopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_field->setFocus(Qt::PopupFocusReason);
    // The popup may be gone or the focus elsewhere when the timer fires. Passing this as context
    // drops the call once the popup is destroyed, and the focus test leaves the selection alone if
    // the user has moved on.
    QPointer<QLineEdit> field(m_field);
    QTimer::singleShot(selectAllDelayMs, this, [field] {
        if (field && field->hasFocus())
            field->selectAll();
    });
}

void RenamePopoverView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // This also follows a commit or cancel that closes the popup, so a listener cannot take it to
    // mean that no decision was made.
    emit dismissed();
}

void RenamePopoverView::keyPressEvent(QKeyEvent* event) {
    // Escape has to be caught before the base class, whose handler closes a popup on that key
    // without calling the cancel handler.
    if (event->key() == Qt::Key_Escape) {
        m_onCancel();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_onCommit();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RenamePopoverView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), platform::systemColor(platform::SystemColor::windowBackground));
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.15f));
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the line on whole
    // pixels: a width of 240 is drawn from 0.5 to 239.5.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace orvanta::terminal::ui
