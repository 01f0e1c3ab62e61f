/*
 * Draws the library half of the music page in one scrolling grid that holds playlist cards, song
 * buttons or, while songs load, nothing. rebuild() picks the content from the model's current
 * playlist and the music model's filtered songs, then gives the grid a factory that makes cells by
 * index. Clicks on cards, order buttons and the back button only change the models, inside an
 * animation; the models' signals then lead back to rebuild(), to the header's refresh() and to
 * updateHotkey(). A changed cover goes a shorter way, straight into the live card. New songs that
 * arrive during a press wait behind a flag until the press is over.
 */
#include "music/MusicLibraryView.h"

#include "music/LazyGrid.h"
#include "music/MusicText.h"
#include "music/MusicViewStyle.h"
#include "music/SongButtonView.h"
#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "overlay/GlobalHotkey.h"
#include "platform/Spring.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "platform/TextStyles.h"
#include "settings/AppSettings.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace orvanta::music {

namespace {

constexpr double cardSpacing = 6;
constexpr double headerPadding = 5;
constexpr double headerSpacing = 8;
constexpr double headerButtonPadding = 4;
constexpr double headerMarginX = 8;
constexpr double headerMarginY = 4;
constexpr double namePaddingX = 8;
constexpr double contentPaddingX = 4;
constexpr double defaultPadding = 16;
constexpr double stackSpacing = 12;
// Height kept free under the floating header, for the song grid and the loading view alike. The
// header's real height comes from its own sizeHint(), so a change to its buttons or padding has to
// be matched here.
constexpr double headerRoom = 36;
constexpr double searchRoom = 24;


double captionHeight() {
    return std::ceil(QFontMetricsF(platform::textStyleFont(platform::TextStyle::caption)).height());
}

struct SortChoice {
    SortBy sortBy;
    const char* symbol;
};
// The header makes one button per entry in this order, and refresh() pairs button i with entry i
// again, so the table's order is also the order on screen.
constexpr SortChoice sortChoices[] = {
    {SortBy::playlist, "square.3.layers.3d.top.filled"},
    {SortBy::name, "a.circle"},
    {SortBy::artist, "figure.2.circle"},
    {SortBy::album, "rectangle.stack"},
};

} // namespace

// ---- Playlist card ----

PlaylistCardView::PlaylistCardView(const Playlist& playlist, QWidget* parent)
    : QAbstractButton(parent), m_playlist(playlist), m_cover(playlist.artwork) {
    setFocusPolicy(Qt::NoFocus);
    // The name is painted by hand and never set as the button's text, so assistive tools have to
    // be given it.
    setAccessibleName(playlist.name);
}

