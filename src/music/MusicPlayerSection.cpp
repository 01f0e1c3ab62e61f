/*
 * Paints the player part of the music page: artwork with the song's texts, the seek row and the
 * transport buttons. The views take the song from NotchModel, and its change signals lead to their
 * refresh, which brings child widgets up to date or asks for a repaint. A seek runs from the mouse
 * through SeekSlider's position and signals to SeekRowView, which keeps the dragged value in
 * MusicModel and, on release, hands one position to NotchModel and the player. The transport row
 * sets the look, enabled state and place of its buttons.
 */
#include "music/MusicPlayerSection.h"

#include "agent/ui/LoadingIndicator.h"
#include "music/MusicModel.h"
#include "music/MusicPlayer.h"
#include "music/MusicText.h"
#include "music/MusicViewStyle.h"
#include "notch/NotchModel.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "platform/TextStyles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace orvanta::music {

namespace {

using platform::TextStyle;
using platform::textStyleFont;
using platform::textStyleSize;

constexpr double playerHeaderSpacing = 16;
constexpr double textSpacing = 4;
constexpr double rowPaddingX = 16;
constexpr double seekSpacing = 8;
constexpr double transportSpacing = 5;
constexpr double transportGap = 8;

QColor label() {
    return platform::systemColor(platform::SystemColor::label);
}

QFont titleFont() {
    return textStyleFont(TextStyle::title2, QFont::DemiBold);
}

} // namespace

// ---- Header ----

PlayerHeaderView::PlayerHeaderView(notch::NotchModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_spinner(new agent::ui::LoadingIndicator(40, this)) {
    // Centres the spinner on the artwork square. The square sits at the top left whatever the size
    // of the view, so placing it once is enough.
    m_spinner->move(int((artworkSide - m_spinner->width()) / 2), int((artworkSide - m_spinner->height()) / 2));
    for (auto signal : {&notch::NotchModel::nowPlayingNameChanged, &notch::NotchModel::nowPlayingArtistChanged,
                        &notch::NotchModel::nowPlayingAlbumChanged})
        connect(model, signal, this, &PlayerHeaderView::refresh);
    connect(model, &notch::NotchModel::nowPlayingArtworkChanged, this, &PlayerHeaderView::refresh);
    connect(model, &notch::NotchModel::isStartingToPlayChanged, this, &PlayerHeaderView::refresh);
    // Sets the spinner and size for the state the model is already in; the signals tell only of
    // later changes.
    refresh();
}

void PlayerHeaderView::refresh() {
    m_spinner->setVisible(m_model->isStartingToPlay());
    // The size hint depends on the texts, so the layout has to ask for it again.
    updateGeometry();
    // Must be thrown away before the repaint, or paintEvent would show the picture of the previous
    // song.
    m_cache.invalidate();
    update();
}

void PlayerHeaderView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // These change the colours or fonts that went into the cached picture. The base class has
    // already asked for the repaint, so dropping the cache is enough.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        m_cache.invalidate();
}

// The width of the widest of the three texts, each measured in the font that draw uses for it.
// While a song is starting it is 150, the width of the longest skeleton bar.
double PlayerHeaderView::textWidth() const {
    if (m_model->isStartingToPlay())
        return 150;
    double width = QFontMetricsF(titleFont()).horizontalAdvance(m_model->nowPlayingName());
    width = std::max(width, QFontMetricsF(textStyleFont(TextStyle::subheadline))
                                .horizontalAdvance(m_model->nowPlayingArtist()));
    width = std::max(width, QFontMetricsF(textStyleFont(TextStyle::caption)).horizontalAdvance(m_model->nowPlayingAlbum()));
    // Rounded up because sizeHint cuts to whole pixels: 120.3 becomes 121, whereas 120 would be
    // too narrow and the text would be elided.
    return std::ceil(width);
}

QSize PlayerHeaderView::sizeHint() const {
    return {int(artworkSide + playerHeaderSpacing + textWidth()), int(artworkSide)};
}

