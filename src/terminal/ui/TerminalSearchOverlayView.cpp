/*
 * Draws the find bar and keeps it in step with the model through signals. Typing goes from the
 * field to the model's search text, and the model's change signal leads to searchTextChanged,
 * which searches or clears; results and index changes come back through refreshResults. Focus
 * makes a similar round trip between the field's focus events and the model's flag. Both handlers
 * compare before they write, which keeps these loops from feeding themselves.
 */
#include "terminal/ui/TerminalSearchOverlayView.h"

#include "notch/NotchModel.h"
#include "platform/CommandKeyEditing.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ui/AssistiveTerminalPanel.h"
#include "terminal/ui/PanelSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>

namespace orvanta::terminal::ui {

namespace {
constexpr int buttonSize = 20;
constexpr double buttonSymbolSize = 10;
constexpr double barCornerRadius = 26;
} // namespace

TerminalSearchOverlayView::TerminalSearchOverlayView(notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_field(new QLineEdit(this)),
      m_previous(new SquareIconButton("chevron.up", buttonSymbolSize, this)),
      m_next(new SquareIconButton("chevron.down", buttonSymbolSize, this)), m_counter(new QLabel(this)),
      m_close(new SquareIconButton("xmark", buttonSymbolSize, this)) {
    m_field->setFixedSize(200, 24);
    m_field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: rgba(255,255,255,0.08); color: white; border: 1px solid rgba(255,255,255,0.22);"
        " border-radius: 5px; padding: 0px 4px; selection-background-color: #0a84ff; font-size: 13px; }"));
    // The text is set before textChanged is connected, so restoring an earlier search does not
    // write it back to the model.
    m_field->setText(notchModel->terminalSearchText());
    m_field->installEventFilter(this);
    platform::enableCommandKeyEditing(m_field);
    for (SquareIconButton* button : {m_previous, m_next, m_close})
        button->setFixedSize(buttonSize, buttonSize);
    QFont counterFont = m_counter->font();
    counterFont.setPixelSize(11);
    m_counter->setFont(counterFont);
    QPalette palette = m_counter->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.7f));
    m_counter->setPalette(palette);

    auto* layout = new QHBoxLayout(this);
    // The shadow's room is added to the bar's own padding: 6 + 12 = 18 left and right, 4 + 8 = 12
    // above, 8 + 8 = 16 below.
    layout->setContentsMargins(shadowOutset + QMargins(12, 8, 12, 8));
    layout->setSpacing(8);
    for (QWidget* child : std::initializer_list<QWidget*>{m_field, m_previous, m_next, m_counter, m_close})
        layout->addWidget(child, 0, Qt::AlignVCenter);
    // Ties the widget's size to the layout's hint, so the bar widens and narrows as the counter
    // appears, disappears or changes length.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_field, &QLineEdit::textChanged, notchModel, &notch::NotchModel::setTerminalSearchText);
    connect(notchModel, &notch::NotchModel::terminalSearchTextChanged, this,
            &TerminalSearchOverlayView::searchTextChanged);
    connect(notchModel, &notch::NotchModel::terminalSearchResultsChanged, this,
            &TerminalSearchOverlayView::refreshResults);
    connect(notchModel, &notch::NotchModel::terminalCurrentSearchIndexChanged, this,
            &TerminalSearchOverlayView::refreshResults);
    connect(notchModel, &notch::NotchModel::isTerminalSearchTextFieldFocusedChanged, this,
            &TerminalSearchOverlayView::focusFlagChanged);
    connect(m_previous, &QAbstractButton::clicked, notchModel, &notch::NotchModel::terminalSearchPrevious);
    connect(m_next, &QAbstractButton::clicked, notchModel, &notch::NotchModel::terminalSearchNext);
    // Hiding comes first, then the keyboard is handed to the terminal. The lambda uses only the
    // model, which is also its context object.
    connect(m_close, &QAbstractButton::clicked, notchModel, [notchModel] {
        notchModel->hideTerminalSearch();
        notchModel->focusTerminal();
    });
    // The signals report changes only, so matches that already exist are picked up here.
    refreshResults();
}

QSize TerminalSearchOverlayView::sizeHint() const {
    return layout()->sizeHint();
}

void TerminalSearchOverlayView::searchTextChanged(const QString& text) {
    // Text typed in the field comes back equal and is left alone. Setting it again would move the
    // cursor to the end, for instance after a letter inserted mid-word.
    if (m_field->text() != text)
        m_field->setText(text);
    if (!text.isEmpty()) {
        m_notchModel->performTerminalSearch();
        return;
    }
    // An empty text runs no search, so the old matches, index and highlight are cleared by hand.
    // Without a current terminal there is no highlight to clear.
    m_notchModel->setTerminalSearchResults({});
    m_notchModel->setTerminalCurrentSearchIndex(0);
    if (NotchTerminal* terminal = m_notchModel->currentTerminal())
        terminal->clearSearchHighlight();
}

void TerminalSearchOverlayView::refreshResults() {
    const auto& results = m_notchModel->terminalSearchResults();
    m_previous->setEnabled(!results.isEmpty());
    m_next->setEnabled(!results.isEmpty());
    m_counter->setVisible(!results.isEmpty());
    // The index counts from 0: index 2 of 12 matches reads "3/12". With no matches the text would
    // be "1/0", but the counter is hidden then.
    m_counter->setText(QStringLiteral("%1/%2")
                           .arg(qlonglong(m_notchModel->terminalCurrentSearchIndex()) + 1)
                           .arg(qlonglong(results.size())));
}

void TerminalSearchOverlayView::focusFlagChanged(bool focused) {
    // When the flag change came from the field's own focus event, the two already agree and
    // nothing is done.
    if (focused == m_field->hasFocus())
        return;
    if (focused)
        m_field->setFocus(Qt::OtherFocusReason);
    else
        m_field->clearFocus();
}

void TerminalSearchOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a window is restored, and
    // must not move the focus.
    if (event->spontaneous())
        return;
    // The field takes the keyboard each time the bar shows.
    m_field->setFocus(Qt::OtherFocusReason);
    // Set directly, because a field in an inactive window gets no FocusIn event until the window
    // is activated.
    m_notchModel->setIsTerminalSearchTextFieldFocused(true);
}

bool TerminalSearchOverlayView::eventFilter(QObject* watched, QEvent* event) {
    // Only observes: the event still goes on to the field.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_notchModel->setIsTerminalSearchTextFieldFocused(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

void TerminalSearchOverlayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    // The radius is capped at half the height so the corners cannot overlap. A bar 40 high gets
    // 20, not 26, and so has fully round ends.
    const double radius = std::min(barCornerRadius, bar.height() / 2);
    // The shadow goes first, so the panel surface is painted over it.
    paintSoftShadow(p, bar, radius, QColor::fromRgbF(0, 0, 0, 0.3f), 4, QPointF(0, 2));
    paintPanelSurface(p, bar.adjusted(0.5, 0.5, -0.5, -0.5), radius);
}

} // namespace orvanta::terminal::ui