// m_playlist takes the new state at once, while m_cover stays what is drawn. The two differ only
// while a removed cover fades out.
void PlaylistCardView::setPlaylist(const Playlist& playlist) {
    // Copies of one QImage share a cacheKey, so this finds a new cover without comparing pixels.
    // The same picture loaded afresh has another key and fades in again.
    const bool sameCover = playlist.artwork.cacheKey() == m_playlist.artwork.cacheKey() ||
                           (playlist.artwork.isNull() && m_playlist.artwork.isNull());
    // Has to stand before the assignment, which overwrites the old name it compares with; the
    // cover is compared above for the same reason.
    if (playlist.name != m_playlist.name)
        m_nameCache.invalidate();
    m_playlist = playlist;
    setAccessibleName(playlist.name);
    // With the cover unchanged, a fade still running is left to finish.
    if (sameCover) {
        update();
        return;
    }
    // A new cover comes in from nothing; a cover that goes stays until it has faded out.
    const bool coming = !playlist.artwork.isNull();
    // One cover replaced by another drops the old picture at once and starts from the bare
    // placeholder. For a cover that goes, m_cover and its cached picture stay, and the fade runs
    // on from the present opacity: from 0.4 to 0 if it was still coming in.
    if (coming) {
        m_cover = playlist.artwork;
        m_coverCache.invalidate();
        m_coverOpacity = 0;
    }
    // The pointer is null once a finished fade has deleted itself. Stopping a fade midway does not
    // emit finished(), so the handler below cannot clear m_cover under the fade that follows.
    if (m_fade)
        m_fade->stop();
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(m_coverOpacity);
    fade->setEndValue(coming ? 1.0 : 0.0);
    fade->setDuration(int(coverFadeSeconds * 1000));
    fade->setEasingCurve(platform::easeInOutCurve());
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_coverOpacity = v.toDouble();
        update();
    });
    connect(fade, &QVariantAnimation::finished, this, [this] {
        // After a cover has gone, its image is released and the opacity returns to its resting
        // value of 1. The placeholder still shows, because paintEvent() draws it for a null cover
        // at any opacity.
        if (m_playlist.artwork.isNull()) {
            m_cover = QImage();
            m_coverOpacity = 1;
        }
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void PlaylistCardView::paintEvent(QPaintEvent*) {
    // The placeholder, the cover and the name are kept as pictures: while covers fade in, every card repaints each
    // frame.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rounded down to keep the pictures on whole coordinates: a card 97 wide puts the cover at 3,
    // not 3.5.
    const double left = std::floor((width() - coverSide) / 2);
    const QRectF cover(left, 0, coverSide, coverSide);
    const QSize side = cover.size().toSize();
    const double dpr = paintRatio(p);
    // The placeholder lies under a cover that is still partly transparent, and is skipped once the
    // cover is opaque.
    if (m_cover.isNull() || m_coverOpacity < 1) {
        const QColor fill = withOpacity(secondaryColour(), 0.15);
        const QColor symbol = withOpacity(secondaryColour(), 0.6);
        // The key holds the two colours and nothing of the playlist, so cards can use one picture
        // between them, and a change of colours asks for another.
        p.drawPixmap(cover.topLeft(),
                     sharedPicture(QStringLiteral("music.playlist.placeholder/") + fill.name(QColor::HexArgb) +
                                       symbol.name(QColor::HexArgb),
                                   side, dpr, [&](QPainter& q) {
                                       q.setRenderHint(QPainter::Antialiasing);
                                       const QRectF area{QPointF(), QSizeF(side)};
                                       q.setPen(Qt::NoPen);
                                       q.setBrush(fill);
                                       q.drawRoundedRect(area, 8, 8);
                                       platform::drawSymbol(q, QStringLiteral("music.note.list"), area, symbol,
                                                            platform::textStyleSize(platform::TextStyle::title3));
                                   }));
    }
    if (!m_cover.isNull()) {
        p.save();
        // The opacity is applied as the finished picture is put down, not inside it, so the cached
        // cover stays valid for the whole fade. restore() then gives the name its full opacity.
        p.setOpacity(m_coverOpacity);
        p.drawPixmap(cover.topLeft(), m_coverCache.picture(side, dpr, [&](QPainter& q) {
            paintImageFill(q, m_cover, QRectF(QPointF(), QSizeF(side)), 8);
        }));
        p.restore();
    }
    const QSize name{int(coverSide), int(captionHeight())};
    p.drawPixmap(QPointF(left, coverSide + cardSpacing), m_nameCache.picture(name, dpr, [&](QPainter& q) {
        const QFont font = platform::textStyleFont(platform::TextStyle::caption);
        q.setFont(font);
        q.setPen(platform::systemColor(platform::SystemColor::label));
        // The name goes back to the player as it came; what is drawn of it is cleaned as a title is.
        q.drawText(QRectF(QPointF(), QSizeF(name)), Qt::AlignLeft | Qt::AlignVCenter,
                   isolatedRun(QFontMetricsF(font).elidedText(cleanedPlayerText(m_playlist.name), Qt::ElideRight,
                                                              coverSide)));
    }));
}

// ---- Song-list header ----

SongListHeaderView::SongListHeaderView(notch::NotchModel* model, MusicModel* musicModel, QWidget* parent)
    : QWidget(parent), m_model(model), m_musicModel(musicModel),
      m_back(new SymbolButton(QStringLiteral("arrow.left.circle.fill"), platform::textStyleSize(platform::TextStyle::title2),
                              this)),
      m_search(new SymbolButton(QStringLiteral("magnifyingglass"), platform::textStyleSize(platform::TextStyle::title2),
                                this)) {
    m_back->setPadding(headerButtonPadding);
    m_back->setDisc(withOpacity(platform::systemColor(platform::SystemColor::windowBackground), 0.8));
    m_search->setPadding(headerButtonPadding);
    for (const SortChoice& choice : sortChoices) {
        auto* button = new SymbolButton(QString::fromLatin1(choice.symbol),
                                        platform::textStyleSize(platform::TextStyle::title2), this);
        button->setPadding(headerButtonPadding);
        const SortBy sortBy = choice.sortBy;
        // The click does not move the ring itself; that follows when songsSortByChanged reaches
        // refresh().
        connect(button, &QAbstractButton::clicked, model,
                [model, sortBy] { notch::withAnimation(pageSpring, [&] { model->setSongsSortBy(sortBy); }); });
        m_sortButtons.append(button);
    }
    connect(m_back, &QAbstractButton::clicked, this, [model, musicModel] {
        notch::withAnimation(pageSpring, [&] {
            // The playlist is closed before its songs are cleared: with a playlist still open and
            // no songs, rebuild() would choose the loading view. Both scroll marks are reset, as a
            // click on a card does too.
            model->setCurrentPlaylist(std::nullopt);
            model->setSongs(std::nullopt);
            musicModel->setDidInitialScrollForPlaylist(std::nullopt);
            musicModel->setLastAutoScrolledSongID(std::nullopt);
        });
    });
    connect(m_search, &QAbstractButton::clicked, musicModel, &MusicModel::showSearch);
    connect(model, &notch::NotchModel::songsSortByChanged, this, &SongListHeaderView::refresh);
    connect(model, &notch::NotchModel::songsChanged, this, &SongListHeaderView::refresh);
    connect(model, &notch::NotchModel::currentPlaylistChanged, this, &SongListHeaderView::refresh);
    connect(musicModel, &MusicModel::isSearchingChanged, this, &SongListHeaderView::refresh);
    // Sets the first rings and size, since no signal tells of the state the models already have.
    refresh();
}

QString SongListHeaderView::countText(qsizetype count) {
    return QStringLiteral("(") + QString::number(count) + QStringLiteral(" songs)");
}

void SongListHeaderView::refresh() {
    for (qsizetype i = 0; i < m_sortButtons.size(); ++i)
        m_sortButtons[i]->setRing(m_model->songsSortBy() == sortChoices[i].sortBy);
    m_search->setRing(m_musicModel->isSearching());
    updateGeometry();
    // The bar is as wide as its content, up to the parent's size. Only the size is set here;
    // MusicLibraryView::placeChildren() centres it.
    resize(sizeHint().boundedTo(parentWidget() ? parentWidget()->size() : sizeHint()));
    // Needed even when the size stays the same, as a moved ring, another name or a count of equal
    // width gives no resize.
    m_cache.invalidate();
    update();
}

void SongListHeaderView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        m_cache.invalidate();
}

// Measuring and drawing both take the name from here, so the width reserved is that of the cleaned
// text, not of the name as the player gave it.
QString SongListHeaderView::shownName() const {
    return m_model->currentPlaylist() ? cleanedPlayerText(m_model->currentPlaylist()->name) : QString();
}

// The six buttons are back, the four orders and search, so a new entry in sortChoices changes the
// 6 and the 8 here. With buttons 28 wide the bar takes 10 + 168 + 64 = 242 plus the padded name
// and the count, and is 38 high.
QSize SongListHeaderView::sizeHint() const {
    const double button = m_back->sizeHint().width();
    const QString name = shownName();
    const double nameWidth =
        QFontMetricsF(platform::textStyleFont(platform::TextStyle::headline)).horizontalAdvance(name) + 2 * namePaddingX;
    const QString count = countText(m_model->songs() ? m_model->songs()->size() : 0);
    const double countWidth =
        QFontMetricsF(platform::textStyleFont(platform::TextStyle::subheadline)).horizontalAdvance(count);
    // Seven gaps between the parts and the trailing spacer's.
    const double width = 2 * headerPadding + 6 * button + nameWidth + countWidth + 8 * headerSpacing;
    return {int(std::ceil(width)), int(std::ceil(button + 2 * headerPadding))};
}

// The name gets what the last order button and the count leave, so in a bar narrower than
// sizeHint() it is the name that shrinks, down to 0. right() of an integer rectangle is its last
// column, hence the + 1. The buttons must have been placed by resizeEvent() first, and last()
// needs at least one of them.
QRectF SongListHeaderView::nameRect() const {
    const double left = m_sortButtons.last()->geometry().right() + 1 + headerSpacing;
    const double countWidth =
        QFontMetricsF(platform::textStyleFont(platform::TextStyle::subheadline))
            .horizontalAdvance(countText(m_model->songs() ? m_model->songs()->size() : 0));
    const double right = m_search->geometry().left() - headerSpacing - countWidth - headerSpacing;
    return {left, 0, std::max(0.0, right - left), double(height())};
}

// Worked back from nameRect(), so the two cannot overlap. Normally the width comes out as exactly
// the count's text width; when the name is squeezed to nothing, the count gets less than that.
QRectF SongListHeaderView::countRect() const {
    const QRectF name = nameRect();
    return {name.right() + headerSpacing, 0, m_search->geometry().left() - headerSpacing - name.right() - headerSpacing,
            double(height())};
}

// With buttons 28 wide in a bar 38 high, y is 5, back stands at 5 and the orders at 41, 77, 113
// and 149.
void SongListHeaderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int side = m_back->sizeHint().width();
    const int y = (height() - side) / 2;
    int x = int(headerPadding);
    m_back->setGeometry(x, y, side, side);
    for (SymbolButton* button : m_sortButtons) {
        x += side + int(headerSpacing);
        button->setGeometry(x, y, side, side);
    }
    // Placed from the right edge, with one more headerSpacing behind it: the trailing gap that
    // sizeHint() counts.
    m_search->setGeometry(width() - int(headerPadding) - side - int(headerSpacing), y, side, side);
}

