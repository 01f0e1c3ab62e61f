/*
 * Builds the music page and keeps its parts in step with the notch model and the player. Model and
 * player signals lead to refreshSections(), which decides from current state which parts exist and
 * then lays them out. Each appearance asks for the playlists; their arrival goes into the model,
 * which brings up the library, whose visible cards then get their covers a few at a time. Answers
 * come back later, so each carries the generation of the appearance that asked and is dropped once
 * a newer one has begun. That counter is shared by all instances of the page, so one appearing
 * also supersedes another's pending loads.
 */
#include "music/NotchMusicView.h"

#include "music/AMBridge.h"
#include "music/MusicIPC.h"
#include "music/MusicLibraryView.h"
#include "music/MusicModel.h"
#include "music/MusicPlayer.h"
#include "music/MusicPlayerSection.h"
#include "music/MusicSearchOverlayView.h"
#include "music/MusicServices.h"
#include "music/MusicViewStyle.h"
#include "music/NowPlayingView.h"
#include "notch/Animation.h"
#include "notch/NotchContextMenu.h"
#include "notch/NotchModel.h"
#include "notch/NotchPages.h"
#include "notch/NotchViewRegistry.h"
#include "settings/AppSettings.h"

#include "platform/MpdEndpoint.h"
#include "platform/Symbols.h"
#include "platform/TextStyles.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>

namespace orvanta::music {

namespace {

constexpr double paddingX = 16;
constexpr double paddingY = 8;
constexpr double columnSpacing = 16;
constexpr double searchBottom = 10;
constexpr double pageMinimumWidth = 330;
constexpr double favoriteReadBackDelay = 0.3;

// Every appearance gets a newer number; results of an older one are dropped.
quint64 latestAppearance = 0;

// The page's empty state: a symbol over a line or two of text, centred.
class EmptyStateView : public QWidget {
  public:
    using QWidget::QWidget;
    // The text is painted rather than held by a label, so it is also set as the accessible name
    // for screen readers to find.
    void setText(const QString& text) {
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return m_text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double size = platform::textStyleSize(platform::TextStyle::largeTitle);
        const QRectF icon(0, paddingX, width(), size * platform::symbolScale);
        platform::drawSymbol(p, QStringLiteral("music.note.list"), icon, withOpacity(secondaryColour(), 0.5), size);
        p.setFont(platform::textStyleFont(platform::TextStyle::subheadline));
        p.setPen(withOpacity(secondaryColour(), 0.9));
        p.drawText(QRectF(paddingX, icon.bottom() + paddingX, width() - 2 * paddingX, height()),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_text);
    }

