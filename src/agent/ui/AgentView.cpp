/*
 * Builds the chat panel's parts, places them by hand and ties them to the assistant service. A
 * prompt passes from the editor or a suggestion chip through submitMessage to the service;
 * messagesChanged then scrolls and moves the watch to the newest message. Growth of that message
 * goes through the throttled anchor to an unforced scrollToBottom, which leaves a reader further
 * up where they are. Scrolls are posted to the context's clock instead of running inside the
 * signal that asked for them. Leaving the screen, or being destroyed while on it, unloads the
 * model.
 */
#include "agent/ui/AgentView.h"

#include "agent/AgentService.h"
#include "agent/ui/AgentHeader.h"
#include "agent/ui/AgentInputBar.h"
#include "agent/ui/AgentPanelState.h"
#include "agent/ui/AgentPromptEditor.h"
#include "agent/ui/AgentWelcomeView.h"
#include "agent/ui/ChatScrollAnchor.h"
#include "agent/ui/MessageListView.h"
#include "agent/ui/ModelDownloadPrompt.h"
#include "agent/ui/ModelStateBanner.h"
#include "model/LLMService.h"

namespace orvanta::agent::ui {

namespace {
constexpr int barInset = 12;
constexpr int bannerGap = 8;
constexpr int jumpAboveBottom = 8;

// The display text of a shell-output card, else empty.
QString shellText(const AgentMessage& message) {
    if (const auto& rich = message.richContent())
        if (const auto* shell = rich->get<AgentRichContent::ShellOutput>())
            if (shell->data)
                return shell->data->displayText();
    return {};
}
} // namespace

AgentView::AgentView(const AgentViewContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_state(new AgentPanelState(this)),
      m_header(new AgentHeader(context, m_state, this, this)),
      m_scrollArea(new ChatScrollArea(
          context,
          [this](QWidget* parent) -> ChatRow* {
              // m_inputBar is initialised after the scroll area, so this factory must not touch it
              // while building; the inner lambda reaches it only when a chip is chosen.
              auto* welcome = new AgentWelcomeView(m_context, parent);
              connect(welcome, &AgentWelcomeView::suggestionChosen, this, [this](const QString& text) {
                  setInputText(text);
                  submitMessage();
              });
              return welcome;
          },
          this)),
      m_inputBar(new AgentInputBar(context, this)), m_banner(new ModelStateBanner(context.llm, this)),
      m_jump(new JumpToLatestButton(this)), m_scrollViewRef(new ScrollViewRef(this)),
      m_anchor(new StreamingScrollAnchor(
          context.clock(), streamingThrottle, [this] { scrollToBottom(false, false); }, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_scrollViewRef->setScrollView(m_scrollArea);
    MessageListView* listView = m_scrollArea->list();
    m_scrollViewRef->beforeScroll = [listView] { listView->flushFrame(); };

    // The welcome view's download prompt shows the model's state while there is no conversation.
    m_banner->setWelcomeShown(listView->welcomeView() != nullptr);
    // The signal reports later changes only, which is why the current state is passed by hand
    // first.
    connect(listView, &MessageListView::welcomeShownChanged, m_banner, &ModelStateBanner::setWelcomeShown);
    connect(m_banner, &ModelStateBanner::layoutChanged, this, &AgentView::layoutParts);

    connect(m_inputBar, &AgentInputBar::submitRequested, this, &AgentView::submitMessage);
    connect(m_inputBar, &AgentInputBar::heightMayHaveChanged, this, &AgentView::layoutParts);
    connect(m_inputBar->editor(), &PromptTextView::focusChanged, this,
            [this](bool focused) { m_isInputFocused = focused; });
    connect(m_jump, &QAbstractButton::clicked, this, [this] {
        // This skips scrollToBottom's near-bottom test: the button is shown just when the reader
        // is away from the end, where an unforced scroll would do nothing.
        m_context.clock().schedule(0, this, [this] { m_scrollViewRef->scrollToEnd(true); });
    });

    AgentService* service = context.service;
    // Starts from the existing conversation's size, so the first messagesChanged does not mistake
    // old messages for new arrivals.
    m_messageCount = service->messages().size();
    connect(service, &AgentService::messagesChanged, this, &AgentView::messagesChanged);
    connect(service, &AgentService::isProcessingChanged, this, [this] { scrollToBottom(false, false); });
    // Unlike isProcessingChanged, which scrolls at both start and end, a topic update scrolls only
    // when it begins.
    connect(service, &AgentService::isUpdatingTopicsChanged, this, [this] {
        if (m_context.service->isUpdatingTopics())
            scrollToBottom(false, false);
    });
    // m_appeared is still false here, so this records the current texts and sets up the watch
    // without asking for a scroll.
    followLastMessage();
}

AgentView::~AgentView() {
    // The editor loses its focus as the children go, after this object is no AgentView any more.
    disconnect(m_inputBar->editor(), nullptr, this, nullptr);
    // hideEvent clears the flag when it unloads, so a panel hidden earlier does not unload a
    // second time here.
    if (m_onScreen)
        m_context.service->unloadModel();
}

MessageListView* AgentView::list() const {
    return m_scrollArea->list();
}

QString AgentView::inputText() const {
    return m_inputBar->editor()->toPlainText();
}

void AgentView::setInputText(const QString& text) {
    m_inputBar->editor()->setTextFromOutside(text);
}

void AgentView::submitMessage() {
    const QString text = inputText().trimmed();
    // Text and attachments are copied into locals first, because both sources are emptied before
    // the message is sent.
    const QList<AgentAttachment> attachments = m_inputBar->pendingAttachments();
    if (text.isEmpty() && attachments.isEmpty())
        return;
    // Without a model file the prompt waits in the editor while the file downloads.
    if (!allowsSending(m_context.llm->agentModelState())) {
        // Returning before the history and the clearing steps leaves the draft and its attachments
        // in place for another submit.
        m_context.llm->startAgentModelDownload();
        return;
    }
    // Only typed text enters the history; the sentence made up below for an attachment-only
    // message does not.
    if (!text.isEmpty())
        m_context.service->promptHistory().record(text);
    // The draft is cleared before sendMessage, so anything that call triggers at once already
    // finds an empty input bar.
    setInputText(QString());
    m_inputBar->setPendingAttachments({});
    QString message = text;
    if (message.isEmpty()) {
        const qsizetype n = attachments.size();
        message = QStringLiteral("I've attached ") + QString::number(n) + QStringLiteral(" file") +
                  (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(". Please take a look.");
    }
    m_context.service->sendMessage(message, attachments);
}

void AgentView::scrollToBottom(bool force, bool animated) {
    // The position is tested now but the scroll runs later, so what counts is where the reader was
    // when the scroll was requested, before new content is scrolled to.
    if (!force && !m_scrollViewRef->isNearBottom(ScrollViewRef::nearBottomThreshold))
        return;
    m_context.clock().schedule(0, this, [this, animated] { m_scrollViewRef->scrollToEnd(animated); });
}

void AgentView::messagesChanged() {
    const QList<AgentMessagePtr>& messages = m_context.service->messages();
    if (messages.size() != m_messageCount) {
        m_messageCount = messages.size();
        // The user's own new message pulls the list down from wherever it was; an answer does so
        // only near the bottom. An emptied conversation has no last message, hence the test before
        // last().
        const bool force = !messages.isEmpty() && messages.last()->role().isUser();
        scrollToBottom(force, true);
    }
    // Runs even when the count is unchanged, since the last message may have been replaced by
    // another object.
    followLastMessage();
}

// Moves the watch to the current last message: drops the old connections, compares its texts with
// those stored at the previous call, then connects anew. Without the first step, repeated calls
// would stack connections and earlier messages would go on triggering scrolls.
void AgentView::followLastMessage() {
    for (const QMetaObject::Connection& c : std::as_const(m_lastMessageWatch))
        disconnect(c);
    m_lastMessageWatch.clear();
    const QList<AgentMessagePtr>& messages = m_context.service->messages();
    const AgentMessagePtr last = messages.isEmpty() ? nullptr : messages.last();
    const QString content = last ? last->content() : QString();
    const QString thinking = last ? last->thinkingContent() : QString();
    const QString shell = last ? shellText(*last) : QString();
    // The anchor's texts changed with the message they come from.
    if (content != m_anchorContent || thinking != m_anchorThinking || shell != m_anchorShell) {
        m_anchorContent = content;
        m_anchorThinking = thinking;
        m_anchorShell = shell;
        // Before the first show the texts are stored but cause no scroll; showEvent goes to the
        // end by itself.
        if (m_appeared)
            m_anchor->throttledScroll();
    }
    if (!last)
        return;
    AgentMessage* m = last.get();
    const auto changed = [this] { m_anchor->throttledScroll(); };
    m_lastMessageWatch << connect(m, &AgentMessage::contentChanged, this, changed)
                       << connect(m, &AgentMessage::thinkingContentChanged, this, changed)
                       << connect(m, &AgentMessage::richContentChanged, this, [this, changed] {
                              // New rich content may carry another ShellOutputData, so the watch
                              // is rebuilt. That disconnects the very connection now running; Qt
                              // keeps its slot object alive until the call returns.
                              changed();
                              followLastMessage();
                          });
    if (const auto& rich = m->richContent())
        if (const auto* shellOutput = rich->get<AgentRichContent::ShellOutput>())
            if (ShellOutputData* data = shellOutput->data.get())
                for (auto signal : {&ShellOutputData::stdoutChanged, &ShellOutputData::stderrChanged,
                                    &ShellOutputData::isRunningChanged})
                    m_lastMessageWatch << connect(data, signal, this, changed);
}

void AgentView::setScrolledUp(bool scrolledUp) {
    if (scrolledUp == m_isScrolledUp)
        return;
    m_isScrolledUp = scrolledUp;
    m_jump->setShown(scrolledUp);
    // The button and the list are siblings, so it has to be raised to lie on top.
    if (scrolledUp)
        m_jump->raise();
}

void AgentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored by the system sends another show event while m_onScreen is still true,
    // because hideEvent ignores spontaneous hides. Focus and scroll position then stay as they
    // were.
    if (m_onScreen)
        return;
    m_onScreen = true;
    // Set directly, because Qt delivers the focus event only once the window is active.
    m_isInputFocused = true;
    m_inputBar->editor()->setFocus(Qt::OtherFocusReason);
    if (!m_appeared) {
        m_appeared = true;
        // Installed once, at the first show. The extra turn keeps the jump button from changing
        // inside the scroll view's own callback.
        m_scrollViewRef->onNearBottomChanged = [this](bool near) {
            m_context.clock().schedule(0, this, [this, near] { setScrolledUp(!near); });
        };
    }
    m_context.clock().schedule(0, this, [this] { m_scrollViewRef->scrollToEnd(false); });
}

void AgentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!m_onScreen || event->spontaneous())
        return;
    m_onScreen = false;
    // Released now, or when the running request ends.
    m_context.service->unloadModel();
}

void AgentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

// Works from the bottom up. In a panel 400 by 600 with a header of 44, a bar of 40 and a banner of
// 30, the bar is 376 wide at y 548, the banner sits at 510 and the list fills 44 to 510. The lower
// limits on sizes keep a tiny panel from producing negative ones.
void AgentView::layoutParts() {
    const int w = width(), h = height();
    const int headerHeight = m_header->sizeHint().height();
    m_header->setGeometry(0, 0, w, headerHeight);
    const int barWidth = std::max(1, w - 2 * barInset);
    const int barHeight = m_inputBar->heightForWidth(barWidth);
    m_inputBar->setGeometry(barInset, h - barInset - barHeight, barWidth, barHeight);
    int listBottom = h - barInset - barHeight;
    // isHidden rather than isVisible: the latter is also false while the panel itself is not
    // shown, and the banner would then get no room.
    if (!m_banner->isHidden()) {
        const int bannerHeight = m_banner->heightForWidth(barWidth);
        m_banner->setGeometry(barInset, listBottom - bannerGap - bannerHeight, barWidth, bannerHeight);
        listBottom -= bannerGap + bannerHeight;
    }
    m_scrollArea->setGeometry(0, headerHeight, w, std::max(0, listBottom - headerHeight));
    const QSize jump = m_jump->sizeHint();
    // The button's widget is larger than its circle. With a hint of 48 and a side of 32 the margin
    // is 8, so for a list bottom of 510 the widget starts at 462 and the circle ends at 502, 8
    // above the bottom.
    const int circleMargin = (jump.height() - JumpToLatestButton::side) / 2;
    m_jump->setGeometry((w - jump.width()) / 2, listBottom - jumpAboveBottom - JumpToLatestButton::side - circleMargin,
                        jump.width(), jump.height());
    m_header->placePopup();
}

} // namespace orvanta::agent::ui
