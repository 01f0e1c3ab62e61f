/*
 * Lays out and paints the artwork tile, the oscillator and the scrolling title of the current
 * track. Changes in the model or the settings, and each resize, lead to refresh(), which stores a
 * fresh result of computeLayout() in m_layout and then creates, moves, hides or deletes the child
 * widgets to match. The oscillator and the title are children that draw themselves; the tile is
 * painted by paintEvent() from the stored layout. So m_layout has to be renewed before anything is
 * placed or painted, and refresh() is the one place that does it.
 */
#include "music/NowPlayingView.h"

#include "music/EnhancedMusicOscillatorView.h"
#include "music/MusicText.h"
#include "music/MusicViewStyle.h"
#include "notch/MarqueeText.h"
#include "notch/NotchModel.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"

#include <QPainter>

namespace orvanta::music {

namespace {
constexpr double sidePadding = 8;
constexpr double tileRadius = 5;
constexpr double oscillatorTrailing = 8;
constexpr double tileTrailing = 2;
constexpr double onlyArtworkLeading = 5;
constexpr double stackedOscillatorScale = 0.75;
} // namespace

NowPlayingView::NowPlayingView(notch::NotchModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_title(new notch::MarqueeText(this, &model->scheduler())) {
    // Set on the whole view, so its children are passed over by the mouse as well.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = this->font();
    font.setPixelSize(10);
    m_title->setTextFont(font);
    m_title->setFades(16, 16);
    m_title->setDuration(5);
    m_title->setDelay(1);
    m_title->setAnimationStyle(notch::MarqueeAnimationStyle::continuous);
    m_title->setStaticPadding(QMargins(0, 0, 5, 0));
    m_title->setAlignment(Qt::AlignVCenter);
    // White at 40 %: the label colour is white at 85 %.
    m_title->setOpacity(0.4 / 0.85);
    m_title->hide();

    const settings::AppSettings* s = model->appSettings();
    // The slots read the model and the settings afresh, so it does not matter which signal arrives
    // or in what order.
    for (auto signal : {&notch::NotchModel::nowPlayingChanged, &notch::NotchModel::isHighlightedChanged})
        connect(model, signal, this, &NowPlayingView::refresh);
    connect(model, &notch::NotchModel::nowPlayingNameChanged, this, &NowPlayingView::refresh);
    connect(model, &notch::NotchModel::nowPlayingArtworkChanged, this, &NowPlayingView::refresh);
    connect(model, &notch::NotchModel::currentSessionStateChanged, this, &NowPlayingView::refresh);
    connect(s, &settings::AppSettings::enableAppleMusicIntegrationChanged, this, &NowPlayingView::refresh);
    connect(s, &settings::AppSettings::idleNotchMusicStyleChanged, this, &NowPlayingView::refresh);
    connect(s, &settings::AppSettings::showNowPlayingNameChanged, this, &NowPlayingView::refresh);
    connect(s, &settings::AppSettings::oscillatorThemeChanged, this, &NowPlayingView::refresh);
    // The signals report only changes; this call takes over the state the model already has.
    refresh();
}

// Room for the tile alone: 2 * 8 + 22 + 2 gives 40 by 22 points. Oscillator and title need a wider
// view, whose size the owner chooses.
QSize NowPlayingView::sizeHint() const {
    return {int(2 * sidePadding + tileSide + tileTrailing), int(tileSide)};
}

// The first three conditions are all required; of the last four one is enough. Static and free of
// the model, so the rule can be evaluated on plain values.
bool NowPlayingView::titleRule(bool integration, bool playing, const QString& name, bool showName, bool highlighted,
                               bool hasCurrentLine, bool hasCurrentCommand) {
    return integration && playing && !name.isEmpty() && (showName || highlighted || hasCurrentLine || hasCurrentCommand);
}

NowPlayingView::Layout NowPlayingView::computeLayout() const {
    using settings::IdleNotchMusicStyle;
    const settings::AppSettings* s = m_model->appSettings();
    const bool integration = s->enableAppleMusicIntegration();
    const bool playing = m_model->nowPlaying();
    const double midY = height() / 2.0;
    const QSizeF oscillator = EnhancedMusicOscillatorView::frameSize;

    // The music part's items from left to right: kind and width (padding included).
    enum class Kind { tile, stack, oscillator, gap };
    struct Item {
        Kind kind;
        double width;
    };
    QList<Item> items;
    // With the integration off the list stays empty and titleRule() fails too, so the layout has
    // no parts at all.
    if (integration) {
        switch (s->idleNotchMusicStyle()) {
        case IdleNotchMusicStyle::oscillatorAndArtwork:
            // The oscillator lies on the tile here, so it adds no width of its own.
            items = {{Kind::stack, tileSide}, {Kind::gap, tileTrailing}};
            break;
        case IdleNotchMusicStyle::oscillatorAndArtworkSeparated:
            // While paused the oscillator and its gap are left out together; the tile keeps its
            // place because the row is aligned to the trailing edge.
            if (playing)
                items = {{Kind::oscillator, oscillator.width()}, {Kind::gap, oscillatorTrailing}};
            items.append(Item{Kind::tile, tileSide});
            items.append(Item{Kind::gap, tileTrailing});
            break;
        case IdleNotchMusicStyle::onlyOscillator:
            if (playing)
                items = {{Kind::oscillator, oscillator.width()}, {Kind::gap, oscillatorTrailing}};
            break;
        case IdleNotchMusicStyle::onlyArtwork:
            // The leading gap keeps the title 5 points away from the tile; without a title it has
            // no visible effect.
            items = {{Kind::gap, onlyArtworkLeading}, {Kind::tile, tileSide}, {Kind::gap, tileTrailing}};
            break;
        }
    }
    double musicWidth = 0;
    for (const Item& item : items)
        musicWidth += item.width;

    Layout layout;
    const bool title = titleRule(integration, playing, m_model->nowPlayingName(), s->showNowPlayingName(),
                                 m_model->isHighlighted(), m_model->hasCurrentLine(), m_model->hasCurrentCommand());
    // With a title the row fills the strip (the title takes what the music part leaves); without one it keeps
    // to the trailing edge.
    double x = title ? sidePadding : width() - sidePadding - musicWidth;
    if (title) {
        // In a view too narrow for the music part the width would turn negative; it is held at 0
        // instead.
        const double titleWidth = std::max(0.0, width() - 2 * sidePadding - musicWidth);
        layout.title = QRectF(x, 0, titleWidth, height());
        x += titleWidth;
    }
    for (const Item& item : items) {
        switch (item.kind) {
        case Kind::tile:
            layout.tile = QRectF(x, midY - tileSide / 2, tileSide, tileSide);
            break;
        case Kind::stack:
            layout.tile = QRectF(x, midY - tileSide / 2, tileSide, tileSide);
            if (playing) {
                layout.stacked = true;
                layout.dimmed = true;
                // Centres the frame on the tile: 14.5 × 18 on 22 × 22 leaves 3.75 points at each
                // side and 2 above and below.
                layout.oscillator = QRectF(QPointF(), oscillator).translated(layout.tile->center() -
                                                                            QPointF(oscillator.width() / 2,
                                                                                    oscillator.height() / 2));
            }
            break;
        case Kind::oscillator:
            layout.oscillator = QRectF(x, midY - oscillator.height() / 2, oscillator.width(), oscillator.height());
            break;
        case Kind::gap:
            break;
        }
        x += item.width;
    }
    return layout;
}

// Can be called at any time and any number of times: children that already exist are adjusted, not
// replaced.
void NowPlayingView::refresh() {
    m_layout = computeLayout();
    const bool playing = m_model->nowPlaying();
    if (m_layout.oscillator) {
        // Created anew when music starts again, so its motion starts from the beginning.
        if (!m_oscillator) {
            m_oscillator = new EnhancedMusicOscillatorView(this, &m_model->scheduler());
            // Set once is enough, because the layout contains an oscillator only while music
            // plays.
            m_oscillator->setIsPlaying(playing);
            m_oscillator->show();
        }
        m_oscillator->setStyle(m_model->oscillatorStyle());
        m_oscillator->setDrawScale(m_layout.stacked ? stackedOscillatorScale : 1.0);
        // Widgets sit on whole points, so a fractional position is rounded: x 45.5 becomes 46.
        m_oscillator->move(m_layout.oscillator->topLeft().toPoint());
        m_oscillator->raise();
    } else {
        // The QPointer turns null with the deletion, which is what lets the next start of music
        // create a new one; deleting null does nothing.
        delete m_oscillator.data();
    }
    if (m_layout.title) {
        m_title->setText(isolatedRun(m_model->nowPlayingName()));
        m_title->setGeometry(m_layout.title->toRect());
        m_title->show();
    } else {
        m_title->hide();
    }
    // The tile is painted by this widget itself, so changes to the children would not repaint it.
    update();
}

void NowPlayingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void NowPlayingView::paintEvent(QPaintEvent*) {
    // Without a tile there is nothing to paint here; the oscillator and the title draw themselves.
    if (!m_layout.tile)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = *m_layout.tile;
    const QImage artwork = m_model->nowPlayingArtwork();
    if (!artwork.isNull()) {
        constexpr double shadowRadius = 5;
        const QColor shadow = withOpacity(platform::accentColor(), 0.3);
        const bool dimmed = m_layout.dimmed;
        // Holds what the picture depends on: the image, the accent-based shadow colour and the
        // dimming. Anything else the painter below comes to use has to join the key, or an
        // outdated picture would be shown.
        const QByteArray key = platform::paintCacheKey(artwork.cacheKey(), shadow.rgba(), dimmed);
        // The area exceeds the tile by 6 points, and by 7 at the bottom, since the shadow is 5
        // wide and moved down by 1. The 22-point tile thus gets a picture of 34 by 35.
        m_tile.paint(p, tile.adjusted(-shadowRadius - 1, -shadowRadius - 1, shadowRadius + 1, shadowRadius + 2), key,
                     [&](QPainter& q) {
                         paintSoftShadow(q, tile, tileRadius, shadow, shadowRadius, {0, 1});
                         paintImageFill(q, artwork, tile, tileRadius);
                         // Drawn last so that it darkens the artwork, and kept in the same
                         // picture, which is why the key contains the flag.
                         if (dimmed) {
                             q.setPen(Qt::NoPen);
                             q.setBrush(withOpacity(Qt::black, 0.5));
                             q.drawRoundedRect(tile, tileRadius, tileRadius);
                         }
                     });
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Qt::white, 0.1));
        p.drawRoundedRect(tile, tileRadius, tileRadius);
        platform::drawSymbol(p, QStringLiteral("music.note"), tile, platform::systemColor(platform::SystemColor::red),
                             12);
    }
}

} // namespace orvanta::music