void SongListHeaderView::paintEvent(QPaintEvent*) {
    // The grid scrolls under the bar, so it is put down again on every scroll step.
    QPainter p(this);
    m_cache.paint(p, size(), [this](QPainter& q) { draw(q); });
}

void SongListHeaderView::draw(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(rect());
    // The radius is held to half the height, so a bar 38 high gets 19 and fully round ends.
    paintBarBackground(p, bar, std::min(26.0, bar.height() / 2), withOpacity(Qt::black, 0.5), 6);
    const QRectF name = nameRect().adjusted(namePaddingX, 0, -namePaddingX, 0);
    const QFont nameFont = platform::textStyleFont(platform::TextStyle::headline);
    p.setFont(nameFont);
    p.setPen(platform::systemColor(platform::SystemColor::label));
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
               isolatedRun(QFontMetricsF(nameFont).elidedText(shownName(), Qt::ElideRight, name.width())));
    p.setFont(platform::textStyleFont(platform::TextStyle::subheadline));
    p.setPen(secondaryColour());
    p.drawText(countRect(), Qt::AlignLeft | Qt::AlignVCenter, countText(m_model->songs() ? m_model->songs()->size() : 0));
}

// ---- Loading view ----

namespace {

class LoadingSongsView : public QWidget {
  public:
    using QWidget::QWidget;
    // placeChildren() gives the view just this size. The drawing needs 16 + symbol + 32 + 16 in
    // height, so a symbol up to 46 high fits.
    QSize sizeHint() const override { return {200, 110}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double symbol = platform::textStyleSize(platform::TextStyle::largeTitle) * platform::symbolScale;
        const QRectF icon(0, defaultPadding, width(), symbol);
        platform::drawSymbol(p, QStringLiteral("music.note.list"), icon, withOpacity(secondaryColour(), 0.5),
                             platform::textStyleSize(platform::TextStyle::largeTitle));
        p.setFont(platform::textStyleFont(platform::TextStyle::subheadline));
        p.setPen(withOpacity(secondaryColour(), 0.7));
        p.drawText(QRectF(0, icon.bottom() + 2 * defaultPadding, width(), 16), Qt::AlignHCenter | Qt::AlignVCenter,
                   QStringLiteral("Loading songs..."));
    }
};

} // namespace

