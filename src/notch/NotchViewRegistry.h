#pragma once
// Where the views of other parts of the application plug into the notch. The notch asks here for each page
// of the expanded notch, each animated icon, background and particle effect, the now-playing indicator, the
// analysis bubble, the assistant's thinking icon and the About panel; what nobody registered shows in its
// least form (an empty page area of the page's size, the plain icon, a black background, no effect).
// Register at start-up, before the overlay window is built. Main thread only.
#include "notch/NotchGeometry.h"
#include "settings/AppearanceEnums.h"

#include <QHash>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace orvanta::notch {

class NotchModel;

// An animated drawing the notch hosts (an icon, a background, a particle effect). It keeps its own clock,
// running timers only while it exists, and says when its picture changed; the host decides where, at which
// size and under which clip it is painted.
class NotchLayer : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Paints the current frame into `rect`.
    virtual void paint(QPainter& painter, const QRectF& rect) = 0;
    // The area painting into `rect` may reach (particles fly beyond their frame); repainted on changed().
    virtual QRectF paintBounds(const QRectF& rect) const { return rect; }
    // A host stops what it does not show (and starts it again); a drawing that cannot stop keeps running.
    virtual void setRunning(bool) {}
    virtual bool isRunning() const { return true; }

  signals:
    void changed();
};

// An animated background: fills the rectangle it is given, drawn y-up, and keeps the band of physicalNotchRatio ×
// its height black along the bottom edge; at the middle of the top edge, under the physical notch, it fades into
// black. The notch sets the ratio at every layout: a ratio equal to the one held changes nothing.
class NotchBackgroundLayer : public NotchLayer {
    Q_OBJECT
  public:
    using NotchLayer::NotchLayer;
    virtual void setPhysicalNotchRatio(double ratio) = 0;
};

// The area a particle effect is made for; a change of any number builds the effect anew.
struct SpecialEffectGeometry {
    double width = 0;
    double height = 0;
    double distance = 0;
    double notchWidth = 0;
    double notchHeight = 0;
    // The five numbers joined by "-".
    QString identity() const;
    friend bool operator==(const SpecialEffectGeometry&, const SpecialEffectGeometry&) = default;
};

// The size the notch gives a plugged-in view: its size hint within its minimum and maximum sizes (a view without
// a hint of its own takes the size its bounds fix). The notch lays out again when the view posts a layout request
// (QWidget::updateGeometry()).
QSize preferredSize(const QWidget& view);

class NotchViewRegistry {
  public:
    static NotchViewRegistry& shared();

    // Page content of the expanded notch, created each time its page is shown.
    using PageFactory = std::function<QWidget*(NotchModel* model, QWidget* parent)>;
    void setPageView(NotchPage page, PageFactory factory) { m_pages.insert(page, std::move(factory)); }
    PageFactory pageView(NotchPage page) const { return m_pages.value(page); }

    // Animated notch icons by id. Each draws into its own fixed frame (animatedIconFrame), which the collapsed
    // notch scales.
    using LayerFactory = std::function<NotchLayer*(QObject* parent)>;
    void setAnimatedIcon(const QString& id, LayerFactory factory) { m_icons.insert(id, std::move(factory)); }
    LayerFactory animatedIcon(const QString& id) const { return m_icons.value(id); }
    // The frame an animated icon draws in, by id; nothing for an id that names no animated icon.
    static std::optional<QSizeF> animatedIconFrame(const QString& id);

    // Animated backgrounds by background id, created while the notch is expanded.
    using BackgroundFactory = std::function<NotchBackgroundLayer*(double physicalNotchRatio, QObject* parent)>;
    void setBackgroundView(const QString& id, BackgroundFactory factory) {
        m_backgrounds.insert(id, std::move(factory));
    }
    BackgroundFactory backgroundView(const QString& id) const { return m_backgrounds.value(id); }

