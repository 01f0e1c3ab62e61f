/*
 * Composes a message by hand-placed children rather than a Qt layout: file chips above, and below
 * them the attach button, the editor and the send button. Picked files and removed chips both end
 * in setPendingAttachments(), which rebuilds the chips, places the children and then reports that
 * the height may differ; typing arrives through the editor's own signals instead. heightForWidth()
 * and layoutContent() work out the same row from the same constants, so they have to change
 * together. Picking files is asynchronous: showFilePicker() takes a hold on the notch, and
 * pickerClosed() or the destructor gives it back.
 */
#include "agent/ui/AgentInputBar.h"

#include "agent/AgentService.h"
#include "agent/ui/AgentPromptEditor.h"
#include "agent/ui/AttachmentIcons.h"
#include "agent/ui/AutoCollapseHolds.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "notch/NotchModel.h"
#include "overlay/NotchWindow.h"
#include "platform/Scheduler.h"

#include <QFileDialog>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace orvanta::agent::ui {

namespace {
constexpr int horizontalPadding = 14;
constexpr int barVerticalPadding = 6;
constexpr int rowSpacing = 6;
constexpr int itemSpacing = 8;
// The gaps kept under the two buttons. They count toward the row's height, so a button 18 high
// asks for 18 + 7 = 25.
constexpr int attachBelow = 7;
constexpr int sendBelow = 6;
constexpr int chipSpacing = 6;

ChipButton* makeAttachButton(QWidget* parent) {
    auto* button = new ChipButton({ChipPart::symbol(QStringLiteral("paperclip"), 14, white(0.5))}, {}, parent);
    button->setToolTip(QStringLiteral("Attach files"));
    return button;
}

ChipButton* makeSendButton(QWidget* parent) {
    ChipPart arrow = ChipPart::symbol(QStringLiteral("arrow.up.circle.fill"), 20, Qt::white);
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setColorAt(0, named(SystemColor::purple));
    gradient.setColorAt(1, named(SystemColor::blue));
    arrow.gradient = gradient;
    return new ChipButton({arrow}, {}, parent);
}
} // namespace

AgentInputBar::AgentInputBar(const AgentViewContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_editor(new PromptTextView({}, this)), m_attach(makeAttachButton(this)),
      m_send(makeSendButton(this)), m_chipRow(new QScrollArea(this)), m_chipStrip(new QWidget) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The editor gets the address of the service's history, so the history has to outlive the
    // editor's use of it.
    m_editor->setPromptHistory(&context.service->promptHistory());
    m_chipRow->setFrameShape(QFrame::NoFrame);
    m_chipRow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipRow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipRow->setAttribute(Qt::WA_TranslucentBackground);
    // The scroll area, its viewport and the strip stay unfilled so that the box drawn in
    // paintEvent() shows behind the chips.
    m_chipRow->viewport()->setAutoFillBackground(false);
    m_chipRow->setWidgetResizable(false);
    m_chipStrip->setAttribute(Qt::WA_TranslucentBackground);
    m_chipRow->setWidget(m_chipStrip);
    m_chipStrip->setAutoFillBackground(false); // setWidget() turns it on: the chips stand on the bar's own fill
    m_chipRow->hide();

    connect(m_editor, &PromptTextView::submitRequested, this, &AgentInputBar::submitRequested);
    connect(m_send, &QAbstractButton::clicked, this, &AgentInputBar::submitRequested);
    connect(m_attach, &QAbstractButton::clicked, this, &AgentInputBar::showFilePicker);
    // The children are placed before the signal goes out, so a listener that resizes the bar finds
    // it already consistent.
    connect(m_editor, &PromptTextView::editorHeightChanged, this, [this] {
        layoutContent();
        emit heightMayHaveChanged();
    });
    // Connected to the document and not to textEdited, which stays silent when
    // setTextFromOutside() replaces the text.
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, &AgentInputBar::updateSendButton);
    // A new child of a bar not yet shown doesn't count as hidden, so this first call is what hides
    // the button over an empty editor.
    updateSendButton();
}

AgentInputBar::~AgentInputBar() {
    // A picker still open here would otherwise leave its hold on the notch behind.
    if (m_isShowingFilePicker && m_context.notchModel)
        AutoCollapseHolds::of(m_context.notchModel).release(this);
    // The picker is a child of the overlay window and would outlive the bar; when it is already
    // gone the pointer is null and this does nothing.
    delete m_picker;
}