// ---- Library ----

MusicLibraryView::MusicLibraryView(notch::NotchModel* model, MusicModel* musicModel, QWidget* parent)
    : QWidget(parent), m_model(model), m_musicModel(musicModel), m_scroll(new QScrollArea(this)),
      m_grid(new LazyGrid(m_scroll, {})), m_loading(new LoadingSongsView(this)),
      m_header(new SongListHeaderView(model, musicModel, this)) {
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_grid->setAutoFillBackground(false);

    const settings::AppSettings* s = model->appSettings();
    // The playlists only matter while their grid shows. Covers come in one by one, each into its live card.
    connect(model, &notch::NotchModel::playlistsChanged, this, [this] {
        // rebuild() replaces the whole grid, so it runs only when updateCovers() finds that the
        // list itself has changed.
        if (m_content == Content::playlists && !updateCovers())
            rebuild();
    });
    connect(model, &notch::NotchModel::playlistArtworkChanged, this, &MusicLibraryView::updateCover);
    connect(m_grid, &LazyGrid::liveRangeChanged, this, [this] {
        if (m_content == Content::playlists)
            emit shownPlaylistCardsChanged();
        // The pressed song scrolled away: its press is over for the list.
        else if (!isSongPressed())
            songPressEnded();
    });
    connect(model, &notch::NotchModel::currentPlaylistChanged, this, &MusicLibraryView::rebuild);
    // The overlay only needs room below the last row.
    connect(musicModel, &MusicModel::isSearchingChanged, this, [this] {
        // The other contents need nothing here, as rebuild() reads isSearching() anew when it next
        // shows songs.
        if (m_content == Content::songs)
            m_grid->setMetrics(songGridMetrics());
    });
    // The song list follows the filtered songs, which follow the list and the filter text; each change asks for
    // the initial scroll.
    connect(musicModel, &MusicModel::filteredSongsChanged, this, &MusicLibraryView::filteredSongsChanged);
    connect(model, &notch::NotchModel::nowPlayingNameChanged, this,
            [this] { m_musicModel->scrollToCurrentSong(scrollProxy()); });
    // The filter follows every keystroke at once.
    connect(musicModel, &MusicModel::searchTextChanged, this, [musicModel](const QString& text) {
        notch::withAnimation(pageSpring, [&] { musicModel->setFilterSearchText(text); });
    });
    // Several of these can fire for one change. That does no harm, because updateHotkey() acts
    // only when the wanted state differs from m_hotkeyHeld.
    connect(model, &notch::NotchModel::isExpandedChanged, this, &MusicLibraryView::updateHotkey);
    connect(model, &notch::NotchModel::pageChanged, this, &MusicLibraryView::updateHotkey);
    connect(model, &notch::NotchModel::currentPlaylistChanged, this, &MusicLibraryView::updateHotkey);
    connect(model, &notch::NotchModel::playlistsChanged, this, &MusicLibraryView::updateHotkey);
    connect(s, &settings::AppSettings::searchShortcutChanged, this, [this](const QString& shortcut) {
        // Registering again replaces the earlier registration.
        if (m_hotkeyHeld)
            m_musicModel->searchHotkey()->registerFor(shortcut);
    });
    rebuild();
}

