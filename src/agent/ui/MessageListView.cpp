/*
 * Shows a conversation as a column of rows and keeps long ones cheap by measuring only what is
 * near the visible part. Service signals rebuild the entry list in syncEntries() and request a
 * frame; a frame, a scroll or a resize runs relayout(), which measures nearby rows, sizes the
 * list, restores the scroll position and places the rows. Rows further away that still have
 * another width are left to refine(), which works through them in short timed turns. Both set
 * m_inLayout, so scroll signals raised by their own changes are noted in m_layoutAgain and handled
 * afterwards instead of recursing.
 */
#include "agent/ui/MessageListView.h"

#include "agent/AgentService.h"
#include "agent/ui/AgentMessageView.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ThinkingIndicatorRow.h"
#include "notch/NotchModel.h"
#include "platform/Spring.h"

#include <QElapsedTimer>
#include <functional>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace orvanta::agent::ui {

namespace {
// Idle layout takes at most this much of the main thread at a time.
constexpr qint64 refineBudgetNs = 4'000'000;
constexpr double refineDelay = 0.005;
} // namespace

// ---- ChatThinkingRow ----

ChatThinkingRow::ChatThinkingRow(int phraseIndex, platform::Scheduler* clock, QWidget* parent)
    : ChatRow(parent), m_indicator(new ThinkingIndicatorRow(phraseIndex, {18, uiFont(13), 8}, this, clock)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

// Leaves 16 points free on each side: at width 200 the indicator gets at most 168, and below 32
// zero rather than a negative width.
int ChatThinkingRow::layoutFor(int width) {
    const QSize size = m_indicator->sizeHint();
    m_indicator->setGeometry(16, 0, std::max(0, std::min(size.width(), width - 32)), size.height());
    return size.height();
}

int ChatThinkingRow::estimateFor(int) const {
    return m_indicator->sizeHint().height();
}

// ---- MessageListView ----

namespace {
// The welcome view comes and goes with an ease-in fade of 0.5 s.
void fade(QWidget* widget, double from, double to, std::function<void()> done) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(500);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(platform::easeInCurve());
    // The widget is the context of the connection, so `done` is not called once the widget is
    // gone.
    QObject::connect(animation, &QAbstractAnimation::finished, widget, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
} // namespace

MessageListView::MessageListView(const AgentViewContext& context, QScrollArea* scrollArea,
                                 WelcomeFactory welcomeFactory, QWidget* parent)
    : QWidget(parent), m_context(context), m_scrollArea(scrollArea), m_welcomeFactory(std::move(welcomeFactory)),
      m_frameTask(&context.clock()), m_refineTask(&context.clock()) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Growing at the bottom repaints only the new part; rows repaint what changes in them.
    setAttribute(Qt::WA_StaticContents);
    AgentService* service = context.service;
    const auto changed = [this] {
        syncEntries();
        requestFrame();
    };
    connect(service, &AgentService::messagesChanged, this, changed);
    connect(service, &AgentService::isProcessingChanged, this, changed);
    connect(service, &AgentService::isUpdatingTopicsChanged, this, changed);
    connect(service, &AgentService::processingPhraseIndexChanged, this, [this] {
        if (m_thinking)
            m_thinking->indicator()->setPhraseIndex(m_context.service->processingPhraseIndex());
    });
    // scheduleRefine() declines while a resize is going on, so its end has to start idle layout
    // again; otherwise rows out of view would keep their old widths until the next relayout().
    if (context.notchModel)
        connect(context.notchModel, &notch::NotchModel::isAgentResizingChanged, this, [this](bool resizing) {
            if (!resizing)
                scheduleRefine();
        });
    syncEntries();
}

// Matches rows to messages by id and reuses them, so a row keeps its state and measured height;
// rows whose message has gone are retired. Nothing is measured here, so a frame has to follow.
void MessageListView::syncEntries() {
    AgentService* service = m_context.service;
    const QList<AgentMessagePtr>& messages = service->messages();
    // A change inside a row only marks it; its old height counts until relayout() finds the row
    // near the visible part.
    const auto watch = [this](ChatRow* row) {
        connect(row, &ChatRow::contentChanged, this, [this, row] {
            row->placement.dirty = true;
            requestFrame();
        });
    };
    const auto retire = [](QWidget* widget) {
        // Its own button may be what led here: it goes once the event is done.
        widget->hide();
        widget->deleteLater();
    };

    if (messages.isEmpty() && !m_welcome && m_welcomeFactory) {
        m_welcome = m_welcomeFactory(this);
        watch(m_welcome);
        // Back after a cleared conversation, it fades in (ease-in, 0.5 s); a new panel shows it at once.
        if (isVisible())
            fade(m_welcome, 0, 1, [w = m_welcome] { w->setGraphicsEffect(nullptr); });
        // Sent before m_entries is rebuilt: a slot sees the new welcomeView() but still the old
        // entries().
        emit welcomeShownChanged(true);
    } else if (!messages.isEmpty() && m_welcome) {
        // It fades where it stood while the conversation takes its place; it takes no clicks meanwhile.
        if (m_welcome->isVisible()) {
            m_welcome->setAttribute(Qt::WA_TransparentForMouseEvents);
            fade(m_welcome, 1, 0, [w = m_welcome] { w->deleteLater(); });
        } else {
            retire(m_welcome);
        }
        // The old view may still be fading. As it is no longer an entry, place() leaves it where
        // it stood, and an emptied conversation gets a new one.
        m_welcome = nullptr;
        emit welcomeShownChanged(false);
    }

    QHash<QUuid, AgentMessageView*> previous = std::exchange(m_rows, {});
    std::vector<ChatRow*> entries;
    entries.reserve(size_t(messages.size()) + 2);
    if (m_welcome)
        entries.push_back(m_welcome);
    for (const AgentMessagePtr& message : messages) {
        AgentMessageView* row = previous.take(message->id());
        if (!row) {
            row = new AgentMessageView(message, m_context, this);
            row->hide();
            watch(row);
        }
        m_rows.insert(message->id(), row);
        entries.push_back(row);
    }
    for (AgentMessageView* gone : std::as_const(previous))
        retire(gone);

    const bool working = service->isProcessing() || service->isUpdatingTopics();
    if (working && !m_thinking) {
        m_thinking = new ChatThinkingRow(service->processingPhraseIndex(), m_context.scheduler, this);
        m_thinking->hide();
    } else if (!working && m_thinking) {
        retire(m_thinking);
        m_thinking = nullptr;
    }
    if (m_thinking)
        entries.push_back(m_thinking);
    m_entries = std::move(entries);
}

// Collects changes into one frame. The first runs without delay; later ones wait until 1/60 s
// after the last frame, so with a frame at 10.000 s a request at 10.005 s waits about 0.012 s.
void MessageListView::requestFrame() {
    if (m_frameTask.isPending())
        return;
    const double now = m_context.clock().now();
    const double delay = m_lastFrame < 0 ? 0 : std::max(0.0, m_lastFrame + frameInterval - now);
    m_frameTask.schedule(delay, this, [this] { runFrame(); });
}

void MessageListView::runFrame() {
    m_lastFrame = m_context.clock().now();
    relayout();
}

void MessageListView::flushFrame() {
    if (!m_frameTask.isPending())
        return;
    m_frameTask.cancel();
    runFrame();
}

int MessageListView::currentWidth() const {
    return std::max(1, m_scrollArea->viewport()->width());
}

// Built from the heights known so far: rows of 20 and 30 points start at 12 and 44. The result
// goes stale once a row is measured.
std::vector<int> MessageListView::tops() const {
    std::vector<int> result;
    result.reserve(m_entries.size());
    int y = verticalPadding;
    for (const ChatRow* row : m_entries) {
        result.push_back(y);
        y += row->placement.height + spacing;
    }
    return result;
}

int MessageListView::entryTop(int index) const {
    const std::vector<int> t = tops();
    return index >= 0 && index < int(t.size()) ? t[size_t(index)] : -1;
}

int MessageListView::totalHeight() const {
    int sum = 0;
    for (const ChatRow* row : m_entries)
        sum += row->placement.height + spacing;
    // The entries, the 1-point spacer after them, the padding around.
    return verticalPadding + sum + 1 + verticalPadding;
}

// Reaches half a viewport past both edges, so short scrolls meet rows already laid out: scrolled
// to 1000 with a viewport of 400, rows touching 800 to 1600 are near.
bool MessageListView::isNear(int top, int height) const {
    const int viewTop = m_scrollArea->verticalScrollBar()->value();
    const int viewHeight = m_scrollArea->viewport()->height();
    const int margin = viewHeight / 2;
    return top + height >= viewTop - margin && top <= viewTop + viewHeight + margin;
}

void MessageListView::measure(ChatRow* row, int width) {
    row->placement.height = row->layoutFor(width);
    row->placement.width = width;
    row->placement.dirty = false;
    ++row->placement.layouts;
}

// Rows out of range are hidden, and so are rows not measured for this width and content, which
// would otherwise be drawn at an outdated height.
void MessageListView::place() {
    const std::vector<int> t = tops();
    const int width = currentWidth();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        ChatRow* row = m_entries[i];
        const bool current = row->placement.width == width && !row->placement.dirty;
        if (current && isNear(t[i], row->placement.height)) {
            row->setGeometry(0, t[i], width, row->placement.height);
            row->show();
        } else {
            row->hide();
        }
    }
}