void AgentInputBar::setPendingAttachments(QList<AgentAttachment> attachments) {
    m_pendingAttachments = std::move(attachments);
    // The chips come first: layoutContent() and heightForWidth() both read the strip's height,
    // which rebuildChips() sets.
    rebuildChips();
    updateSendButton();
    layoutContent();
    emit heightMayHaveChanged();
}

void AgentInputBar::addFiles(const QStringList& paths) {
    QList<AgentAttachment> list = m_pendingAttachments;
    for (const QString& path : paths) {
        const AgentAttachment attachment = AgentAttachment::fromFile(path);
        // Looks in the growing list, so a path given twice in one call is also added once: with a
        // pending, adding a, b, b gives a, b.
        const bool known = std::any_of(list.begin(), list.end(),
                                       [&](const AgentAttachment& a) { return a.url == attachment.url; });
        if (!known)
            list.append(attachment);
    }
    setPendingAttachments(list);
}

void AgentInputBar::setShowingFilePicker(bool showing) {
    // Keeps holds and releases in pairs when the same state is set twice.
    if (showing == m_isShowingFilePicker)
        return;
    m_isShowingFilePicker = showing;
    if (!m_context.notchModel)
        return;
    AutoCollapseHolds& holds = AutoCollapseHolds::of(m_context.notchModel);
    if (showing)
        holds.hold(this);
    else
        holds.release(this);
}

void AgentInputBar::showFilePicker() {
    // One picker at a time. The pointer turns null by itself once the closed dialog has been
    // deleted, which allows the next one.
    if (m_picker)
        return;
    // Parented to the overlay window, so it stands in front of it.
    m_picker = new QFileDialog(window(), QString());
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    m_picker->setFileMode(QFileDialog::ExistingFiles);
    m_picker->setNameFilter(QString());
    connect(m_picker, &QFileDialog::finished, this, [this](int result) {
        // The selection is read while the dialog still exists. Cancelling passes an empty list on,
        // since pickerClosed() has to run either way to release the hold.
        const QStringList files = result == QDialog::Accepted && m_picker ? m_picker->selectedFiles() : QStringList();
        pickerClosed(files);
    });
    // Held before the dialog opens, so the notch is already kept open when the dialog takes the
    // focus.
    setShowingFilePicker(true);
    m_picker->open();
}

void AgentInputBar::pickerClosed(const QStringList& files) {
    setShowingFilePicker(false);
    // Back to the overlay and the editor once the picker's window is gone.
    m_context.clock().schedule(0, this, [this] {
        if (m_context.notchModel)
            if (overlay::NotchWindow* window = m_context.notchModel->notchWindow())
                window->makeKeyAndOrderFront();
        m_editor->setFocus(Qt::OtherFocusReason);
    });
    if (!files.isEmpty())
        addFiles(files);
}

