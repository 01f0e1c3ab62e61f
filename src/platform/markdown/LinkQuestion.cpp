/*
 * Builds and places the popup that asks before a link is opened. The constructor fills the title,
 * message and target, wires the buttons and only then fixes the height, which depends on how those
 * texts wrap. The caller then places it with showBelow(). Each way of closing destroys the widget,
 * and the callback runs only from the "Open" button.
 */
#include "platform/markdown/LinkQuestion.h"

#include "platform/Fonts.h"
#include "platform/SystemColors.h"
#include "platform/markdown/LinkTarget.h"
#include "platform/markdown/MarkdownView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace orvanta::platform::markdown {

namespace {
constexpr int questionPadding = 12;
constexpr int questionGap = 6;
} // namespace

LinkQuestion::LinkQuestion(const QUrl& target, const QStringList& shownHosts, std::function<void()> onOpen,
                           QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      m_title(new PlainTextView(systemFont(13, QFont::DemiBold), Qt::white, 0, this)),
      m_message(new PlainTextView(systemFont(12), QColor::fromRgbF(1, 1, 1, 0.65f), 0, this)),
      m_target(new PlainTextView(monospacedFont(11.5), QColor::fromRgbF(1, 1, 1, 0.9f), 0, this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)), m_open(new QPushButton(QStringLiteral("Open"), this)),
      m_onOpen(std::move(onOpen)) {
    // The widget deletes itself once closed, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(questionWidth);
    setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 12px; padding: 3px 12px; border-radius: 5px; border: none; }"
        "QPushButton#cancel { color: rgba(235,235,245,0.7); background: rgba(255,255,255,0.08); }"
        "QPushButton#open { color: white; background: %1; }")
                      .arg(accentColor().name()));
    // The style sheet selects by these names, so they are set before layoutContents() asks the
    // buttons for their styled size.
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_open->setObjectName(QStringLiteral("open"));
    for (QPushButton* button : {m_cancel, m_open}) {
        // Without keyboard focus a button cannot be pressed by Space.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
    }

    const QStringList hosts = targetHosts(target);
    m_title->setText(hosts.isEmpty() ? QStringLiteral("Open this link?")
                                     : QStringLiteral("Open ") + hosts.join(QStringLiteral(", ")) + QStringLiteral("?"));
    // Drops empty and repeated hosts but keeps their order: "a.example", "", "a.example" is shown
    // as "a.example" once.
    QStringList named;
    for (const QString& host : shownHosts)
        if (!host.isEmpty() && !named.contains(host))
            named << host;
    m_message->setText(QStringLiteral("The link's text shows ") +
                       (named.isEmpty() ? QStringLiteral("another address") : named.join(QStringLiteral(", "))) +
                       QStringLiteral(", but it opens:"));
    m_target->setText(linkTargetText(target));

    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_open, &QPushButton::clicked, this, [this] {
        // The callback is copied out first, since closing gives the widget up for deletion and
        // m_onOpen goes with it. The popup is thus closed before the callback runs.
        const std::function<void()> open = m_onOpen;
        close();
        if (open)
            open();
    });
    // Comes last: the height needs the final texts, fonts and button sizes.
    setFixedHeight(layoutContents());
}

QString LinkQuestion::title() const {
    return m_title->text();
}

QString LinkQuestion::message() const {
    return m_message->text();
}

QString LinkQuestion::targetText() const {
    return m_target->text();
}

// Stacks the three texts, puts the buttons right-aligned beneath them and returns the height the
// window needs. Each text is 340 - 2 * 12 = 316 wide and as tall as it wraps to at that width.
int LinkQuestion::layoutContents() {
    const int inner = questionWidth - 2 * questionPadding;
    int y = questionPadding;
    for (PlainTextView* text : {m_title, m_message, m_target}) {
        const int h = text->heightForWidth(inner);
        text->setGeometry(questionPadding, y, inner, h);
        y += h + questionGap;
    }
    y += questionGap;
    const QSize open = m_open->sizeHint(), cancel = m_cancel->sizeHint();
    const int right = questionWidth - questionPadding;
    m_open->setGeometry(right - open.width(), y, open.width(), open.height());
    // With "Open" 60 wide and "Cancel" 70, the right edge is 328, so "Open" starts at 268 and
    // "Cancel" at 328 - 60 - 8 - 70 = 190.
    m_cancel->setGeometry(right - open.width() - 8 - cancel.width(), y, cancel.width(), cancel.height());
    return y + std::max(open.height(), cancel.height()) + questionPadding;
}

void LinkQuestion::showBelow(const QRect& anchor) {
    QPoint at(anchor.left(), anchor.bottom() + 4);
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    // The anchor's centre may lie on no screen, for example when the view is partly dragged off
    // the desktop.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Flips above the anchor when there is no room below. With the area ending at 799, a
        // height of 150 and an anchor from 700 to 719, 723 + 150 passes 799, so the top becomes
        // 700 - 4 - 150 = 546.
        if (at.y() + height() > area.bottom())
            at.setY(anchor.top() - 4 - height());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A window larger than the area then lines up with its left and top edges.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
}

void LinkQuestion::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LinkQuestion::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), systemColor(SystemColor::windowBackground));
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.15f));
    // The half-pixel inset centres the one-pixel pen on the outermost pixels, so the border is
    // neither blurred nor cut off.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace orvanta::platform::markdown
