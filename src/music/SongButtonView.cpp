/*
 * Shows one song of a playlist as a clickable cell, with artwork that is requested only once it
 * becomes visible. The artwork view asks the provider when shown, drops an unanswered request when
 * hidden, and fades the picture in over a placeholder. In the cell, refresh() derives the spinner,
 * the oscillator and the cover over the artwork from m_isInProgress and the model's playing state.
 * A click runs play(), which sets that flag, passes the song to the music bridge and clears the
 * flag again when the answer comes. Painting relies on kept pictures, so whatever changes their
 * look must be in their key or invalidate them.
 */
#include "music/SongButtonView.h"

#include "agent/ui/LoadingIndicator.h"
#include "music/AMBridge.h"
#include "music/EnhancedMusicOscillatorView.h"
#include "music/MusicServices.h"
#include "music/MusicText.h"
#include "music/MusicViewStyle.h"
#include "notch/NotchModel.h"
#include "platform/Spring.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "platform/Text.h"
#include "platform/TextStyles.h"
#include "settings/AppSettings.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <cmath>

namespace orvanta::music {

namespace {
constexpr double artworkRadius = 4;
constexpr double backgroundRadius = 8;
constexpr double itemPaddingX = 8;
constexpr double itemPaddingY = 4;
constexpr double labelSpacing = 8;
constexpr double fadeInSeconds = 0.15;

} // namespace

// ---- Lazy artwork ----

LazyAlbumArtworkView::LazyAlbumArtworkView(const Song& song, const QSizeF& targetSize, ArtworkProvider& provider,
                                           double scale, QWidget* parent)
    : QWidget(parent), m_song(song), m_targetSize(targetSize), m_provider(&provider), m_scale(scale) {
    // Presses on the artwork go to the button beneath it, which would otherwise not see them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(targetSize.toSize());
    setAccessibleName(song.name);
}

LazyAlbumArtworkView::~LazyAlbumArtworkView() {
    // The callback's QPointer already covers the deleted view; the flag also marks the request as
    // dropped for the provider, which shares it.
    cancelLoad();
}

// Each request has a flag of its own, shared with the provider and the callback. Setting it and
// then letting go of it means a late answer still finds true, while the next load() starts with a
// new flag.
void LazyAlbumArtworkView::cancelLoad() {
    if (m_loading)
        *m_loading = true;
    m_loading.reset();
}

void LazyAlbumArtworkView::load() {
    // A song the player cannot find has no picture to ask for.
    if (!m_artwork.isNull() || !m_song.available)
        return;
    // Only the latest request may deliver, so one still under way is dropped first.
    cancelLoad();
    auto cancelled = std::make_shared<bool>(false);
    // Stored before the provider is called, so an answer given within that call can already clear
    // it.
    m_loading = cancelled;
    const QPointer<LazyAlbumArtworkView> self(this);
    m_provider->artwork(m_song, m_targetSize, m_scale, cancelled, [self, cancelled](QImage image) {
        // The callback holds the flag itself, so it can be read even after the view is gone. Past
        // this check m_loading is this request's own flag, as a newer request would have cancelled
        // this one.
        if (!self || *cancelled)
            return;
        self->m_loading.reset();
        // On a null image the placeholder stays and m_artwork remains null, so the next show asks
        // again.
        if (!image.isNull())
            self->setArtwork(image);
    });
}

void LazyAlbumArtworkView::setArtwork(const QImage& artwork) {
    m_artwork = artwork;
    // Size and pixel ratio are unchanged by a new image, so the kept picture has to be discarded
    // explicitly.
    m_cache.invalidate();
    // Eases in over 0.15 s.
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(int(fadeInSeconds * 1000));
    fade->setEasingCurve(platform::easeOutCurve());
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        update();
    });
    // Set before the start so that the picture does not appear at full strength for a moment.
    m_opacity = 0;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void LazyAlbumArtworkView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

// A picture that has already arrived is kept; a dropped request is made anew by the next
// showEvent().
void LazyAlbumArtworkView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    cancelLoad();
}