// The hot key belongs to the music model's side and outlasts this view, so a registration still
// held is given back here. The music model must therefore still be alive.
MusicLibraryView::~MusicLibraryView() {
    if (m_hotkeyHeld)
        if (overlay::GlobalHotkey* hotkey = m_musicModel->searchHotkey())
            hotkey->unregister();
}

void MusicLibraryView::filteredSongsChanged() {
    if (isSongPressed()) {
        // Only the flag is kept, not the songs: the later call reads the filtered songs as they
        // are by then, so several changes during one press end in one rebuild.
        m_songsWaitForPress = true;
        return;
    }
    // The rebuild comes first because scrollTo() looks the song up in m_shownSongs, which it
    // replaces.
    rebuild();
    m_musicModel->initialScrollIfNeeded(scrollProxy());
}

bool MusicLibraryView::isSongPressed() const {
    if (m_content != Content::songs)
        return false;
    // Only live cells are searched, so a pressed button that has scrolled out of the grid no
    // longer counts as pressed.
    for (const auto& [index, cell] : m_grid->cells())
        if (const auto* song = qobject_cast<const SongButtonView*>(cell.data()); song && song->isDown())
            return true;
    return false;
}

// QAbstractButton emits released() before clicked(), so rebuilding at once would take the button
// away before its click. The flag is tested again in the queued call because a rebuild() in
// between clears it, and filteredSongsChanged() waits once more if another song is down by then.
void MusicLibraryView::songPressEnded() {
    if (!m_songsWaitForPress)
        return;
    // After the click that the release makes.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_songsWaitForPress)
                filteredSongsChanged();
        },
        Qt::QueuedConnection);
}

bool MusicLibraryView::isShowingLoading() const {
    return m_content == Content::loading;
}

MusicModel::ScrollProxy MusicLibraryView::scrollProxy() {
    // The proxy may be called after the view is gone; the QPointer is null by then and the call
    // does nothing.
    const QPointer<MusicLibraryView> self(this);
    return [self](const QString& id) {
        if (self)
            self->scrollTo(id);
    };
}

