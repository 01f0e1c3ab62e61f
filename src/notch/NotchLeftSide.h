#pragma once
// The left side of the collapsed notch: the notch icon, the model-download ring, the assistant's working
// indicator and the terminal's current line or command. A click (or a drag of 10 pt) opens the terminal page.
#include "notch/NotchGestures.h"
#include "notch/NotchViewRegistry.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace orvanta::platform {
class SpringAnimation;
}

namespace orvanta::notch {

class NotchCapsule;
class NotchModel;

// What the left side is made of, from the model's state.
struct LeftSideInputs {
    bool isExpanded = false;
    bool isHighlighted = false;
    bool isIdleMinimal = false;
    QString notchIcon = QStringLiteral("ufo");
    QString currentRandomIcon = QStringLiteral("apple.terminal");
    double notchIconSize = 18;
    bool enableCurrentLineDisplay = true;
    // The selected tab's current line when present and not empty, and its running command likewise.
    std::optional<QString> currentLine;
    std::optional<QString> currentCommand;
    AssistantActivity activity;
};

struct LeftSideContent {
    enum class IconKind { animated, symbol };
    enum class Capsule { none, line, command };

    bool visible = false;
    QString iconId;
    IconKind iconKind = IconKind::symbol;
    // Animated icons: the square frame they sit in and the factor their own frame is scaled by.
    double iconFrameSide = 0;
    double iconScale = 1;
    double iconTrailingPadding = 0;
    // Symbols: drawn at this font size.
    double symbolSize = 0;
    std::optional<double> downloadProgress;
    bool working = false;
    Capsule capsule = Capsule::none;
    QString capsuleText;

    friend bool operator==(const LeftSideContent&, const LeftSideContent&) = default;
};

LeftSideContent leftSideContent(const LeftSideInputs& in);

// The text under "Downloading Agent Model": the whole percentage, "% • " and the model file's size.
QString downloadDetailText(double progress, double physicalMemoryGiB);

class LeftSideView : public PressArea {
    Q_OBJECT
  public:
    explicit LeftSideView(NotchModel* model, QWidget* parent = nullptr);

    LeftSideInputs inputs() const;
    const LeftSideContent& content() const { return m_content; }
    // The height the row needs.
    double contentHeight() const;
    NotchCapsule* capsule() const { return m_capsule; }
    // Where the icon sits (its square frame), for tests and screenshots.
    QRectF iconRect() const { return m_iconRect; }
    NotchLayer* iconLayer() const { return m_iconLayer; }

    // Re-reads the model.
    void refresh();
    // How many icon frames went straight to the window (tests).
    int directFrames() const { return m_directFrames; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void released(PressGesture::Kind kind) override;

  private:
    void layoutRow();
    void iconChanged();
    void paintIcon(QPainter& painter);
    void updateLayers();
    void setHoverProgress(double progress);
    QSizeF iconBox() const;
    // Where an animated icon's own frame is drawn: scaled about the centre of its square.
    QRectF animatedIconRect() const;
    double downloadColumnWidth() const;
    double phraseWidth() const;

    NotchModel* m_model;
    LeftSideContent m_content;
    bool m_highlighted = false;
    double m_hoverProgress = 0;
    double m_displayedProgress = 0;
    QPointer<platform::SpringAnimation> m_hoverAnimation;
    QPointer<QVariantAnimation> m_progressAnimation;
    NotchCapsule* m_capsule = nullptr;
    QPointer<NotchLayer> m_iconLayer;
    QString m_iconLayerId;
    QPointer<NotchLayer> m_thinkingLayer;
    int m_thinkingLayerType = -1;
    QRectF m_iconRect;
    QRectF m_ringRect;
    QRectF m_downloadTextRect;
    QRectF m_workingRect;
    QRectF m_phraseRect;
    int m_directFrames = 0;
};

} // namespace orvanta::notch