void MessageListView::relayout() {
    // Resizing the list or moving the scroll bar below can emit valueChanged, which leads back
    // here; the call is remembered and the loop takes another round.
    if (m_inLayout) {
        m_layoutAgain = true;
        return;
    }
    m_inLayout = true;
    // Limits the loop to four rounds, so that layout and scroll position cannot keep triggering
    // each other forever.
    int rounds = 0;
    do {
        m_layoutAgain = false;
        const int width = currentWidth();
        QScrollBar* bar = m_scrollArea->verticalScrollBar();
        // Rows never measured get an estimate so that tops and total height are usable; a row
        // measured at another width goes on with its old height.
        for (ChatRow* row : m_entries)
            if (row->placement.width < 0)
                row->placement.height = row->estimateFor(width);

        // The entry at the top of the visible part keeps its place on screen while heights settle.
        std::vector<int> t = tops();
        const int viewTop = bar->value();
        // The first entry whose bottom lies below the view's top. If it starts at 500 and the view
        // at 520, the offset is -20; should rows above it grow by 30, it starts at 530 and the
        // scroll position becomes 550.
        int anchor = -1;
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (t[i] + m_entries[i]->placement.height > viewTop) {
                anchor = int(i);
                break;
            }
        const int anchorOffset = anchor >= 0 ? t[size_t(anchor)] - viewTop : 0;

        // New heights can move other rows into range, so the measuring is repeated, at most three
        // times; rows missed even then wait for a later layout.
        for (int pass = 0; pass < 3; ++pass) {
            t = tops();
            bool changed = false;
            for (size_t i = 0; i < m_entries.size(); ++i) {
                ChatRow* row = m_entries[i];
                if (!isNear(t[i], row->placement.height))
                    continue;
                if (row->placement.width == width && !row->placement.dirty)
                    continue;
                const int before = row->placement.height;
                measure(row, width);
                changed = changed || row->placement.height != before;
            }
            if (!changed)
                break;
        }

        m_contentHeight = totalHeight();
        // The size comes before the scroll position: the scroll area takes the bar's range from
        // it, and setValue() clamps to that range.
        if (size() != QSize(width, m_contentHeight))
            resize(width, m_contentHeight);
        if (anchor >= 0 && anchor < int(m_entries.size())) {
            const int value = tops()[size_t(anchor)] - anchorOffset;
            if (value != bar->value())
                bar->setValue(value);
        }
        // Comes last because nearness depends on the scroll position just set.
        place();
    } while (m_layoutAgain && ++rounds < 4);
    m_inLayout = false;
    scheduleRefine();
}

