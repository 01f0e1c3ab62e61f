/*
 * Shows one terminal session as a tab and turns pointer input on it into callbacks for selecting,
 * dragging, closing, renaming and detaching. Session, pane and model signals lead to refresh,
 * which creates or deletes the scrolling label, decides whether the close control shows, then
 * requests a new size, layout and paint. contentSize is the shared measure: sizeHint, relayout and
 * paintEvent start from it, so a change there moves all three together. Hover and selection are
 * animated numbers whose every step runs relayout and a repaint without a full refresh. The
 * session is only read here; changes to it go out through the callbacks, which may be unset.
 */
#include "terminal/ui/TerminalTabButtonView.h"

#include "notch/Animation.h"
#include "notch/MarqueeText.h"
#include "notch/NotchContextMenu.h"
#include "notch/NotchModel.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "platform/Text.h"
#include "settings/AppSettings.h"
#include "terminal/ui/PanelSurface.h"
#include "terminal/ui/RenamePopoverView.h"
#include "terminal/ui/TerminalContextMenu.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace orvanta::terminal::ui {

using platform::white;
using platform::withAlpha;

namespace {
constexpr double contentSpacing = 6;
constexpr double insetH = 12;
constexpr double insetV = 6;
constexpr double cornerRadius = 6;
// Margin between the widget's edge and the tab's visible frame. A widget cannot paint outside its
// own rectangle, so the attached shadow and the enlarged drawing spill into this margin.
constexpr double glowOutset = TerminalTabButtonView::frameOutset;
// These two bound the text alone in a single-pane tab; the chevron of a running command is added
// on top. The section bounds below are instead multiplied by the number of panes.
constexpr double singleMinWidth = 60;
constexpr double singleMaxWidth = 120;
constexpr double sectionMinWidth = 40;
constexpr double sectionMaxWidth = 80;
constexpr double sectionPadding = 4;
constexpr double commandChevronSize = 10;
constexpr double commandSpacing = 3;
constexpr double sectionSymbolSize = 8;
constexpr double sectionSpacing = 2;
constexpr double dotSize = 5;
constexpr int commandPrefix = 12;
constexpr int linePrefix = 10;

QFont systemFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(int(pixelSize));
    font.setWeight(weight);
    return font;
}

QFont sectionFont() {
    return systemFont(9, QFont::Medium);
}

// Width of one pane's section including its padding, without the separator. A dot takes 5 + 2 × 4
// = 13. contentSize and paintEvent both add up these widths, so a change to what a section draws
// must be matched here.
double sectionWidth(const TerminalTabButtonView::PaneSection& section) {
    if (section.kind == TerminalTabButtonView::PaneSection::Kind::dot)
        return dotSize + 2 * sectionPadding;
    const double symbol = platform::symbolSize("chevron.right", sectionSymbolSize).width();
    return symbol + sectionSpacing + QFontMetricsF(sectionFont()).horizontalAdvance(section.text) + 2 * sectionPadding;
}
} // namespace

// ---- Close control ----

TabCloseControl::TabCloseControl(QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    setCursor(Qt::ArrowCursor);
}

void TabCloseControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.1));
    p.drawEllipse(QRectF(rect()));
    platform::drawSymbol(p, "xmark", QRectF(rect()), white(0.6), 8, QFont::Bold);
}

// Accepting the press keeps it from passing on to the tab, where it would begin a click or a drag.
// It also makes the matching release arrive here.
void TabCloseControl::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TabCloseControl::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A press that is released outside the control is dropped, so the user can slide off to cancel
    // a close.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// ---- Tab button ----