namespace {

// The alpha is part of the text, so the same colour at two opacities gives two keys: opaque black
// is "ff000000".
QString colourKey(const QColor& colour) {
    return QString::number(colour.rgba(), 16);
}

// What every artwork without its picture shows.
QPixmap artworkPlaceholder(const QSize& size, double dpr) {
    const QColor fill = withOpacity(secondaryColour(), 0.15);
    const QColor symbol = withOpacity(secondaryColour(), 0.7);
    // Both colours are in the key, so a change of the system colours leads to a new picture
    // instead of the old one.
    const QString key = QStringLiteral("music.artwork.placeholder/") + colourKey(fill) + QLatin1Char('/') + colourKey(symbol);
    return sharedPicture(key, size, dpr, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area(QPointF(0, 0), QSizeF(size));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(area, artworkRadius, artworkRadius);
        platform::drawSymbol(p, QStringLiteral("music.note"), area, symbol,
                             platform::textStyleSize(platform::TextStyle::caption));
    });
}

// The thin material over an artwork under the spinner or the oscillator.
QPixmap artworkCover(const QSize& size, double dpr) {
    // The colour is fixed, so the key needs no colour part; size and pixel ratio are passed beside
    // it.
    return sharedPicture(QStringLiteral("music.artwork.covered"), size, dpr, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 44, 190));
        p.drawRoundedRect(QRectF(QPointF(), QSizeF(size)), artworkRadius, artworkRadius);
    });
}

} // namespace

void LazyAlbumArtworkView::paintEvent(QPaintEvent*) {
    // Every layer is a kept picture: while the artwork fades in only its opacity and scale change.
    QPainter p(this);
    const double dpr = paintRatio(p);
    const QSize side = size();
    // The placeholder stays beneath the picture until the fade is complete; otherwise the cell's
    // background would show through.
    if (m_artwork.isNull() || m_opacity < 1)
        p.drawPixmap(QPointF(), artworkPlaceholder(side, dpr));
    if (!m_artwork.isNull()) {
        const QPixmap& picture = m_cache.picture(side, dpr, [this](QPainter& q) {
            paintImageFill(q, m_artwork, QRectF(QPointF(), m_targetSize), artworkRadius);
        });
        if (m_opacity < 1) {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setOpacity(m_opacity);
            // Comes in growing from 98 %.
            const QPointF centre = QRectF(rect()).center();
            // At opacity 0.5 the scale is 0.99, and at 1 it is exactly 1, so the switch to the
            // unscaled branch below makes no jump.
            const double grow = 0.98 + 0.02 * m_opacity;
            // Scaling works from the origin; moving the centre there and back makes the picture
            // grow evenly to all sides.
            p.translate(centre);
            p.scale(grow, grow);
            p.translate(-centre);
            p.drawPixmap(QPointF(), picture);
            p.restore();
        } else {
            p.drawPixmap(QPointF(), picture);
        }
    }
    if (m_covered)
        p.drawPixmap(QPointF(), artworkCover(side, dpr));
}

// The cell calls this on every refresh, so an unchanged value must not cause a repaint.
void LazyAlbumArtworkView::setCovered(bool covered) {
    if (covered == m_covered)
        return;
    m_covered = covered;
    update();
}

// ---- Cell ----

SongButtonView::SongButtonView(const Song& song, const Playlist& playlist, notch::NotchModel* model, QWidget* parent)
    : QAbstractButton(parent), m_song(song), m_playlist(playlist), m_model(model),
      m_artwork(new LazyAlbumArtworkView(song, {artworkSide, artworkSide}, model->musicServices().artwork,
                                         model->backingScaleFactor(), this)) {
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(song.name);
    // A song the player cannot find is shown dimmed and cannot be played.
    setEnabled(song.available);
    if (song.available)
        setCursor(Qt::PointingHandCursor);
    m_artwork->move(int(itemPaddingX + inset), int(itemPaddingY + inset));
    connect(this, &QAbstractButton::clicked, this, &SongButtonView::play);
    connect(model, &notch::NotchModel::nowPlayingNameChanged, this, &SongButtonView::refresh);
    connect(model, &notch::NotchModel::nowPlayingChanged, this, &SongButtonView::refresh);
    connect(model->appSettings(), &settings::AppSettings::oscillatorThemeChanged, this, &SongButtonView::refresh);
    refresh();
}

