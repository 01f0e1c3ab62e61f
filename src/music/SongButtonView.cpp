#include "music/SongButtonView.h"

#include "agent/ui/LoadingIndicator.h"
#include "music/AMBridge.h"
#include "music/EnhancedMusicOscillatorView.h"
#include "music/MusicServices.h"
#include "music/MusicViewStyle.h"
#include "notch/NotchModel.h"
#include "platform/Spring.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "platform/Text.h"
#include "platform/TextStyles.h"
#include "settings/AppSettings.h"

#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVariantAnimation>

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
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(targetSize.toSize());
    setAccessibleName(song.name);
}

LazyAlbumArtworkView::~LazyAlbumArtworkView() {
    cancelLoad();
}

void LazyAlbumArtworkView::cancelLoad() {
    if (m_loading)
        *m_loading = true;
    m_loading.reset();
}

void LazyAlbumArtworkView::load() {
    if (!m_artwork.isNull())
        return;
    cancelLoad();
    auto cancelled = std::make_shared<bool>(false);
    m_loading = cancelled;
    const QPointer<LazyAlbumArtworkView> self(this);
    m_provider->artwork(m_song, m_targetSize, m_scale, cancelled, [self, cancelled](QImage image) {
        if (!self || *cancelled)
            return;
        self->m_loading.reset();
        if (!image.isNull())
            self->setArtwork(image);
    });
}

void LazyAlbumArtworkView::setArtwork(const QImage& artwork) {
    m_artwork = artwork;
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
    m_opacity = 0;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void LazyAlbumArtworkView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

void LazyAlbumArtworkView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    cancelLoad();
}

void LazyAlbumArtworkView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // While fading in every frame differs.
    if (m_opacity < 1)
        draw(p);
    else
        m_cache.paint(p, size(), [this](QPainter& q) { draw(q); });
}

void LazyAlbumArtworkView::draw(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(), m_targetSize);
    if (m_artwork.isNull() || m_opacity < 1) {
        // The placeholder, drawn faint.
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(secondaryColour(), 0.15));
        p.drawRoundedRect(area, artworkRadius, artworkRadius);
        platform::drawSymbol(p, QStringLiteral("music.note"), area, withOpacity(secondaryColour(), 0.7),
                             platform::textStyleSize(platform::TextStyle::caption));
    }
    if (!m_artwork.isNull()) {
        p.save();
        p.setOpacity(m_opacity);
        // Comes in growing from 98 %.
        const double grow = 0.98 + 0.02 * m_opacity;
        const QRectF shown(area.center() - QPointF(area.width() * grow / 2, area.height() * grow / 2),
                           area.size() * grow);
        paintImageFill(p, m_artwork, shown, artworkRadius);
        p.restore();
    }
    if (m_covered) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 44, 190));
        p.drawRoundedRect(area, artworkRadius, artworkRadius);
    }
}

void LazyAlbumArtworkView::setCovered(bool covered) {
    if (covered == m_covered)
        return;
    m_covered = covered;
    m_cache.invalidate();
    update();
}

// ---- Cell ----

SongButtonView::SongButtonView(const Song& song, const Playlist& playlist, notch::NotchModel* model, QWidget* parent)
    : QAbstractButton(parent), m_song(song), m_playlist(playlist), m_model(model),
      m_artwork(new LazyAlbumArtworkView(song, {artworkSide, artworkSide}, model->musicServices().artwork,
                                         model->backingScaleFactor(), this)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(song.name);
    m_artwork->move(int(itemPaddingX + inset), int(itemPaddingY + inset));
    connect(this, &QAbstractButton::clicked, this, &SongButtonView::play);
    connect(model, &notch::NotchModel::nowPlayingNameChanged, this, &SongButtonView::refresh);
    connect(model, &notch::NotchModel::nowPlayingChanged, this, &SongButtonView::refresh);
    connect(model->appSettings(), &settings::AppSettings::oscillatorThemeChanged, this, &SongButtonView::refresh);
    refresh();
}

int SongButtonView::itemHeight() {
    return int(artworkSide + 2 * inset + 2 * itemPaddingY);
}

QSize SongButtonView::sizeHint() const {
    return {180, itemHeight()};
}

QString SongButtonView::displayTitle(const QString& name) {
    if (platform::graphemeCount(name) > titleLimit)
        return platform::graphemePrefix(name, titleLimit) + QStringLiteral("...");
    return name;
}

bool SongButtonView::isCurrent() const {
    const QString playing = m_model->nowPlayingName();
    return playing == m_song.name && playing != noMusicTitle;
}

bool SongButtonView::isCurrentlyPlaying() const {
    return m_model->nowPlaying() && isCurrent();
}

SongButtonView::Background SongButtonView::background() const {
    if (m_isInProgress)
        return Background::inProgress;
    if (isCurrentlyPlaying() || isCurrent())
        return Background::playing;
    return m_isHovered ? Background::hovered : Background::none;
}

void SongButtonView::refresh() {
    const QPoint artworkCentre = m_artwork->geometry().center();
    if (m_isInProgress) {
        delete m_oscillator.data();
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
    m_cache.invalidate();
    update();
}

void SongButtonView::play() {
    m_isInProgress = true;
    m_model->setIsStartingToPlay(true);
    refresh();
    const QPointer<SongButtonView> self(this);
    notch::NotchModel* model = m_model;
    // The model receives the answer, so the request ends cleanly even when the cell has scrolled away.
    model->musicServices().bridge.play(m_song, m_playlist, model, [self, model](bool) {
        model->setIsStartingToPlay(false);
        if (self) {
            self->m_isInProgress = false;
            self->refresh();
        }
    });
}

bool SongButtonView::hitButton(const QPoint& position) const {
    return QRectF(rect()).adjusted(itemPaddingX, itemPaddingY, -itemPaddingX, -itemPaddingY).contains(position);
}

void SongButtonView::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    m_cache.invalidate();
    update();
}

void SongButtonView::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    m_cache.invalidate();
    update();
}

void SongButtonView::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The accent and label colours and the font follow the system.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        m_cache.invalidate();
}

void SongButtonView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_cache.paint(p, size(), [this](QPainter& q) { draw(q); });
}

void SongButtonView::draw(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF button = QRectF(rect()).adjusted(itemPaddingX, itemPaddingY, -itemPaddingX, -itemPaddingY);
    const Background kind = background();
    if (m_isHovered)
        paintSoftShadow(p, button, backgroundRadius, withOpacity(platform::accentColor(), 0.3), 6);
    if (kind != Background::none) {
        const QColor colour =
            kind == Background::hovered ? platform::systemColor(platform::SystemColor::gray) : platform::accentColor();
        p.setPen(QPen(colour, 1));
        p.setBrush(withOpacity(colour, 0.25));
        p.drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), backgroundRadius, backgroundRadius);
    }
    const QRectF artwork = QRectF(m_artwork->geometry());
    const QRectF title(artwork.right() + labelSpacing, button.top(), button.right() - inset - artwork.right() - labelSpacing,
                       button.height());
    p.setFont(platform::textStyleFont(platform::TextStyle::subheadline));
    p.setPen(platform::systemColor(platform::SystemColor::label));
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(displayTitle(m_song.name), Qt::ElideRight, int(title.width())));
}

} // namespace orvanta::music
