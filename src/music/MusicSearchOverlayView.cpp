#include "music/MusicSearchOverlayView.h"

#include "music/MusicModel.h"
#include "music/MusicViewStyle.h"
#include "platform/SystemColors.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <functional>
#include <optional>

namespace orvanta::music {

namespace {
constexpr QSize fieldSize{200, 24};
constexpr int fieldPaddingX = 12;
constexpr int fieldPaddingY = 8;
constexpr int spacing = 8;
constexpr int closeSide = 20;
constexpr double countFontSize = 11;
// Room around the bar for its shadow.
constexpr QMargins shadowRoom{4, 2, 4, 6};

QFont countFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(int(countFontSize));
    return font;
}
} // namespace

MusicSearchOverlayView::MusicSearchOverlayView(MusicModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_field(new QLineEdit(this)),
      m_close(new SymbolButton(QStringLiteral("xmark"), 10, this)) {
    m_field->setFixedSize(fieldSize);
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: rgba(0, 0, 0, 70); border: 1px solid rgba(255, 255, 255, 50); border-radius: 5px;"
        " color: white; padding: 0 5px; selection-background-color: rgb(10, 132, 255); }"));
    m_field->setText(model->searchText());
    m_field->installEventFilter(this);
    m_close->setPadding(0);
    m_close->setFixedSize(closeSide, closeSide);
    m_close->setSymbolColour(withOpacity(Qt::white, 0.8));
    m_close->setDisc(QColor());
    connect(m_close, &QAbstractButton::clicked, model, &MusicModel::hideSearch);

    connect(m_field, &QLineEdit::textChanged, model, &MusicModel::setSearchText);
    connect(model, &MusicModel::searchTextChanged, this, [this](const QString& text) {
        if (m_field->text() != text)
            m_field->setText(text);
    });
    connect(model, &MusicModel::isSearchTextFieldFocusedChanged, this, [this](bool focused) {
        if (focused)
            m_field->setFocus(Qt::OtherFocusReason);
        else if (m_field->hasFocus())
            m_field->clearFocus();
    });
    // The count is the grid's list: the search is not run again for it.
    connect(model, &MusicModel::filteredSongsChanged, this, &MusicSearchOverlayView::refreshCount);
    refreshCount();
}

std::optional<int> MusicSearchOverlayView::shownCount() const {
    if (m_count.isEmpty())
        return std::nullopt;
    return m_count.toInt();
}

void MusicSearchOverlayView::refreshCount() {
    const std::optional<QList<Song>>& songs = m_model->filteredSongs();
    const QString count = songs && !songs->isEmpty() ? QString::number(songs->size()) : QString();
    if (count == m_count)
        return;
    m_count = count;
    updateGeometry();
    layoutParts();
    update();
}

QSize MusicSearchOverlayView::sizeHint() const {
    int width = fieldPaddingX + fieldSize.width() + spacing + closeSide + fieldPaddingX;
    if (!m_count.isEmpty())
        width += int(std::ceil(QFontMetricsF(countFont(font())).horizontalAdvance(m_count))) + spacing;
    return {width + shadowRoom.left() + shadowRoom.right(),
            fieldPaddingY + fieldSize.height() + fieldPaddingY + shadowRoom.top() + shadowRoom.bottom()};
}

void MusicSearchOverlayView::layoutParts() {
    const QRect bar = rect().marginsRemoved(shadowRoom);
    const int midY = bar.center().y() + 1;
    m_field->move(bar.left() + fieldPaddingX, midY - fieldSize.height() / 2);
    m_close->move(bar.right() + 1 - fieldPaddingX - closeSide, midY - closeSide / 2);
}

void MusicSearchOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void MusicSearchOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_field->setFocus(Qt::OtherFocusReason);
    m_model->setIsSearchTextFieldFocused(true);
}