void PlayerHeaderView::paintEvent(QPaintEvent*) {
    // The page repaints around it (the library, the seek row every second).
    QPainter p(this);
    m_cache.paint(p, size(), [this](QPainter& q) { draw(q); });
}

void PlayerHeaderView::draw(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF art(0, 0, artworkSide, artworkSide);
    const double textLeft = artworkSide + playerHeaderSpacing;
    if (m_model->isStartingToPlay()) {
        paintSoftShadow(p, art, 8, withOpacity(Qt::black, 0.5), 6);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(platform::systemColor(platform::SystemColor::windowBackground), 0.8));
        p.drawRoundedRect(art, 8, 8);
        // Skeleton bars where the texts will be.
        const QSizeF bars[] = {{150, 16}, {100, 14}, {80, 12}};
        // The three bars and the two gaps of 6 take 16 + 14 + 12 + 12 = 54; half of what is left
        // of the artwork's height goes above them.
        double y = (artworkSide - (16 + 14 + 12 + 2 * 6)) / 2;
        p.setBrush(withOpacity(secondaryColour(), 0.3));
        for (const QSizeF& bar : bars) {
            p.drawRoundedRect(QRectF(QPointF(textLeft, y), bar), 4, 4);
            y += bar.height() + 6;
        }
        // While a song is starting, the model's texts and artwork are not drawn at all.
        return;
    }
    const QImage artwork = m_model->nowPlayingArtwork();
    if (!artwork.isNull()) {
        paintSoftShadow(p, art.translated(0, 1), 10, withOpacity(platform::accentColor(), 0.3), 10);
        paintImageFill(p, artwork, art, 10);
    } else {
        // Without artwork a tinted square with a note takes the same place, so the texts do not
        // move when the image arrives.
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(secondaryColour(), 0.3));
        p.drawRoundedRect(art, 8, 8);
        platform::drawSymbol(p, QStringLiteral("music.note"), art, secondaryColour(), textStyleSize(TextStyle::title));
    }
    // Title, artist and album (only when not empty), one line each.
    struct Line {
        QString text;
        QFont font;
        QColor colour;
    };
    // The artist keeps its line even when empty; only the album can drop out, and the lines left
    // are then centred anew.
    QList<Line> lines{{m_model->nowPlayingName(), titleFont(), label()},
                      {m_model->nowPlayingArtist(), textStyleFont(TextStyle::subheadline), secondaryColour()}};
    if (!m_model->nowPlayingAlbum().isEmpty())
        lines.append({m_model->nowPlayingAlbum(), textStyleFont(TextStyle::caption), withOpacity(secondaryColour(), 0.8)});
    // Starts one gap below zero because the loop adds a gap for each line, though n lines have
    // only n - 1 between them. Heights of 20, 16 and 14 give -4 + 24 + 20 + 18 = 58, which is 50
    // of text and two gaps of 4.
    double total = -textSpacing;
    for (const Line& line : lines)
        total += QFontMetricsF(line.font).height() + textSpacing;
    double y = (artworkSide - total) / 2;
    // Zero when the view is narrower than artwork and gap, so that neither the rectangle nor the
    // eliding gets a negative width.
    const double available = std::max(0.0, width() - textLeft);
    for (const Line& line : lines) {
        const QFontMetricsF metrics(line.font);
        p.setFont(line.font);
        p.setPen(line.colour);
        p.drawText(QRectF(textLeft, y, available, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   isolatedRun(metrics.elidedText(line.text, Qt::ElideRight, available)));
        y += metrics.height() + textSpacing;
    }
}

// ---- Seek slider ----

SeekSlider::SeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // Neither a click nor the Tab key gives the slider the keyboard, so seeking does not take it
    // from a text field.
    setFocusPolicy(Qt::NoFocus);
    // The value follows the position during a drag, not only at its end.
    setTracking(true);
}

QSize SeekSlider::sizeHint() const {
    return {100, 16};
}