// From outside to inside: padding around the button, the inset within it, then the artwork, each
// counted above and below. The constructor places the artwork by the same sums, so the two have to
// change together.
int SongButtonView::itemHeight() {
    return int(artworkSide + 2 * inset + 2 * itemPaddingY);
}

QSize SongButtonView::sizeHint() const {
    return {180, itemHeight()};
}

// Counts graphemes, not QChars, so a combined character is not cut in half. A name of exactly
// titleLimit graphemes stays whole, and the dots come on top of the limit.
QString SongButtonView::displayTitle(const QString& name) {
    if (platform::graphemeCount(name) > titleLimit)
        return platform::graphemePrefix(name, titleLimit) + QStringLiteral("...");
    return name;
}

// Compares names and does not look at whether music is running, so a paused song stays current.
// The title that stands for no music is excluded.
bool SongButtonView::isCurrent() const {
    const QString playing = m_model->nowPlayingName();
    return playing == m_song.name && playing != noMusicTitle;
}

bool SongButtonView::isCurrentlyPlaying() const {
    return m_model->nowPlaying() && isCurrent();
}

// The order is the precedence: a running request hides the playing mark, and both hide the hover
// colour. A paused current song keeps the playing background.
SongButtonView::Background SongButtonView::background() const {
    if (m_isInProgress)
        return Background::inProgress;
    if (isCurrentlyPlaying() || isCurrent())
        return Background::playing;
    return m_isHovered ? Background::hovered : Background::none;
}

// Brings the children in line with the state. At most one of spinner and oscillator exists: each
// branch deletes the other one first, and the QPointers are null right after that, so the cover
// test further down sees the new state.
void SongButtonView::refresh() {
    const QPoint artworkCentre = m_artwork->geometry().center();
    if (m_isInProgress) {
        delete m_oscillator.data();
        // Created once per request, so further refreshes during it do not restart the animation.
        if (!m_spinner) {
            m_spinner = new agent::ui::LoadingIndicator(24, this);
            m_spinner->move(artworkCentre - QPoint(m_spinner->width() / 2, m_spinner->height() / 2));
            m_spinner->show();
        }
    } else {
        delete m_spinner.data();
        if (isCurrentlyPlaying()) {
            if (!m_oscillator) {
                m_oscillator = new EnhancedMusicOscillatorView(this, &m_model->scheduler());
                m_oscillator->move(artworkCentre - QPoint(m_oscillator->width() / 2, m_oscillator->height() / 2));
                m_oscillator->show();
            }
            // Outside the creation block, so that a changed theme also reaches an oscillator that
            // is already there.
            m_oscillator->setStyle(m_model->oscillatorStyle());
            m_oscillator->setIsPlaying(m_model->nowPlaying());
        } else {
            delete m_oscillator.data();
        }
    }
    // The thin material lies over the artwork under the spinner or the oscillator.
    m_artwork->setCovered(m_spinner || m_oscillator);
    for (QWidget* child : {static_cast<QWidget*>(m_spinner.data()), static_cast<QWidget*>(m_oscillator.data())})
        if (child)
            child->raise();
    update();
}

// The flags are set before the request goes out, so an answer can only arrive after them and is
// not overwritten.
void SongButtonView::play() {
    m_isInProgress = true;
    m_model->setIsStartingToPlay(true);
    refresh();
    const QPointer<SongButtonView> self(this);
    // A local copy for the callback, which may run when this cell no longer exists and so must not
    // go through `this`.
    notch::NotchModel* model = m_model;
    // The model receives the answer, so the request ends cleanly even when the cell has scrolled away.
    model->musicServices().bridge.play(m_song, m_playlist, model, [self, model](bool) {
        // Done before the cell is looked at and whatever the result was, so a failed start also
        // ends the waiting state.
        model->setIsStartingToPlay(false);
        if (self) {
            self->m_isInProgress = false;
            self->refresh();
        }
    });
}

// Limits clicks to the visible button: at a width of 180 the outer 8 points on each side do not
// react, which leaves 164.
bool SongButtonView::hitButton(const QPoint& position) const {
    return buttonRect().contains(position);
}

void SongButtonView::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The cell of an unavailable song is disabled and so gets no hover colour or shadow.
    m_isHovered = isEnabled();
    update();
}