    // Particle effects around the notch.
    using EffectFactory = std::function<NotchLayer*(const SpecialEffectGeometry& geometry, QObject* parent)>;
    void setEffectView(settings::SpecialEffect effect, EffectFactory factory) {
        m_effects.insert(effect, std::move(factory));
    }
    EffectFactory effectView(settings::SpecialEffect effect) const { return m_effects.value(effect); }

    // The assistant's animated thinking icon of an animation type, drawn into a 16 × 16 frame; only its shape
    // and alpha are used.
    using ThinkingIconFactory = std::function<NotchLayer*(int animationType, QObject* parent)>;
    void setThinkingIcon(ThinkingIconFactory factory) { m_thinkingIcon = std::move(factory); }
    const ThinkingIconFactory& thinkingIcon() const { return m_thinkingIcon; }

    // The thinking phrase shown while the assistant works, by the assistant's phrase index: its text and the
    // animation type of its icon. Without one the collapsed notch shows the icon alone.
    struct ThinkingPhrase {
        QString text;
        int animationType = 0;
    };
    using ThinkingPhraseLookup = std::function<ThinkingPhrase(int index)>;
    void setThinkingPhrases(ThinkingPhraseLookup lookup) { m_thinkingPhrases = std::move(lookup); }
    ThinkingPhrase thinkingPhrase(int index) const {
        return m_thinkingPhrases ? m_thinkingPhrases(index) : ThinkingPhrase{};
    }

    // The now-playing indicator beside the collapsed notch (it gets no clicks) and the analysis bubble under
    // the notch.
    using WidgetFactory = std::function<QWidget*(NotchModel* model, QWidget* parent)>;
    void setNowPlayingView(WidgetFactory factory) { m_nowPlaying = std::move(factory); }
    const WidgetFactory& nowPlayingView() const { return m_nowPlaying; }
    void setAnalysisBubbles(WidgetFactory factory) { m_analysisBubbles = std::move(factory); }
    const WidgetFactory& analysisBubbles() const { return m_analysisBubbles; }

    // Brings the About panel to the front, centred; nothing while there is no panel.
    void setShowAboutPanel(std::function<void()> show) { m_showAboutPanel = std::move(show); }
    void showAboutPanel() const {
        if (m_showAboutPanel)
            m_showAboutPanel();
    }

    // Forgets every registration (tests).
    void clear() { *this = NotchViewRegistry(); }

  private:
    QHash<NotchPage, PageFactory> m_pages;
    QHash<QString, LayerFactory> m_icons;
    QHash<QString, BackgroundFactory> m_backgrounds;
    QHash<settings::SpecialEffect, EffectFactory> m_effects;
    ThinkingIconFactory m_thinkingIcon;
    ThinkingPhraseLookup m_thinkingPhrases;
    WidgetFactory m_nowPlaying;
    WidgetFactory m_analysisBubbles;
    std::function<void()> m_showAboutPanel;
};

// What the collapsed notch shows of the assistant: the model download and the assistant at work, as the
// model-file service and the assistant report them.
struct AssistantActivity {
    // The model file downloads: its progress, 0 … 1.
    std::optional<double> modelDownloadProgress;
    bool isProcessing = false;
    bool isUpdatingTopics = false;
    // The thinking phrase shown while it works, and the animation type of its icon.
    QString phraseText;
    int phraseAnimationType = 0;

    bool isWorking() const { return isProcessing || isUpdatingTopics; }
    friend bool operator==(const AssistantActivity&, const AssistantActivity&) = default;
};

class AssistantActivitySource : public QObject {
    Q_OBJECT
  public:
    static AssistantActivitySource& shared();
    const AssistantActivity& activity() const { return m_activity; }
    void setActivity(const AssistantActivity& activity);
    // Keeps the activity current from the application's model-file service and assistant (once; the notch of
    // the application's own model asks for it).
    void followServices();

  signals:
    void activityChanged();

  private:
    void readServices();

    AssistantActivity m_activity;
    bool m_following = false;
};

} // namespace orvanta::notch