QRectF SeekSlider::grooveRect() const {
    // The inset of 6 on either side is the knob's radius, so the knob stays inside the widget at
    // both ends. A width of 112 leaves a groove of 100 that starts at 6.
    return QRectF(6, height() / 2.0 - 2, std::max(0, width() - 12), 4);
}

// Turns a mouse position into a slider value, measured along the groove. With a groove from 6 to
// 106 and a range of 0 to 1000, x = 56 is half way and gives 500; x = 0 lies before the groove and
// is clamped to the minimum. A groove without width gives the minimum too.
int SeekSlider::valueAt(double x) const {
    const QRectF groove = grooveRect();
    const double fraction = groove.width() > 0 ? std::clamp((x - groove.left()) / groove.width(), 0.0, 1.0) : 0.0;
    return minimum() + int(std::lround(fraction * (maximum() - minimum())));
}

void SeekSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QSlider::mousePressEvent(event);
    // Comes before the position because QSlider emits sliderMoved only while the slider is down.
    // It also emits sliderPressed, so the row knows of the drag before the first move. The
    // position then goes straight to the click, with no paging towards it.
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void SeekSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isSliderDown())
        return QSlider::mouseMoveEvent(event);
    setSliderPosition(valueAt(event->position().x()));
    event->accept();
}

void SeekSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!isSliderDown() || event->button() != Qt::LeftButton)
        return QSlider::mouseReleaseEvent(event);
    // The last position is set while the slider is still down, so that sliderMoved reports it
    // before sliderReleased makes the row seek.
    setSliderPosition(valueAt(event->position().x()));
    setSliderDown(false);
    event->accept();
}

void SeekSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF groove = grooveRect();
    const double span = maximum() - minimum();
    // An empty range puts the knob at the start instead of dividing by zero.
    const double fraction = span > 0 ? (sliderPosition() - minimum()) / span : 0;
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Qt::white, 0.2));
    p.drawRoundedRect(groove, 2, 2);
    p.setBrush(platform::accentColor());
    p.drawRoundedRect(QRectF(groove.left(), groove.top(), groove.width() * fraction, groove.height()), 2, 2);
    const QPointF knob(groove.left() + groove.width() * fraction, groove.center().y());
    p.setBrush(isSliderDown() ? QColor(220, 220, 220) : Qt::white);
    p.drawEllipse(knob, 6, 6);
}

// ---- Seek row ----

SeekRowView::SeekRowView(notch::NotchModel* model, MusicModel* musicModel, QWidget* parent)
    : QWidget(parent), m_model(model), m_musicModel(musicModel), m_slider(new SeekSlider(this)) {
    // While this flag is set, the elapsed time comes from the dragged value, and the song playing
    // on does not disturb it.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_musicModel->setIsUserDragging(true); });
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (m_updating)
            return;
        // The slider counts in whole numbers, unitsPerSecond of them to a second; the cast keeps
        // the fraction that an integer division would drop.
        const double x = double(value) / SeekSlider::unitsPerSecond;
        m_musicModel->setUserSliderValue(x);
        if (!m_musicModel->isUserDragging()) {
            m_model->setNowPlayingPosition(x);
            m_model->musicPlayer().setPlayerPosition(x);
        }
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        // Music hears one position: where the drag ended.
        const double x = m_musicModel->userSliderValue();
        // The model's position is set before the drag flag falls. The other way round, the refresh
        // that the flag sets off would show the old position for a moment and the knob would jump
        // back.
        m_model->setNowPlayingPosition(x);
        m_model->musicPlayer().setPlayerPosition(x);
        m_musicModel->setIsUserDragging(false);
    });
    connect(model, &notch::NotchModel::nowPlayingPositionChanged, this, &SeekRowView::refresh);
    connect(model, &notch::NotchModel::nowPlayingTotalDurationChanged, this, &SeekRowView::refresh);
    connect(model, &notch::NotchModel::nowPlayingDurationChanged, this, &SeekRowView::refresh);
    connect(musicModel, &MusicModel::userSliderValueChanged, this, &SeekRowView::refresh);
    connect(musicModel, &MusicModel::isUserDraggingChanged, this, &SeekRowView::refresh);
    refresh();
}