void SongButtonView::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    update();
}

// Only the title picture needs this. The background carries its colours in its key and finds a new
// picture by itself.
void SongButtonView::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The accent and label colours and the font follow the system.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        m_titleCache.invalidate();
}

QRectF SongButtonView::buttonRect() const {
    return QRectF(rect()).adjusted(itemPaddingX, itemPaddingY, -itemPaddingX, -itemPaddingY);
}

QRectF SongButtonView::titleRect() const {
    // One line high, centred on the button, on whole points so its picture lands on whole pixels.
    const QRectF button = buttonRect();
    // QRectF::right() is x plus width, whereas QRect::right() is one less; the conversion keeps
    // the gap at the full 8 points.
    const double left = QRectF(m_artwork->geometry()).right() + labelSpacing;
    // Rounded up, plus one point of slack: a font height of 15 gives 8 + 1 = 9, so the line is 18
    // high.
    const double half = std::ceil(QFontMetricsF(platform::textStyleFont(platform::TextStyle::subheadline)).height() / 2) + 1;
    // In a very narrow cell the width is held at 0 instead of turning negative.
    return {left, std::floor(button.center().y() - half), std::max(0.0, button.right() - inset - left), 2 * half};
}

void SongButtonView::paintEvent(QPaintEvent*) {
    // Kept pictures only: every cell has the same shape, so one background picture per state serves them all.
    QPainter p(this);
    const double dpr = paintRatio(p);
    const Background kind = background();
    if (kind != Background::none || m_isHovered)
        p.drawPixmap(QPointF(), backgroundPicture(kind, m_isHovered, size(), dpr));
    const QRectF title = titleRect();
    // drawTitle() paints from the origin; the cache puts the finished picture at the title's
    // corner.
    m_titleCache.paint(p, title.size().toSize(), [this, title](QPainter& q) { drawTitle(q, title.size()); },
                       title.topLeft());
}

QPixmap SongButtonView::backgroundPicture(Background kind, bool hovered, const QSize& size, double dpr) {
    const QColor accent = platform::accentColor();
    const QColor gray = platform::systemColor(platform::SystemColor::gray);
    // State, hover and both system colours decide the look, so cells that agree in them, in size
    // and in pixel ratio share one picture.
    const QString key = QStringLiteral("music.songcell/%1/%2/%3/%4")
                            .arg(int(kind))
                            .arg(int(hovered))
                            .arg(accent.rgba(), 0, 16)
                            .arg(gray.rgba(), 0, 16);
    return sharedPicture(key, size, dpr, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF button = QRectF(QPointF(), QSizeF(size)).adjusted(itemPaddingX, itemPaddingY, -itemPaddingX, -itemPaddingY);
        if (hovered)
            paintSoftShadow(p, button, backgroundRadius, withOpacity(accent, 0.3), 6);
        if (kind != Background::none) {
            // Gray marks a mere hover; the accent colour marks both the playing and the starting
            // song.
            const QColor colour = kind == Background::hovered ? gray : accent;
            p.setPen(QPen(colour, 1));
            p.setBrush(withOpacity(colour, 0.25));
            // A 1-point pen straddles its path, so moving the path in by 0.5 makes the border
            // cover 0 to 1 and stay within the button.
            p.drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), backgroundRadius, backgroundRadius);
        }
    });
}

void SongButtonView::drawTitle(QPainter& p, const QSizeF& size) const {
    p.setRenderHint(QPainter::Antialiasing);
    // Has to come before the text is shortened, because p.fontMetrics() measures with the
    // painter's current font.
    p.setFont(platform::textStyleFont(platform::TextStyle::subheadline));
    const QColor label = platform::systemColor(platform::SystemColor::label);
    p.setPen(m_song.available ? label : withOpacity(label, 0.4));
    // The name is shortened twice: displayTitle() limits its length in graphemes, then
    // elidedText() fits the rest to the width available.
    p.drawText(QRectF(QPointF(), size), Qt::AlignLeft | Qt::AlignVCenter,
               isolatedRun(p.fontMetrics().elidedText(displayTitle(m_song.name), Qt::ElideRight, int(size.width()))));
}

} // namespace orvanta::music