// Heights change here before relayout() picks its anchor, so unlike refine() this may move what is
// on screen.
void MessageListView::layoutAll() {
    const int width = currentWidth();
    for (ChatRow* row : m_entries)
        if (row->placement.width != width || row->placement.dirty)
            measure(row, width);
    relayout();
}

bool MessageListView::isFullyLaidOut() const {
    const int width = currentWidth();
    return std::all_of(m_entries.begin(), m_entries.end(),
                       [width](const ChatRow* row) { return row->placement.width == width; });
}

// Idle layout runs only for rows with another width; dirty rows are left to relayout(), which
// measures them once they come near. During a resize it would be wasted, as the next width makes
// it outdated.
void MessageListView::scheduleRefine() {
    if (m_refineTask.isPending())
        return;
    if (m_context.notchModel && m_context.notchModel->isAgentResizing())
        return;
    const int width = currentWidth();
    const bool pending = std::any_of(m_entries.begin(), m_entries.end(),
                                     [width](const ChatRow* row) { return row->placement.width != width; });
    if (pending)
        m_refineTask.schedule(refineDelay, this, [this] { refine(); });
}

void MessageListView::refine() {
    if (m_inLayout || (m_context.notchModel && m_context.notchModel->isAgentResizing()))
        return;
    const int width = currentWidth();
    QScrollBar* bar = m_scrollArea->verticalScrollBar();
    const int viewTop = bar->value();
    const int viewBottom = viewTop + m_scrollArea->viewport()->height();
    const std::vector<int> t = tops();
    std::vector<size_t> order;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->placement.width != width)
            order.push_back(i);
    // Zero for a row in view. With 1000 to 1400 visible, a row from 700 to 900 is 100 away and one
    // starting at 1450 is 50 away, so the second goes first.
    const auto distance = [&](size_t i) {
        const int top = t[i], bottom = t[i] + m_entries[i]->placement.height;
        return bottom < viewTop ? viewTop - bottom : top > viewBottom ? top - viewBottom : 0;
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distance(a) < distance(b); });

    // What lies above the visible part moves the scroll position by its change, so nothing on screen moves.
    int shift = 0;
    QElapsedTimer timer;
    timer.start();
    for (size_t i : order) {
        ChatRow* row = m_entries[i];
        const int before = row->placement.height;
        // Judged by the positions from before this turn, which stay fixed while rows are measured.
        // A row above going from 40 to 60 points adds 20.
        const bool above = t[i] + before <= viewTop;
        measure(row, width);
        if (above)
            shift += row->placement.height - before;
        // Checked after measuring, so a turn finishes at least one row even if that row alone
        // exceeds the budget.
        if (timer.nsecsElapsed() > refineBudgetNs)
            break;
    }
    // Holds back the relayout() that the scroll bar's signal asks for until the rows are placed;
    // it then runs below.
    m_inLayout = true;
    m_contentHeight = totalHeight();
    resize(width, m_contentHeight);
    if (shift != 0)
        bar->setValue(viewTop + shift);
    place();
    m_inLayout = false;
    if (m_layoutAgain)
        relayout();
    scheduleRefine();
}