  private:
    QString m_text;
};

} // namespace

NotchMusicView::NotchMusicView(notch::NotchModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_musicModel(new MusicModel(model, this)),
      m_header(new PlayerHeaderView(model, this)), m_seek(new SeekRowView(model, m_musicModel, this)),
      m_transport(new TransportRowView(model, this)), m_emptyState(new EmptyStateView(this)) {
    m_emptyState->hide();
    setMinimumWidth(int(pageMinimumWidth));
    // A click on the page takes the keyboard from the search field, which closes the search.
    setFocusPolicy(Qt::ClickFocus);
    // The button lambdas outlive this constructor. They refer to the model's own player, so the
    // model must live as long as the page.
    const MusicPlayer& player = model->musicPlayer();
    connect(m_transport->favoriteButton(), &QAbstractButton::clicked, this, &NotchMusicView::toggleFavorite);
    connect(m_transport->previousButton(), &QAbstractButton::clicked, this, [&player] { player.previousTrack(); });
    connect(m_transport->playPauseButton(), &QAbstractButton::clicked, this, [&player] { player.playPause(); });
    connect(m_transport->nextButton(), &QAbstractButton::clicked, this, [&player] { player.nextTrack(); });
    connect(m_transport->repeatButton(), &QAbstractButton::clicked, this, &NotchMusicView::cycleRepeatMode);

    for (auto signal : {&notch::NotchModel::playlistsChanged, &notch::NotchModel::currentPlaylistChanged,
                        &notch::NotchModel::songsChanged})
        connect(model, signal, this, &NotchMusicView::refreshSections);
    connect(model, &notch::NotchModel::nowPlayingTotalDurationChanged, this, &NotchMusicView::refreshSections);
    connect(model, &notch::NotchModel::isStartingToPlayChanged, this, &NotchMusicView::refreshSections);
    connect(model, &notch::NotchModel::nowPlayingNameChanged, this, &NotchMusicView::refreshSections);
    connect(model, &notch::NotchModel::pageChanged, this, &NotchMusicView::refreshSections);
    connect(model, &notch::NotchModel::geometryChanged, this, &QWidget::updateGeometry);
    connect(m_musicModel, &MusicModel::isSearchingChanged, this, &NotchMusicView::refreshSections);
    connect(&model->musicServices().ipc, &MusicIPC::playerProblemChanged, this, &NotchMusicView::playerProblemChanged);
    // The signals report only later changes, so the state at construction is read once here, after
    // all the children exist.
    refreshSections();
}

// A player problem outranks an empty library, since nothing can be said about the library of a
// player that cannot be used. A socket is named by its path alone, a network endpoint as host and
// port, such as localhost:6600. The endpoint is asked for anew on each call.
QString NotchMusicView::emptyStateText() const {
    switch (m_model->musicServices().ipc.playerProblem()) {
    case PlayerProblem::unreachable: {
        const platform::MpdEndpoint endpoint = m_model->musicServices().ipc.endpointSource()();
        const QString where =
            endpoint.isSocket() ? endpoint.host : endpoint.host + QLatin1Char(':') + QString::number(endpoint.port);
        return QStringLiteral("Can't reach the music player at ") + where + QStringLiteral(". Is mpd running?");
    }
    case PlayerProblem::needsPassword:
        return QStringLiteral("The music player wants a password (set MPD_HOST=password@host)");
    case PlayerProblem::none:
        break;
    }
    return m_libraryEmpty ? QStringLiteral("The music library is empty") : QString();
}

// A hidden page only refreshes its sections here; it loads when it is next shown.
void NotchMusicView::playerProblemChanged(PlayerProblem problem) {
    refreshSections();
    // Usable again: what the page showed came from a player it could not use.
    if (problem == PlayerProblem::none && isVisible())
        appeared();
}

NotchMusicView::~NotchMusicView() = default;

// Null whenever refreshSections() has the library taken down, so callers must check. It is defined
// here because converting the QPointer needs the complete type, which the header only declares.
MusicLibraryView* NotchMusicView::library() const {
    return m_library;
}

MusicSearchOverlayView* NotchMusicView::searchOverlay() const {
    return m_search;
}

// The same class serves two pages. Only the notification has its own size; while the model is on
// any other page, the view still asks for the music page's.
QSize NotchMusicView::sizeHint() const {
    const notch::NotchPage page =
        m_model->page() == notch::NotchPage::nowPlayingNotification ? m_model->page() : notch::NotchPage::music;
    return notch::pageContentSize(*m_model, page);
}

// The callbacks hold the model and not this view, so the read-back still reaches the model if the
// page is closed meanwhile. The model is changed before sending because the player is handed a
// reader of its value, not the value itself.
void NotchMusicView::toggleFavorite() {
    // The heart changes at once; the player's answer, read back 0.3 s after it was told, wins.
    m_model->setNowPlayingIsFavorite(!m_model->nowPlayingIsFavorite());
    notch::NotchModel* model = m_model;
    model->musicPlayer().sendFavorite(model->favoriteReader(), model, [model] {
        model->scheduler().schedule(favoriteReadBackDelay, model, [model] {
            model->musicPlayer().readFavorite(model, [model](bool favourite) { model->setNowPlayingIsFavorite(favourite); });
        });
    });
}

// Steps from off to one to all and back to off.
void NotchMusicView::cycleRepeatMode() {
    const RepeatMode next = m_model->repeatMode() == RepeatMode::off   ? RepeatMode::one
                            : m_model->repeatMode() == RepeatMode::one ? RepeatMode::all
                                                                       : RepeatMode::off;
    m_model->setRepeatMode(next);
    // The job sends the mode the model holds when it runs.
    m_model->musicPlayer().sendRepeatMode(m_model->repeatModeReader());
}

// Can run at any time and any number of times, as parts are made or removed only when the wanted
// state differs from the present one. The order matters: the search depends on the library, the
// layout on which parts exist, and the cover loads on the cards having been laid out.
void NotchMusicView::refreshSections() {
    const QString problem = emptyStateText();
    const bool musicPage = m_model->page() == notch::NotchPage::music;
    // The member is declared as a plain QWidget because the class is local to this file; the
    // constructor always puts an EmptyStateView there, which makes the cast valid.
    static_cast<EmptyStateView*>(m_emptyState)->setText(problem);
    m_emptyState->setVisible(musicPage && !problem.isEmpty());
    m_transport->setPlayerState(m_model->musicServices().ipc.playerProblem(), m_libraryEmpty);
    const bool library = musicPage && m_model->playlists().has_value() && problem.isEmpty();
    const bool libraryComes = library && !m_library;
    if (libraryComes) {
        m_library = new MusicLibraryView(m_model, m_musicModel, this);
        connect(m_library, &MusicLibraryView::shownPlaylistCardsChanged, this, &NotchMusicView::loadCovers);
        m_library->show();
    } else if (!library && m_library) {
        m_library->hide();
        m_library->deleteLater();
        m_library = nullptr;
    }
    // The overlay is given the library's scroll area, so it must not stay when the library goes.
    // Testing m_library here closes it in the same pass.
    const bool search = m_musicModel->isSearching() && m_model->currentPlaylist().has_value() && m_library;
    if (search && !m_search) {
        m_search = new MusicSearchOverlayView(m_musicModel, this);
        m_search->setResults(m_library->scrollArea());
        m_search->show();
    } else if (!search && m_search) {
        // Closed from inside itself (Escape, its button, its field losing focus): it goes on the next turn.
        m_search->hide();
        m_search->deleteLater();
        m_search = nullptr;
    }
    m_seek->setVisible(SeekRowView::isShown(*m_model));
    placeChildren();
    // Its cards, laid out now, want their covers (the notification page showed none).
    if (libraryComes)
        loadCovers();
}

// Stacks the parts from the top, with `y` as the next free position. A hidden seek row takes
// neither height nor spacing.
void NotchMusicView::placeChildren() {
    const QRectF content = QRectF(rect()).adjusted(paddingX, paddingY, -paddingX, -paddingY);
    double y = content.top();
    const QSize header = m_header->sizeHint().boundedTo(content.size().toSize());
    m_header->setGeometry(int(content.center().x() - header.width() / 2.0), int(y), header.width(), header.height());
    y += header.height() + columnSpacing;
    if (m_seek->isVisible()) {
        m_seek->setGeometry(int(content.left()), int(y), int(content.width()), m_seek->sizeHint().height());
        y += m_seek->height() + columnSpacing;
    }
    m_transport->setGeometry(int(content.left()), int(y), int(content.width()), m_transport->sizeHint().height());
    y += m_transport->height() + columnSpacing;
    // With 420 left below the transport the library gets 380, with 200 it gets 200, and when the
    // rows above already overrun the page it gets 0 rather than a negative height.
    const double libraryHeight = std::clamp(content.bottom() - y, 0.0, libraryMaxHeight);
    if (m_library)
        m_library->setGeometry(int(content.left()), int(y), int(content.width()), int(libraryHeight));
    // The same rectangle as the library's; the two never show together, because the library
    // requires the empty state's text to be empty.
    m_emptyState->setGeometry(int(content.left()), int(y), int(content.width()), int(libraryHeight));
    if (m_search) {
        const QSize size = m_search->sizeHint();
        m_search->setGeometry(int(content.center().x() - size.width() / 2.0),
                              int(content.bottom() - searchBottom - size.height()), size.width(), size.height());
        m_search->raise();
    }
}

void NotchMusicView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

// Spontaneous show events come from the window system, for instance when a window is restored, and
// do not count as an appearance.
void NotchMusicView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        appeared();
}

void NotchMusicView::appeared() {
    if (!m_model->appSettings()->enableAppleMusicIntegration())
        return;
    m_musicModel->setUserSliderValue(m_model->nowPlayingPosition());
    // Taking a new number makes every answer still under way for an earlier appearance out of
    // date, including those asked for by another instance.
    const quint64 generation = m_generation = ++latestAppearance;
    m_model->musicServices().bridge.getPlaylists(this, [this, generation](QList<Playlist> playlists) {
        if (generation != latestAppearance)
            return;
        m_libraryEmpty = false;
        // No playlists: the page says so when the player has no song at all.
        if (playlists.isEmpty())
            m_model->musicServices().bridge.isLibraryEmpty(this, [this, generation](bool empty) {
                // Checked again because a newer appearance may have begun between the two answers.
                if (generation != latestAppearance)
                    return;
                m_libraryEmpty = empty;
                refreshSections();
            });
        // Cleared first: the grid the new list makes may ask for covers at once.
        m_coversAsked.clear();
        notch::withAnimation(pageSpring, [&] { m_model->setPlaylists(playlists); });
        // The model's list is then the only one: a cover is written into it without copying it.
        playlists = {};
        // refreshSections() loads covers only for a library it has just made; this call serves one
        // that was already there. Doing both is harmless, since names already asked for are
        // skipped and the limit holds.
        loadCovers();
    });
}

// Fills the free slots. With cards 0 to 9 lacking covers, 0, 1 and 2 are started; when one of them
// answers, its callback comes back here and card 3 follows.
void NotchMusicView::loadCovers() {
    while (m_coverLoadsInFlight < concurrentCoverLoads && loadNextCover()) {
    }
}

// Starts at most one load and returns whether it did. False means that no shown card is left to
// ask for, or that the page has no library or has been superseded.
bool NotchMusicView::loadNextCover() {
    // A list of any length costs only the cards on screen: the rest are asked for when they scroll in.
    const std::optional<QList<Playlist>>& list = m_model->playlists();
    if (!m_library || !list || m_generation != latestAppearance)
        return false;
    const auto [first, last] = m_library->shownPlaylistCards();
    // The card range is held to the list at both ends, so a range that reaches past it is cut
    // short and an empty one starts nothing.
    for (int index = std::max(first, 0); index <= last && index < list->size(); ++index) {
        const Playlist playlist = list->at(index);
        if (!playlist.artwork.isNull() || m_coversAsked.contains(playlist.name))
            continue;
        // Noted before the load starts, so that neither the next pass nor a failed load asks for
        // the same name twice in one appearance.
        m_coversAsked.insert(playlist.name);
        ++m_coverLoadsInFlight;
        const quint64 generation = m_generation;
        m_model->musicServices().bridge.loadPlaylistArtwork(
            playlist, coverSize, m_model->backingScaleFactor(), this, [this, index, generation](Playlist loaded) {
                // Counted down before the generation check: a superseded load must give its slot
                // back too, or the count would never return to zero.
                --m_coverLoadsInFlight;
                if (generation != latestAppearance)
                    return;
                // Written only when a cover came, and only where that playlist still stands.
                if (!loaded.artwork.isNull())
                    m_model->setPlaylistArtwork(index, loaded.name, loaded.artwork);
                loadCovers();
            });
        return true;
    }
    return false;
}

// Accepting the press makes Qt deliver the matching release here; an ignored one would pass on to
// the parent.
void NotchMusicView::mousePressEvent(QMouseEvent* event) {
    m_tap.press(*event);
    event->accept();
}

void NotchMusicView::mouseReleaseEvent(QMouseEvent* event) {
    // A tap on the notification opens the full music page; elsewhere a tap does nothing.
    if (m_tap.release(*event) == notch::PressGesture::Kind::tap &&
        m_model->page() == notch::NotchPage::nowPlayingNotification)
        m_model->expand(notch::NotchPage::music, false, 3, false);
}

void NotchMusicView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = notch::makeNotchContextMenu(m_model, notch::NotchMenuCopy::music, this);
    menu->exec(event->globalPos());
    delete menu;
}

// Both pages use one factory, so the music page and the notification can be separate instances of
// the same class; each looks at the model's page to decide what to show. The parent passed in owns
// the view.
void registerMusicViews() {
    notch::NotchViewRegistry& registry = notch::NotchViewRegistry::shared();
    const auto page = [](notch::NotchModel* model, QWidget* parent) -> QWidget* {
        return new NotchMusicView(model, parent);
    };
    registry.setPageView(notch::NotchPage::music, page);
    registry.setPageView(notch::NotchPage::nowPlayingNotification, page);
    registry.setNowPlayingView(
        [](notch::NotchModel* model, QWidget* parent) -> QWidget* { return new NowPlayingView(model, parent); });
}

} // namespace orvanta::music