bool SeekRowView::isShown(const notch::NotchModel& model) {
    // A song of unknown length, with a total of 0, has nothing to seek in and gets no row. While a
    // song is starting the row shows whatever the name and length are.
    return (model.nowPlayingName() != noMusicTitle && model.nowPlayingTotalDuration() > 0) || model.isStartingToPlay();
}

QString SeekRowView::elapsedText() const {
    return formatTime(m_musicModel->isUserDragging() ? m_musicModel->userSliderValue() : m_model->nowPlayingPosition());
}

void SeekRowView::refresh() {
    const double total = m_model->nowPlayingTotalDuration();
    const double shown = m_musicModel->isUserDragging() ? m_musicModel->userSliderValue() : m_model->nowPlayingPosition();
    // Marks the changes below as the row's own. If the range shrinks during a drag, QSlider pulls
    // its position back and emits sliderMoved, which without the flag would be taken for a move by
    // the user.
    m_updating = true;
    // A total of 1 s or less, including an unknown 0, is replaced by 1 s, so the range is not
    // empty.
    m_slider->setRange(0, int(std::lround((total > 1 ? total : 1.0) * SeekSlider::unitsPerSecond)));
    // While the user holds the knob it stays under the pointer; the range is still brought up to
    // date.
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(std::lround(shown * SeekSlider::unitsPerSecond)));
    m_updating = false;
    // The row paints both times itself, so it needs a repaint besides the slider's own.
    update();
}

QSize SeekRowView::sizeHint() const {
    return {300, 16};
}

void SeekRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QFontMetricsF metrics(textStyleFont(TextStyle::caption));
    // Both time labels get a fixed width, that of 00:00 and 2 to spare, so the slider does not
    // shift as the digits change. In a row 400 wide with labels of 34, the slider runs from 16 +
    // 34 + 8 = 58 to 400 - 58 = 342.
    const double label = std::ceil(metrics.horizontalAdvance(QStringLiteral("00:00"))) + 2;
    const double left = rowPaddingX + label + seekSpacing;
    const double right = width() - rowPaddingX - label - seekSpacing;
    m_slider->setGeometry(int(left), (height() - m_slider->sizeHint().height()) / 2, int(std::max(0.0, right - left)),
                          m_slider->sizeHint().height());
}

void SeekRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(textStyleFont(TextStyle::caption));
    p.setPen(secondaryColour());
    // The labels take their place from the slider's geometry, so they follow resizeEvent without
    // working it out again. The left one is aligned right and the right one left, which keeps both
    // next to the slider.
    const QRect slider = m_slider->geometry();
    p.drawText(QRectF(rowPaddingX, 0, slider.left() - seekSpacing - rowPaddingX, height()),
               Qt::AlignRight | Qt::AlignVCenter, elapsedText());
    // QRect::right is the last pixel inside the rectangle, hence the + 1 to get past the slider.
    p.drawText(QRectF(slider.right() + 1 + seekSpacing, 0, width() - rowPaddingX - slider.right() - seekSpacing, height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_model->nowPlayingDuration());
}

// ---- Transport ----

TransportRowView::TransportRowView(notch::NotchModel* model, QWidget* parent)
    : QWidget(parent), m_model(model),
      m_favorite(new SymbolButton(QStringLiteral("heart"), textStyleSize(TextStyle::title3), this)),
      m_previous(new SymbolButton(QStringLiteral("backward.fill"), textStyleSize(TextStyle::title2), this)),
      m_playPause(new SymbolButton(QStringLiteral("play.fill"), textStyleSize(TextStyle::title), this)),
      m_next(new SymbolButton(QStringLiteral("forward.fill"), textStyleSize(TextStyle::title2), this)),
      m_repeat(new SymbolButton(QStringLiteral("repeat"), textStyleSize(TextStyle::title3), this)) {
    connect(model, &notch::NotchModel::nowPlayingIsFavoriteChanged, this, &TransportRowView::refresh);
    connect(model, &notch::NotchModel::nowPlayingChanged, this, &TransportRowView::refresh);
    connect(model, &notch::NotchModel::repeatModeChanged, this, &TransportRowView::refresh);
    connect(model, &notch::NotchModel::nowPlayingNameChanged, this, &TransportRowView::refresh);
    refresh();
}