void MusicLibraryView::scrollTo(const QString& songId) {
    if (m_content != Content::songs)
        return;
    // A song that the filter has removed is not found and nothing scrolls; an id listed twice
    // leads to its first place.
    for (qsizetype i = 0; i < m_shownSongs.size(); ++i)
        if (m_shownSongs[i].id() == songId) {
            m_grid->scrollToItem(int(i));
            return;
        }
}

namespace {

// Cards made from the model's list as it is when they come into view (no copy of it is kept, so a cover written
// into it never copies the whole list).
LazyGrid::Factory playlistCards(notch::NotchModel* model, MusicModel* musicModel) {
    return [model, musicModel](int index, QWidget* parent) -> QWidget* {
        const std::optional<QList<Playlist>>& playlists = model->playlists();
        // The list can have become shorter since the grid was told its count, so the index is
        // checked against the list as it is now.
        if (!playlists || index >= playlists->size())
            return nullptr;
        auto* card = new PlaylistCardView(playlists->at(index), parent);
        // The playlist as the card shows it when clicked (with the cover it has by then).
        QObject::connect(card, &QAbstractButton::clicked, model, [model, musicModel, card] {
            // A copy, because setCurrentPlaylist() leads to rebuild(), which replaces the cards,
            // and a reference into this one could be left dangling.
            const Playlist p = card->playlist();
            notch::withAnimation(pageSpring, [&] {
                model->setCurrentPlaylist(p);
                musicModel->setDidInitialScrollForPlaylist(std::nullopt);
                musicModel->setLastAutoScrolledSongID(std::nullopt);
            });
        });
        return card;
    };
}

} // namespace

bool MusicLibraryView::updateCovers() {
    // Only the live cards hold anything of the list: the rest are made from the model's list when they come.
    const std::optional<QList<Playlist>>& playlists = m_model->playlists();
    const qsizetype count = playlists ? playlists->size() : 0;
    // Equal counts also make the at() calls below valid: live indices lie below the grid's count,
    // and with no list at all both counts are 0 and there are no cells to visit.
    if (count != m_grid->count())
        return false;
    // All names are checked before any card is written, so a false result leaves every card as it
    // was for the rebuild.
    for (const auto& [index, cell] : m_grid->cells()) {
        const auto* card = qobject_cast<PlaylistCardView*>(cell.data());
        if (card && card->playlist().name != playlists->at(index).name)
            return false;
    }
    for (const auto& [index, cell] : m_grid->cells())
        if (auto* card = qobject_cast<PlaylistCardView*>(cell.data()))
            card->setPlaylist(playlists->at(index));
    return true;
}

void MusicLibraryView::updateCover(qsizetype index) {
    const std::optional<QList<Playlist>>& playlists = m_model->playlists();
    if (m_content != Content::playlists || !playlists || index >= playlists->size())
        return;
    // A playlist without a live card needs nothing, since the factory reads the cover from the
    // model when its card is made.
    if (auto* card = qobject_cast<PlaylistCardView*>(m_grid->cell(int(index))))
        card->setPlaylist(playlists->at(index));
}

std::pair<int, int> MusicLibraryView::shownPlaylistCards() const {
    if (m_content != Content::playlists)
        return {0, -1};
    return m_grid->liveRange();
}

// No open playlist means the cards; an open one means its filtered songs, or the loading view
// while there are none to read. A filter that matches nothing still counts as songs, with an empty
// grid.
void MusicLibraryView::rebuild() {
    // The songs are read afresh below, so a change that was waiting is covered by this rebuild.
    m_songsWaitForPress = false;
    const std::optional<Playlist> playlist = m_model->currentPlaylist();
    if (!playlist) {
        m_content = Content::playlists;
        m_shownSongs.clear();
        m_grid->setMetrics(playlistGridMetrics());
        m_grid->setItems(m_model->playlists() ? int(m_model->playlists()->size()) : 0,
                         playlistCards(m_model, m_musicModel));
    } else if (const std::optional<QList<Song>>& songs = m_musicModel->filteredSongs()) {
        m_content = Content::songs;
        m_shownSongs = *songs;
        m_grid->setMetrics(songGridMetrics());
        notch::NotchModel* model = m_model;
        // The factory keeps this list and the playlist for itself, so an index it is asked for
        // always means the song it was set up with, even after m_shownSongs has changed. QList
        // shares its data, so the copy is cheap.
        const QList<Song> shown = m_shownSongs;
        const Playlist current = *playlist;
        m_grid->setItems(int(shown.size()), [this, shown, current, model](int index, QWidget* parent) {
            auto* cell = new SongButtonView(shown.at(index), current, model, parent);
            connect(cell, &QAbstractButton::released, this, &MusicLibraryView::songPressEnded);
            return cell;
        });
    } else {
        m_content = Content::loading;
        m_shownSongs.clear();
        m_grid->setItems(0, {});
    }
    // Shown while songs load too, so that the back button can be reached.
    m_header->setVisible(playlist.has_value());
    m_loading->setVisible(m_content == Content::loading);
    // The header's width follows the name and the count, so it has to be centred again.
    placeChildren();
    updateHotkey();
    // Told here as well as on liveRangeChanged, as another list can fill the same range of
    // indices.
    if (m_content == Content::playlists)
        emit shownPlaylistCardsChanged();
}