bool MusicSearchOverlayView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                m_model->hideSearch();
                return true;
            }
            break;
        case QEvent::FocusIn:
            m_model->setIsSearchTextFieldFocused(true);
            break;
        case QEvent::FocusOut: {
            // The window losing its turn (another application, the page going away, a menu) keeps the search;
            // the keyboard going elsewhere in the page closes it.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                break;
            m_model->setIsSearchTextFieldFocused(false);
            if (!m_model->isSearching())
                break;
            // Closed now, the search would put the whole list back under the pointer before the button is
            // released, and the click would miss the song it was aimed at.
            if (pressGoesToResults(reason))
                hideWhenClickEnds();
            else
                m_model->hideSearch();
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool MusicSearchOverlayView::pressGoesToResults(Qt::FocusReason reason) const {
    // The keyboard has already moved when the field hears of it.
    QWidget* to = QApplication::focusWidget();
    return reason == Qt::MouseFocusReason && m_results && to && (to == m_results || m_results->isAncestorOf(to));
}

namespace {

// Follows the click that moved the keyboard from the field to the found songs. On its owner's next turn after the
// release (once the widget that got the press has made its click) it runs `released`, which closes the search and
// puts the whole list under the pointer. Until the clicking at the place pressed has ended, that place takes no
// press: one there within the double-click interval of the last press belongs to the same clicking (the rest of a
// double or triple click, a press a few pixels off included) and would otherwise press whatever song the whole list
// has put there. A press elsewhere or later, another button, or the pointer leaving the place ends the watch. The
// presses' own times from the window system decide, so a main thread that was busy meanwhile changes nothing.
class ClickWatch : public QObject {
  public:
    ClickWatch(QObject* owner, std::function<void()> released) : QObject(owner), m_released(std::move(released)) {
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // The widgets' share only: the window hears of a press before the widget under it does.
            if (watched->isWidgetType())
                return press(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            if (m_released) {
                QMetaObject::invokeMethod(parent(), std::move(m_released), Qt::QueuedConnection);
                m_released = nullptr;
            } else if (m_swallowRelease && watched->isWidgetType()) {
                m_swallowRelease = false;
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (!m_released && m_place &&
                !m_place->contains(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()))
                finish();
            break;
        // The pointer left the window.
        case QEvent::Leave:
            if (!m_released && !watched->isWidgetType())
                finish();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // Whether the press goes nowhere.
    bool press(QWidget* receiver, const QMouseEvent* event) {
        const QPoint at = event->globalPosition().toPoint();
        if (!m_place) {
            // The click's own press, right after it took the keyboard: the place is the widget under it.
            QWidget* window = receiver->window();
            QWidget* under = window->childAt(window->mapFromGlobal(at));
            if (!under)
                under = receiver;
            m_place = QRect(under->mapToGlobal(QPoint(0, 0)), under->size());
            m_button = event->button();
            m_lastPress = event->timestamp();
            return false;
        }
        if (m_released)
            return false;
        const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        const bool sameClicking = event->button() == m_button && m_place->contains(at) &&
                                  event->timestamp() >= m_lastPress && event->timestamp() - m_lastPress < interval;
        if (!sameClicking) {
            finish();
            return false;
        }
        m_lastPress = event->timestamp();
        m_swallowRelease = true;
        return true;
    }
    void finish() {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    std::function<void()> m_released; // empty once the click's button is up
    std::optional<QRect> m_place;     // where the click pressed, on the screen
    Qt::MouseButton m_button = Qt::NoButton;
    quint64 m_lastPress = 0; // the window system's time of the last press of the clicking, in ms
    bool m_swallowRelease = false;
};

} // namespace

void MusicSearchOverlayView::hideWhenClickEnds() {
    if (m_clickWatch)
        return;
    // On the results, which stay when the search (and this bar with it) goes.
    m_clickWatch = new ClickWatch(m_results, [model = QPointer<MusicModel>(m_model)] {
        if (model && model->isSearching())
            model->hideSearch();
    });
}

void MusicSearchOverlayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect().marginsRemoved(shadowRoom));
    paintSoftShadow(p, area, 8, withOpacity(Qt::black, 0.3), 4, {0, 2});
    paintMaterial(p, area, 26);
    // The close button's faint square.
    const QRectF close = QRectF(m_close->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Qt::white, 0.1));
    p.drawRoundedRect(close, 4, 4);
    if (!m_count.isEmpty()) {
        p.setFont(countFont(font()));
        p.setPen(withOpacity(Qt::white, 0.7));
        const QRectF text(m_field->geometry().right() + spacing, 0, close.left() - spacing - m_field->geometry().right() -
                                                                        spacing,
                          height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_count);
    }
}

} // namespace orvanta::music