// Any problem switches off all five buttons. Without one, play needs a current song or something
// in the library to start, and repeat needs neither. With songs in the library but none current,
// only play and repeat can be used.
TransportRowView::Usable TransportRowView::usable(PlayerProblem problem, bool libraryEmpty, bool hasSong) {
    if (problem != PlayerProblem::none)
        return {false, false, false, false, false};
    return {hasSong, hasSong, hasSong || !libraryEmpty, hasSong, true};
}

void TransportRowView::setPlayerState(PlayerProblem problem, bool libraryEmpty) {
    // Both values are kept, because refresh also runs on the model's signals and needs them then.
    m_problem = problem;
    m_libraryEmpty = libraryEmpty;
    refresh();
}

// The order from left to right. resizeEvent finds the two wide gaps by index, so a button added or
// moved here means changing the indices there and the sum in sizeHint.
QList<SymbolButton*> TransportRowView::inOrder() const {
    return {m_favorite, m_previous, m_playPause, m_next, m_repeat};
}

void TransportRowView::refresh() {
    const bool favourite = m_model->nowPlayingIsFavorite();
    m_favorite->setSymbol(favourite ? QStringLiteral("heart.fill") : QStringLiteral("heart"));
    m_favorite->setSymbolColour(favourite ? platform::systemColor(platform::SystemColor::red) : label());
    m_playPause->setSymbol(m_model->nowPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    const RepeatMode mode = m_model->repeatMode();
    // The symbol tells one from the other modes and the colour tells off from on: off is a grey
    // repeat, all a blue one, and one the blue repeat.1.
    m_repeat->setSymbol(mode == RepeatMode::one ? QStringLiteral("repeat.1") : QStringLiteral("repeat"));
    m_repeat->setSymbolColour(mode != RepeatMode::off ? platform::systemColor(platform::SystemColor::blue) : secondaryColour());
    const QString name = m_model->nowPlayingName();
    // Both an empty name and the placeholder title mean that no song is current.
    const Usable can = usable(m_problem, m_libraryEmpty, !name.isEmpty() && name != noMusicTitle);
    m_favorite->setEnabled(can.favourite);
    m_previous->setEnabled(can.previous);
    m_playPause->setEnabled(can.playPause);
    m_next->setEnabled(can.next);
    m_repeat->setEnabled(can.repeat);
}

QSize TransportRowView::sizeHint() const {
    // Five buttons have four spaces between them, and each of the two fixed gaps brings one more,
    // which makes six: 2 * 8 + 6 * 5 = 46. This must agree with the steps in resizeEvent, or the
    // row is no longer centred.
    int width = int(2 * transportGap + 6 * transportSpacing);
    int height = 0;
    for (const SymbolButton* button : inOrder()) {
        width += button->sizeHint().width();
        height = std::max(height, button->sizeHint().height());
    }
    return {width, height};
}

void TransportRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Half of the spare width goes to the left: a hint of 246 in a row of 400 starts at 77.
    double x = (width() - sizeHint().width()) / 2.0;
    const QList<SymbolButton*> buttons = inOrder();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const QSize size = buttons[i]->sizeHint();
        buttons[i]->setGeometry(int(std::lround(x)), (height() - size.height()) / 2, size.width(), size.height());
        x += size.width() + transportSpacing;
        // A fixed gap sets the favourite and repeat buttons apart from the three in the middle.
        if (i == 0 || i == 3)
            x += transportGap + transportSpacing;
    }
}

} // namespace orvanta::music