// ---- ThinScrollBar ----

ThinScrollBar::ThinScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
}

void ThinScrollBar::enterEvent(QEnterEvent* event) {
    QScrollBar::enterEvent(event);
    m_hovered = true;
    update();
}

void ThinScrollBar::leaveEvent(QEvent* event) {
    QScrollBar::leaveEvent(event);
    m_hovered = false;
    update();
}

void ThinScrollBar::paintEvent(QPaintEvent*) {
    if (maximum() <= minimum())
        return;
    const double total = double(maximum() - minimum() + pageStep());
    const double track = height() - 4;
    // Proportional to the visible share, but at least 28 points. With a page of 400, a range of
    // 1200 and a height of 400, the track is 396 and the handle 99; at value 600 it starts at
    // 150.5.
    const double length = std::max(28.0, track * pageStep() / total);
    const double top = 2 + (track - length) * double(value() - minimum()) / double(maximum() - minimum());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(white(m_hovered || isSliderDown() ? 0.4 : 0.25));
    p.drawRoundedRect(QRectF(1, top, width() - 3, length), 2.5, 2.5);
}

// ---- ChatScrollArea ----

ChatScrollArea::ChatScrollArea(const AgentViewContext& context, MessageListView::WelcomeFactory welcomeFactory,
                               QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette clear = palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    // Has to come before the connection below: the scroll area deletes the bar it had, and its
    // connections go with it.
    setVerticalScrollBar(new ThinScrollBar(this));
    verticalScrollBar()->setSingleStep(24);
    m_list = new MessageListView(context, this, std::move(welcomeFactory));
    setWidget(m_list);
    // Has to follow setWidget(), which turns background filling on for the widget it takes.
    m_list->setAutoFillBackground(false);
    // Scrolling brings other rows near, and these have to be measured and shown at the new
    // position without waiting for a frame.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_list, &MessageListView::relayout);
}

void ChatScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    m_list->relayout();
}

} // namespace orvanta::agent::ui