TerminalTabButtonView::TerminalTabButtonView(notch::NotchModel* notchModel, TerminalSessionPtr session, int index,
                                             bool isSelected, bool isDragging, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_session(std::move(session)), m_index(index),
      m_isSelected(isSelected), m_isDragging(isDragging), m_callbacks(std::move(callbacks)),
      m_closeControl(new TabCloseControl(this)), m_hover(new notch::AnimatedNumber(0, this)),
      m_selection(new notch::AnimatedNumber(isSelected ? 1 : 0, this)) {
    setAttribute(Qt::WA_Hover);
    // The marquee is a child widget with its own opacity, so each step hands it the selection
    // progress: 0.7 when unselected, 0.85 halfway, 1 when selected. The relayout is needed because
    // hover changes the scale, and with it the places of the child widgets.
    for (notch::AnimatedNumber* progress : {m_hover, m_selection}) {
        connect(progress, &notch::AnimatedNumber::valueChanged, this, [this] {
            if (m_marquee)
                m_marquee->setOpacity(0.7 + 0.3 * m_selection->value());
            relayout();
            update();
        });
    }
    m_closeControl->hide();
    connect(m_closeControl, &TabCloseControl::clicked, this, [this] {
        if (m_callbacks.onClose)
            m_callbacks.onClose();
    });
    const TerminalSession* s = m_session.get();
    // These signals can change which panes exist or what they show, so they rebuild the pane
    // connections. Name changes leave the panes alone and need only a refresh.
    for (auto signal : {&TerminalSession::focusedPaneChanged, &TerminalSession::currentCommandChanged,
                        &TerminalSession::treeChanged})
        connect(s, signal, this, &TerminalTabButtonView::watchSession);
    connect(s, &TerminalSession::nameChanged, this, &TerminalTabButtonView::refresh);
    connect(s, &TerminalSession::hasBeenRenamedChanged, this, &TerminalTabButtonView::refresh);
    connect(notchModel, &notch::NotchModel::assistantAttachmentChanged, this, &TerminalTabButtonView::refresh);
    connect(notchModel, &notch::NotchModel::isRenamingCurrentTabChanged, this,
            &TerminalTabButtonView::renameRequested);
    // Ends in refresh, so this also gives the new tab its first label and layout.
    watchSession();
}

// The popover is deleted here, while m_renamePopover and m_editingName, which its handlers write
// to, still exist.
TerminalTabButtonView::~TerminalTabButtonView() {
    for (const auto& c : m_paneConnections)
        disconnect(c);
    if (m_renamePopover)
        delete m_renamePopover.data();
}

// The early return keeps a repeated call from starting the motion again. The constructor sets the
// progress directly to 0 or 1, so a newly built tab does not animate into its state.
void TerminalTabButtonView::setSelected(bool selected) {
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    m_selection->moveTo(selected ? 1 : 0, notch::EaseInOut{selectionDuration});
    refresh();
}

// A tab built as dragging has a fixed scale and ignores hover. Otherwise the scale runs from 1 to
// hoverScale with the hover progress, and is midway between them at 0.5.
double TerminalTabButtonView::scale() const {
    return m_isDragging ? dragScale : 1.0 + (hoverScale - 1.0) * m_hover->value();
}

double TerminalTabButtonView::hoverProgress() const {
    return m_hover->value();
}

double TerminalTabButtonView::selectionProgress() const {
    return m_selection->value();
}

// Rebuilds the per-pane connections from the session's present panes. The old ones must go first:
// a pane that stayed would otherwise be connected twice, and one that left the session would still
// refresh this tab.
void TerminalTabButtonView::watchSession() {
    for (const auto& c : m_paneConnections)
        disconnect(c);
    m_paneConnections.clear();
    // Every pane's command and line can show in a split tab.
    for (const TerminalPanePtr& pane : m_session->allPanes()) {
        m_paneConnections.push_back(
            connect(pane.get(), &TerminalPane::currentCommandChanged, this, &TerminalTabButtonView::refresh));
        m_paneConnections.push_back(
            connect(pane.get(), &TerminalPane::currentLineChanged, this, &TerminalTabButtonView::refresh));
    }
    refresh();
}

// Returns the first line that is not empty: "\n\nls\npwd" gives "ls". A command made only of line
// breaks leaves no pieces and is returned unchanged, and a line of spaces counts as a line.
QString TerminalTabButtonView::firstLine(const QString& command) {
    const QStringList pieces = command.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? command : pieces.first();
}

// Needs both an attached pane and this session's id; a matching session id without an attached
// pane does not count.
bool TerminalTabButtonView::isAttachedToAgent() const {
    if (!m_notchModel->assistantAttachedPaneId())
        return false;
    return m_notchModel->assistantAttachedSessionId() == m_session->id();
}

// Decides which of the two single-pane forms is used: chevron with marquee, or plain name. It is
// false for a split tab, whatever its panes run, and for an empty command.
bool TerminalTabButtonView::showsCommand() const {
    if (m_session->allPanes().size() > 1)
        return false;
    const std::optional<QString> command = m_session->currentCommand();
    return command && !command->isEmpty();
}

// With the command "make\nmake test", a session renamed to "build" gives "build: make", and one
// never renamed gives "make". The command can be dereferenced here because showsCommand has
// already required it to be set.
QString TerminalTabButtonView::singlePaneLabel() const {
    if (!showsCommand())
        return m_session->name();
    const QString line = firstLine(*m_session->currentCommand());
    return m_session->hasBeenRenamed() ? m_session->name() + QStringLiteral(": ") + line : line;
}

// One section per pane, in the order of allPanes. A running command wins over the current line,
// and a pane with neither stays a dot. With no pane attached the optional is empty and equals no
// id, so no section is marked attached.
std::vector<TerminalTabButtonView::PaneSection> TerminalTabButtonView::paneSections() const {
    std::vector<PaneSection> sections;
    const std::optional<QUuid> attached = m_notchModel->assistantAttachedPaneId();
    for (const TerminalPanePtr& pane : m_session->allPanes()) {
        PaneSection section{PaneSection::Kind::dot, QString(), pane->id() == m_session->focusedPaneId(),
                            attached == pane->id()};
        if (pane->currentCommand() && !pane->currentCommand()->isEmpty()) {
            section.kind = PaneSection::Kind::command;
            // The first line is taken before the cut, so the prefix cannot reach into a second
            // line of the command.
            section.text = platform::graphemePrefix(firstLine(*pane->currentCommand()), commandPrefix);
        } else if (pane->currentLine() && !pane->currentLine()->isEmpty()) {
            section.kind = PaneSection::Kind::line;
            section.text = platform::graphemePrefix(*pane->currentLine(), linePrefix);
        }
        sections.push_back(section);
    }
    return sections;
}

QFont TerminalTabButtonView::nameFont() const {
    return systemFont(11, QFont::Medium);
}

QSizeF TerminalTabButtonView::contentSize() const {
    // One line height serves all three forms, though names and sections use smaller fonts, so the
    // tab keeps its height when a command starts or a pane is split off.
    const double height = notch::MarqueeText::lineHeight(systemFont(12, QFont::Medium));
    const auto panes = m_session->allPanes();
    if (panes.size() > 1) {
        double natural = 0;
        const auto sections = paneSections();
        for (size_t i = 0; i < sections.size(); ++i)
            natural += sectionWidth(sections[i]) + (i > 0 ? 1 : 0);
        const double n = double(sections.size());
        // The limits apply to the sum, not to each section, so one long section may use room that
        // short ones leave. Two dots need 13 + 1 + 13 = 27 and are widened to 80; three sections
        // stay within 120 to 240.
        return {std::clamp(natural, sectionMinWidth * n, sectionMaxWidth * n), height};
    }
    if (showsCommand()) {
        const double chevron = platform::symbolSize("chevron.right", commandChevronSize).width();
        // Until refresh has created the marquee the text counts as 0 and the minimum of 60
        // applies. A text 200 wide gets 120.
        const double text = m_marquee ? m_marquee->textWidth() : 0;
        return {chevron + commandSpacing + std::clamp(text, singleMinWidth, singleMaxWidth), height};
    }
    const double text = QFontMetricsF(nameFont()).horizontalAdvance(m_session->name());
    return {std::clamp(text, singleMinWidth, singleMaxWidth), height};
}

// The unscaled size: hover and drag scaling happen inside this rectangle and never alter the
// layout of the bar.
QSize TerminalTabButtonView::sizeHint() const {
    const QSizeF content = contentSize();
    double width = insetH + content.width() + insetH;
    // Asks isHidden rather than isVisible, because isVisible is also false while the tab itself is
    // not on screen.
    if (!m_closeControl->isHidden())
        width += contentSpacing + TabCloseControl::diameter;
    const double height = insetV + std::max<double>(content.height(), TabCloseControl::diameter) + insetV;
    return QSizeF(width + 2 * glowOutset, height + 2 * glowOutset).toSize();
}

// Brings the child widgets in line with the session and the hover state. The order matters: the
// marquee's text and the close control's visibility must be settled before updateGeometry and
// relayout, since contentSize and sizeHint read them.
void TerminalTabButtonView::refresh() {
    if (showsCommand()) {
        if (!m_marquee) {
            m_marquee = new notch::MarqueeText(this, &m_notchModel->scheduler());
            m_marquee->setTextFont(systemFont(12, QFont::Medium));
            m_marquee->setFades(10, 10);
            m_marquee->setDuration(8.0);
            m_marquee->setDelay(0.0);
            m_marquee->setAnimationStyle(notch::MarqueeAnimationStyle::continuous);
            m_marquee->setAlignment(Qt::AlignTop);
            // Presses on the moving text go to the tab beneath, so it can be clicked and dragged
            // there too.
            m_marquee->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_marquee->show();
        }
        m_marquee->setText(singlePaneLabel());
        // Set here as well as in the animation handler, because a marquee created between motions
        // would otherwise not get the opacity until the selection next moves.
        m_marquee->setOpacity(0.7 + 0.3 * m_selection->value());
    } else if (m_marquee) {
        // The member is cleared before the object is destroyed, so code that runs during the
        // deletion sees no marquee.
        delete std::exchange(m_marquee, nullptr);
    }
    // The rename popover and the dragged form both suppress the control, even under the pointer.
    m_closeControl->setVisible(m_isHovered && !m_renamePopover && !m_isDragging);
    updateGeometry();
    relayout();
    update();
}

void TerminalTabButtonView::relayout() {
    const QSizeF content = contentSize();
    const QRectF frame = QRectF(rect()).adjusted(glowOutset, glowOutset, -glowOutset, -glowOutset);
    const double contentTop = frame.center().y() - content.height() / 2;
    // The child views keep their size; their places follow the scale about the centre.
    const QPointF centre = QRectF(rect()).center();
    const double s = scale();
    // Moves a point away from the centre by the scale. With a centre at x = 80 and a scale of
    // 1.05, a point at 130 goes to 132.5.
    const auto scaled = [&](const QPointF& point) { return centre + (point - centre) * s; };
    if (m_marquee) {
        const double chevron = platform::symbolSize("chevron.right", commandChevronSize).width();
        const double x = frame.left() + insetH + chevron + commandSpacing;
        // Taking the chevron and its gap off again leaves the clamped text width, 60 to 120.
        const QSizeF size(content.width() - chevron - commandSpacing, content.height());
        const QPointF middle = scaled(QPointF(x, contentTop) + QPointF(size.width() / 2, size.height() / 2));
        // Rounds outward to whole pixels, so fractional places do not trim the text.
        m_marquee->setGeometry(QRectF(middle - QPointF(size.width() / 2, size.height() / 2), size).toAlignedRect());
    }
    // Skipped while hidden; refresh shows the control before it calls relayout, so it is placed by
    // the time it appears.
    if (!m_closeControl->isHidden()) {
        const double x = frame.left() + insetH + content.width() + contentSpacing;
        const double half = TabCloseControl::diameter / 2.0;
        const QPointF middle = scaled(QPointF(x + half, frame.center().y()));
        m_closeControl->move((middle - QPointF(half, half)).toPoint());
    }
}

void TerminalTabButtonView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void TerminalTabButtonView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF frame = QRectF(rect()).adjusted(glowOutset, glowOutset, -glowOutset, -glowOutset);
    const QColor accent = platform::accentColor();
    const bool attached = isAttachedToAgent();
    const double s = scale();
    // Scales about the same centre as relayout uses for the child widgets, so the painted parts
    // and the children stay aligned.
    if (s != 1.0) {
        const QPointF centre = QRectF(rect()).center();
        p.translate(centre);
        p.scale(s, s);
        p.translate(-centre);
    }
    const double selection = m_selection->value();
    // The larger of the two, so hovering a selected tab does not brighten its outline further. An
    // unselected tab halfway into hover gets 0.3 × 0.5 = 0.15 white.
    const double outline = std::max(selection, m_hover->value());

    if (attached)
        paintSoftShadow(p, frame, cornerRadius, withAlpha(accent, 0.4), 4, QPointF());
    if (selection > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.12 * selection));
        p.drawRoundedRect(frame, cornerRadius, cornerRadius);
    }
    QPen stroke(Qt::NoPen);
    // The accent outline of an attached tab replaces the white one and does not depend on
    // selection or hover.
    if (attached) {
        QLinearGradient gradient(frame.topLeft(), frame.topRight());
        gradient.setColorAt(0, withAlpha(accent, 0.8));
        gradient.setColorAt(0.5, withAlpha(accent, 0.6));
        gradient.setColorAt(1, withAlpha(accent, 0.7));
        stroke = QPen(QBrush(gradient), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    } else if (outline > 0) {
        stroke = QPen(white(0.3 * outline), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    }
    if (stroke.style() != Qt::NoPen) {
        stroke.setMiterLimit(10);
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        // Half a pixel inward, so the 1-pixel line lies wholly inside the frame instead of
        // straddling its edge.
        p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }

    const QSizeF content = contentSize();
    const QRectF box(frame.left() + insetH, frame.center().y() - content.height() / 2, content.width(),
                     content.height());
    const auto panes = m_session->allPanes();
    if (panes.size() > 1) {
        const auto sections = paneSections();
        double natural = 0;
        for (size_t i = 0; i < sections.size(); ++i)
            natural += sectionWidth(sections[i]) + (i > 0 ? 1 : 0);
        // Centres sections that are narrower than the box: two dots, 27 wide in a box of 80, start
        // 26.5 in. When they are wider, they start at the left edge and the clip cuts off the end,
        // so 300 in a box of 240 loses the last 60.
        double x = box.left() + std::max(0.0, (box.width() - natural) / 2);
        p.save();
        p.setClipRect(box);
        p.setFont(sectionFont());
        for (size_t i = 0; i < sections.size(); ++i) {
            const PaneSection& section = sections[i];
            if (i > 0) {
                p.fillRect(QRectF(x, box.center().y() - 7, 1, 14), white(0.15));
                // The separator's pixel is part of the sum above and in contentSize; all three
                // must agree.
                x += 1;
            }
            const double w = sectionWidth(section);
            const QRectF inner(x + sectionPadding, box.top(), w - 2 * sectionPadding, box.height());
            if (section.kind == PaneSection::Kind::dot) {
                // Attachment takes precedence over focus, so a pane that is both shows the accent
                // colour.
                const QColor dot = section.isAttached  ? withAlpha(accent, 0.8)
                                   : section.isFocused ? white(0.5)
                                                       : white(0.2);
                p.setPen(Qt::NoPen);
                p.setBrush(dot);
                p.drawEllipse(QRectF(inner.center().x() - dotSize / 2, inner.center().y() - dotSize / 2, dotSize,
                                     dotSize));
            } else {
                const bool command = section.kind == PaneSection::Kind::command;
                const char* symbol = command ? "chevron.right" : "waveform";
                const QSizeF symbolBox = platform::symbolSize(symbol, sectionSymbolSize);
                const QColor symbolColour =
                    command ? withAlpha(platform::systemColor(platform::SystemColor::green), section.isFocused ? 0.75 : 0.4)
                            : white(section.isFocused ? 0.7 : 0.4);
                platform::drawSymbol(p, symbol,
                                     QRectF(QPointF(inner.left(), inner.center().y() - symbolBox.height() / 2),
                                            symbolBox),
                                     symbolColour, sectionSymbolSize, command ? QFont::Medium : QFont::Normal);
                p.setPen(white(section.isFocused ? 1.0 : 0.5));
                p.drawText(QRectF(inner.left() + symbolBox.width() + sectionSpacing, inner.top(),
                                  inner.width() - symbolBox.width() - sectionSpacing, inner.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, section.text);
            }
            x += w;
        }
        p.restore();
    } else if (showsCommand()) {
        // Only the chevron is painted here; the command text is drawn by the marquee that relayout
        // places to its right.
        const QSizeF symbolBox = platform::symbolSize("chevron.right", commandChevronSize);
        platform::drawSymbol(p, "chevron.right",
                             QRectF(QPointF(box.left(), box.center().y() - symbolBox.height() / 2), symbolBox),
                             withAlpha(platform::systemColor(platform::SystemColor::green), 0.5 + 0.25 * selection),
                             commandChevronSize, QFont::Medium);
    } else {
        p.setFont(nameFont());
        p.setPen(white(0.7 + 0.3 * selection));
        // The box is at most 120 wide, so a longer name is shortened with an ellipsis at its end.
        const QString name = QFontMetricsF(nameFont()).elidedText(m_session->name(), Qt::ElideRight, box.width());
        p.drawText(box, Qt::AlignCenter, name);
    }
}

void TerminalTabButtonView::setHovered(bool hovered) {
    // A tab in its dragged form never counts as hovered, so the pointer over it brings up neither
    // the hover outline nor the close control.
    hovered = hovered && !m_isDragging;
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    m_hover->moveTo(hovered ? 1 : 0, notch::EaseInOut{hoverDuration});
    // Showing or hiding the close control changes the size hint, so the tab must be measured again
    // and not just repainted.
    refresh();
}

void TerminalTabButtonView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void TerminalTabButtonView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

// Converts to the coordinates of the drag space if one is set and still exists, and to the tab's
// own otherwise.
QPointF TerminalTabButtonView::dragLocation(const QPointF& globalPosition) const {
    const QWidget* space = m_dragSpace ? m_dragSpace.data() : this;
    return space->mapFromGlobal(globalPosition);
}

void TerminalTabButtonView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept for the total translation at release. Positions are global because the tab can move
    // under the pointer during a drag, which would distort distances measured in its own
    // coordinates.
    m_pressGlobal = event->globalPosition();
    m_drag.press(event->globalPosition());
    event->accept();
}

void TerminalTabButtonView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_drag.isPressed())
        return;
    // No translation means the movement does not count as a drag yet, and the press can still end
    // as a click.
    if (const std::optional<QPointF> translation = m_drag.move(event->globalPosition())) {
        if (m_callbacks.onDragChanged)
            m_callbacks.onDragChanged(*translation, dragLocation(event->globalPosition()));
    }
    event->accept();
}