void AgentInputBar::rebuildChips() {
    // Deletes the remove buttons too, as they are children of their chips; their list just needs
    // clearing.
    qDeleteAll(m_chips);
    m_chips.clear();
    m_removeButtons.clear();
    int x = horizontalPadding;
    int height = 0;
    for (const AgentAttachment& attachment : std::as_const(m_pendingAttachments)) {
        ChipLook look;
        look.padding = QMarginsF(8, 4, 8, 4);
        look.spacing = 4;
        look.radius = 6;
        look.fill = named(SystemColor::purple, 0.12);
        look.stroke = named(SystemColor::purple, 0.2);
        look.strokeWidth = 0.5;
        // The remove mark is a button of its own at the chip's end; the rest of the chip does nothing.
        const ChipPart mark = ChipPart::symbol(QStringLiteral("xmark.circle.fill"), 10, white(0.4));
        const double edge = look.padding.right();
        // Widens the right padding to make room for the mark: with a mark 10 wide it becomes 8 + 4
        // + 10 = 22.
        look.padding.setRight(edge + look.spacing + mark.size().width());
        auto* chip =
            new ChipButton({ChipPart::symbol(attachmentIcon(attachment.fileType), 9, named(SystemColor::purple, 0.8)),
                            ChipPart::text(attachment.name, uiFont(10), white(0.8), 200),
                            ChipPart::text(formatFileSize(attachment.fileSize), uiFont(9), white(0.4))},
                           look, m_chipStrip);
        auto* remove = new ChipButton({mark}, {}, chip);
        // Captured by value and matched by id, so the removal doesn't depend on the chip's
        // position in the list.
        const QUuid id = attachment.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            QList<AgentAttachment> list = m_pendingAttachments;
            list.removeIf([&](const AgentAttachment& a) { return a.id == id; });
            setPendingAttachments(list);
        });
        const QSize s = chip->sizeHint();
        chip->setGeometry(x, 0, s.width(), s.height());
        const QSize r = remove->sizeHint();
        // Places the mark in the reserved space, 8 from the chip's end: in a chip 120 wide, a
        // button 10 wide starts at 102.
        remove->setGeometry(s.width() - int(edge) - r.width(), (s.height() - r.height()) / 2, r.width(), r.height());
        // Needed because a child added to a parent already on screen stays hidden; the remove
        // button appears along with its chip.
        chip->show();
        m_removeButtons.append(remove);
        x += s.width() + chipSpacing;
        height = std::max(height, s.height());
        m_chips.append(chip);
    }
    // Swaps the spacing after the last chip for the side padding. Chips 100 and 80 wide leave x at
    // 14 + 106 + 86 = 206, so the strip is 214 wide. Without chips its height is 0 and the row is
    // hidden.
    m_chipStrip->resize(std::max(0, x - chipSpacing + horizontalPadding), height);
    m_chipRow->setVisible(!m_pendingAttachments.isEmpty());
}

void AgentInputBar::updateSendButton() {
    // The raw text counts: blanks alone show the button.
    const bool shown = !m_editor->document()->isEmpty() || !m_pendingAttachments.isEmpty();
    // Asks isHidden() and not isVisible(), which is also false while a parent is hidden.
    if (shown == !m_send->isHidden())
        return;
    m_send->setVisible(shown);
    // The editor gains or gives up the button's width. No height signal is needed for the button
    // itself, as heightForWidth() counts it even while hidden.
    layoutContent();
}

// The width is ignored: the editor's height is the one measured at its present width. With an
// editor 32 high and buttons asking for 25 and 30, the bar is 6 + 32 + 6 = 44; a chip strip 22
// high adds 28.
int AgentInputBar::heightForWidth(int) const {
    int h = barVerticalPadding;
    if (!m_pendingAttachments.isEmpty())
        h += m_chipStrip->height() + rowSpacing;
    const int attach = m_attach->sizeHint().height() + attachBelow;
    const int send = m_send->sizeHint().height() + sendBelow;
    const int editor = int(std::ceil(m_editor->editorHeight()));
    h += std::max({attach, send, editor});
    return h + barVerticalPadding;
}

QSize AgentInputBar::sizeHint() const {
    // Before the first layout there is no width yet, so 400 stands in.
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void AgentInputBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

void AgentInputBar::layoutContent() {
    int y = barVerticalPadding;
    if (!m_pendingAttachments.isEmpty()) {
        m_chipRow->setGeometry(0, y, width(), m_chipStrip->height());
        y += m_chipStrip->height() + rowSpacing;
    }
    const QSize attach = m_attach->sizeHint();
    const QSize send = m_send->sizeHint();
    const int editorHeight = int(std::ceil(m_editor->editorHeight()));
    const int rowHeight = std::max({attach.height() + attachBelow, send.height() + sendBelow, editorHeight});
    // The row is placed from its bottom edge, so the buttons stay level with the last line as the
    // editor grows upward.
    const int bottom = y + rowHeight;
    int x = horizontalPadding;
    m_attach->setGeometry(x, bottom - attachBelow - attach.height(), attach.width(), attach.height());
    x += attach.width() + itemSpacing;
    int right = width() - horizontalPadding;
    if (!m_send->isHidden()) {
        m_send->setGeometry(right - send.width(), bottom - sendBelow - send.height(), send.width(), send.height());
        right -= send.width() + itemSpacing;
    }
    // Keep this call last. A new width can rewrap the text, and the editor then reports a new
    // height and re-enters this method from within setGeometry(); the inner call sets the final
    // geometry, and nothing after it may put the old height back.
    m_editor->setGeometry(x, bottom - editorHeight, std::max(1, right - x), editorHeight);
}

void AgentInputBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), 10, white(0.06), white(0.1), 0.5);
}

} // namespace orvanta::agent::ui