GridMetrics MusicLibraryView::playlistGridMetrics() const {
    GridMetrics metrics;
    metrics.groups = 1;
    metrics.minItemWidth = PlaylistCardView::coverSide;
    metrics.columnSpacing = 16;
    metrics.rowSpacing = 16;
    // Has to equal what paintEvent() draws: 90 + 6 + the caption, which makes 110 for a caption 14
    // high.
    metrics.itemHeight = PlaylistCardView::coverSide + cardSpacing + captionHeight();
    metrics.padding = QMarginsF(contentPaddingX, stackSpacing, contentPaddingX, 0);
    return metrics;
}

GridMetrics MusicLibraryView::songGridMetrics() const {
    // Room for the floating header above, and for the search overlay below while it shows.
    GridMetrics metrics;
    metrics.groups = 3;
    metrics.minItemWidth = 180;
    metrics.columnSpacing = 5;
    metrics.rowSpacing = 8;
    metrics.itemHeight = SongButtonView::itemHeight();
    // Comes to 36 + 12 + 16 = 64 at the top, and at the bottom to 16, or 16 + 12 + 24 = 52 while
    // searching.
    const double top = headerRoom + stackSpacing + defaultPadding;
    const double bottom = defaultPadding + (m_musicModel->isSearching() ? stackSpacing + searchRoom : 0);
    metrics.padding = QMarginsF(contentPaddingX + defaultPadding, top, contentPaddingX + defaultPadding, bottom);
    return metrics;
}

void MusicLibraryView::placeChildren() {
    m_scroll->setGeometry(rect());
    // A long playlist name cannot push the bar past the margins: in a view 400 wide it gets at
    // most 384 and starts at 8.
    const QSize header = m_header->sizeHint().boundedTo(QSize(width() - 2 * int(headerMarginX), height()));
    m_header->setGeometry((width() - header.width()) / 2, int(headerMarginY), header.width(), header.height());
    // The bar floats over the scroll area, its sibling, so it must be above it in the stacking
    // order.
    m_header->raise();
    const QSize loading = m_loading->sizeHint();
    m_loading->setGeometry((width() - loading.width()) / 2, int(headerRoom + stackSpacing), loading.width(),
                           loading.height());
}

void MusicLibraryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void MusicLibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The songs may have come while the view was hidden, so the initial scroll is asked for again.
    m_musicModel->initialScrollIfNeeded(scrollProxy());
    updateHotkey();
}

void MusicLibraryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // isVisible() is already false here, so a hot key still held is given up.
    updateHotkey();
}

void MusicLibraryView::updateHotkey() {
    overlay::GlobalHotkey* hotkey = m_musicModel->searchHotkey();
    if (!hotkey)
        return;
    // Only an open playlist is asked for, not its songs, so the hot key is already held while they
    // load.
    const bool onScreen = isVisible() && m_model->isExpanded() && m_model->page() == notch::NotchPage::music &&
                          m_model->playlists() && m_model->currentPlaylist();
    // Acting only on a change keeps register and unregister in pairs, however often this is
    // called.
    if (onScreen && !m_hotkeyHeld) {
        hotkey->registerFor(m_model->appSettings()->searchShortcut());
        m_hotkeyHeld = true;
    } else if (!onScreen && m_hotkeyHeld) {
        hotkey->unregister();
        m_hotkeyHeld = false;
    }
}

} // namespace orvanta::music