// A press ends either as a drag or as a click, never both, so dropping a tab does not also select
// it. Selection happens on release, and only if the pointer is still over the tab.
void TerminalTabButtonView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_drag.isPressed()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const bool dragged = m_drag.release();
    if (dragged) {
        if (m_callbacks.onDragEnded)
            m_callbacks.onDragEnded(event->globalPosition() - m_pressGlobal, dragLocation(event->globalPosition()));
        return;
    }
    if (rect().contains(event->position().toPoint()) && m_callbacks.onSelect)
        m_callbacks.onSelect();
}

// The menu may be given another parent and outlive the tab. Rename therefore checks a guarded
// pointer, while the detach and close actions hold copies of their callbacks and run without the
// tab.
QMenu* TerminalTabButtonView::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    notch::styleNotchMenu(menu);
    QPointer<TerminalTabButtonView> self(this);
    QAction* rename = menu->addAction(menuEntryText(QStringLiteral("Rename"), QStringLiteral("Command+R")));
    connect(rename, &QAction::triggered, menu, [self] {
        if (self)
            self->openRenamePopover();
    });
    // Tested once, when the menu is built; the action can call its callback unchecked because an
    // unset one gets no entry.
    if (isAttachedToAgent() && m_callbacks.onDetachAgent) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Detach Tavrin")), &QAction::triggered, menu,
                [detach = m_callbacks.onDetachAgent] { detach(); });
    }
    QAction* close = menu->addAction(menuEntryText(
        QStringLiteral("Close"), m_notchModel->appSettings()->closeTabShortcut(), QStringLiteral("Command+W")));
    connect(close, &QAction::triggered, menu, [onClose = m_callbacks.onClose] {
        if (onClose)
            onClose();
    });
    return menu;
}

void TerminalTabButtonView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (m_isDragging)
        return;
    QMenu* menu = makeContextMenu(this);
    // popup returns at once, so the menu has to free itself when it closes; otherwise each right
    // click would leave one more child on the tab.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

RenamePopoverView* TerminalTabButtonView::renamePopover() const {
    return m_renamePopover;
}

void TerminalTabButtonView::openRenamePopover() {
    m_editingName = m_session->name();
    if (m_renamePopover)
        return;
    QPointer<TerminalTabButtonView> self(this);
    m_renamePopover = new RenamePopoverView(
        m_editingName, [self] { if (self) self->commitRename(); }, [self] { if (self) self->cancelRename(); }, this);
    connect(m_renamePopover, &RenamePopoverView::textChanged, this, [this](const QString& text) { m_editingName = text; });
    // Clearing the pointer lets the popover be opened again, and the refresh lets the close
    // control return if the tab is still hovered.
    connect(m_renamePopover, &RenamePopoverView::dismissed, this, [this] {
        m_renamePopover = nullptr;
        refresh();
    });
    m_renamePopover->adjustSize();
    // Under the button, its middle over the button's middle.
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, height()));
    // Subtracting −2 leaves a gap of 2 below the tab's bottom edge.
    m_renamePopover->move(anchor - QPoint(RenamePopoverView::popoverWidth / 2, -2));
    m_renamePopover->show();
    // Runs once m_renamePopover is set, so it hides the close control while the name is being
    // edited.
    refresh();
}

void TerminalTabButtonView::commitRename() {
    // An emptied field keeps the present name, so onRename is never given an empty name in place
    // of an existing one.
    const QString name = m_editingName.isEmpty() ? m_session->name() : m_editingName;
    if (m_callbacks.onRename)
        m_callbacks.onRename(name);
    if (m_renamePopover)
        m_renamePopover->close();
}

// Closes without calling onRename and discards what was typed by going back to the session's name.
void TerminalTabButtonView::cancelRename() {
    if (m_renamePopover)
        m_renamePopover->close();
    m_editingName = m_session->name();
}

// The model's signal reaches every tab, so only the selected one answers, and the dragged form
// stays out of it. Lowering the flag afterwards lets a later request register as a change; a
// signal carrying false is ignored by the first test.
void TerminalTabButtonView::renameRequested(bool requested) {
    if (!requested || !m_isSelected || m_isDragging)
        return;
    openRenamePopover();
    m_notchModel->setIsRenamingCurrentTab(false);
}

} // namespace orvanta::terminal::ui
