/*
 * Shows the strip at the left of the collapsed notch: the icon, the model download, the
 * assistant's work and a capsule with the terminal's line or command. Signals from the model, the
 * settings and the activity source lead to refresh(), which gathers the inputs, has
 * leftSideContent() decide what to show, and updates the capsule and the animated layers.
 * layoutRow() then places the parts in rectangles, and paintEvent() draws those that are not
 * empty. The hover texts follow m_hoverProgress, which runs from 0 to 1 with the highlight.
 */
#include "notch/NotchLeftSide.h"

#include "notch/Animation.h"
#include "notch/NotchCapsule.h"
#include "notch/NotchIcons.h"
#include "notch/NotchModel.h"
#include "platform/PhysicalMemory.h"
#include "platform/Spring.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "platform/DirectRepaint.h"
#include "settings/AppSettings.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace orvanta::notch {

namespace {
constexpr double leadingPadding = 8;
constexpr double itemSpacing = 6;
constexpr double indicatorSide = 16;
constexpr double hoverScaleFrom = 0.95;

// Pixel sizes are whole numbers in QFont, so a fractional size is rounded to the nearest one.
QFont sized(const QFont& base, double pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(int(std::lround(pixels)));
    font.setWeight(weight);
    return font;
}

// Cuts off instead of rounding, so 0.456 gives "45" and a download just short of its end does not
// read 100.
QString percentText(double progress) {
    return QString::number(int(std::trunc(progress * 100)));
}
} // namespace

// Decides the content from the inputs alone, without touching the widget. For an expanded or idle
// minimal notch it returns early with the default content, which the rest of the class treats as
// nothing to show through `visible`.
LeftSideContent leftSideContent(const LeftSideInputs& in) {
    LeftSideContent c;
    if (in.isExpanded || in.isIdleMinimal)
        return c;
    c.visible = true;
    // "random" is a setting rather than an icon, so it is replaced here by the icon drawn for the
    // moment; later code sees only the real id.
    c.iconId = in.notchIcon == QLatin1String("random") ? in.currentRandomIcon : in.notchIcon;
    const double s = in.notchIconSize;
    const QString& id = c.iconId;
    if (NotchViewRegistry::animatedIconFrame(id)) {
        c.iconKind = LeftSideContent::IconKind::animated;
        // The flags sit in a square of the icon size, the others in one 14 pt larger; the UFO's own frame is
        // 56 pt, the others' 28 pt across.
        static const QStringList flags{QStringLiteral("transflag"), QStringLiteral("lgbtflag"),
                                       QStringLiteral("femboyflag"), QStringLiteral("lesbianflag")};
        // At icon size 18 a flag gets a side of 18 and a scale of 18 / 28, about 0.64; the UFO
        // gets 32 and 32 / 56, about 0.57; the others get 32 and 32 / 28, about 1.14.
        c.iconFrameSide = flags.contains(id) ? s : s + 14;
        const double base = id == QLatin1String("ufo") ? 56 : 28;
        c.iconScale = c.iconFrameSide / base;
        c.iconTrailingPadding = id == QLatin1String("nyancat") ? 2 : 0;
    } else {
        c.iconKind = LeftSideContent::IconKind::symbol;
        c.symbolSize = s;
    }
    const AssistantActivity& a = in.activity;
    c.downloadProgress = a.modelDownloadProgress;
    c.working = a.isWorking();
    // The capsule gives way while the notch is highlighted. The current line takes precedence over
    // the running command.
    if (in.enableCurrentLineDisplay && !in.isHighlighted) {
        if (in.currentLine) {
            c.capsule = LeftSideContent::Capsule::line;
            c.capsuleText = *in.currentLine;
        } else if (in.currentCommand) {
            c.capsule = LeftSideContent::Capsule::command;
            c.capsuleText = *in.currentCommand;
        }
    }
    return c;
}

// 0.456 with 32 GiB gives "45% • ~6.74GB". The comparison is strict, so exactly 16 GiB still names
// the smaller size.
QString downloadDetailText(double progress, double physicalMemoryGiB) {
    return percentText(progress) + QStringLiteral("% • ") +
           (physicalMemoryGiB > 16 ? QStringLiteral("~6.74GB") : QStringLiteral("~3.19GB"));
}

LeftSideView::LeftSideView(NotchModel* model, QWidget* parent) : PressArea(parent), m_model(model) {
    setAttribute(Qt::WA_NoSystemBackground);
    const settings::AppSettings* s = model->appSettings();
    // Shared by all the connections below. `this->` is needed inside, as the local variable hides
    // the method of the same name.
    auto refresh = [this] { this->refresh(); };
    connect(model, &NotchModel::geometryChanged, this, refresh);
    connect(model, &NotchModel::currentRandomIconChanged, this, refresh);
    connect(s, &settings::AppSettings::notchIconChanged, this, refresh);
    connect(s, &settings::AppSettings::notchIconColorChanged, this, refresh);
    connect(&AssistantActivitySource::shared(), &AssistantActivitySource::activityChanged, this, refresh);
    // Fills the view at once, since the signals report only later changes.
    refresh();
}

// Takes a snapshot of model, settings and activity, so that one refresh decides from one set of
// values.
LeftSideInputs LeftSideView::inputs() const {
    LeftSideInputs in;
    const settings::AppSettings* s = m_model->appSettings();
    in.isExpanded = m_model->isExpanded();
    in.isHighlighted = m_model->isHighlighted();
    in.isIdleMinimal = m_model->isIdleMinimal();
    in.notchIcon = s->notchIcon();
    in.currentRandomIcon = m_model->currentRandomIcon();
    in.notchIconSize = s->notchIconSize();
    in.enableCurrentLineDisplay = s->enableCurrentLineDisplay();
    in.currentLine = m_model->currentSessionLine();
    // The command is read only for an index below the number of sessions; otherwise it stays empty
    // and no command capsule appears.
    if (m_model->selectedSessionIndex() < m_model->terminalSessions().size())
        in.currentCommand = m_model->currentSessionCommand();
    in.activity = AssistantActivitySource::shared().activity();
    return in;
}

// Brings the widget in line with the current state. The order matters: the highlight and the
// download are first compared with the values of the last refresh, then the new content is stored,
// and only then are the children and the layout derived from it.
void LeftSideView::refresh() {
    const LeftSideContent content = leftSideContent(inputs());
    const bool highlighted = m_model->isHighlighted();
    if (highlighted != m_highlighted) {
        m_highlighted = highlighted;
        // The hover texts come and go with the highlight's animation: a fade with a scale from 95 %.
        const std::optional<platform::Spring> spring = currentAnimation();
        if (spring && isVisible()) {
            // A spring can overshoot its target, so its values are clamped to 0 to 1 before they
            // serve as opacity and scale.
            startSpring(m_hoverAnimation, *spring, m_hoverProgress, highlighted ? 1.0 : 0.0, this,
                        [this](const QVariant& v) { setHoverProgress(std::clamp(v.toDouble(), 0.0, 1.0)); });
        } else {
            // Without an animation, or while hidden, the progress jumps to its end value. The old
            // spring is stopped first so that it cannot overwrite it.
            stopSpring(m_hoverAnimation);
            setHoverProgress(highlighted ? 1 : 0);
        }
    }
    // An unchanged progress is skipped, so refreshes for other reasons do not restart the arc's
    // animation.
    if (content.downloadProgress && content.downloadProgress != m_content.downloadProgress) {
        // The arc follows a new progress linearly over 0.3 s.
        const double target = *content.downloadProgress;
        // Stopped before a new one starts, so only one animation writes m_displayedProgress. The
        // next begins from the value now shown: interrupted at 0.42 on the way to 0.45, the arc
        // goes on from 0.42.
        if (m_progressAnimation)
            m_progressAnimation->stop();
        // The first progress of a download has nothing to move from, so it is shown at once, as it
        // is in a hidden view.
        if (m_content.downloadProgress && isVisible()) {
            auto* animation = new QVariantAnimation(this);
            animation->setDuration(300);
            animation->setStartValue(m_displayedProgress);
            animation->setEndValue(target);
            connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_displayedProgress = v.toDouble();
                // Only the ring is repainted, as an arc step moves nothing else.
                update(m_ringRect.toAlignedRect());
            });
            m_progressAnimation = animation;
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            m_displayedProgress = target;
        }
    }
    // Stored after the comparison above, which needs the old progress, and before the calls below,
    // which read m_content.
    m_content = content;

    // For content without a capsule this yields `command`, which goes unused because the next
    // branch removes the capsule.
    const NotchCapsule::Kind wanted =
        content.capsule == LeftSideContent::Capsule::line ? NotchCapsule::Kind::line : NotchCapsule::Kind::command;
    if (content.capsule == LeftSideContent::Capsule::none || !content.visible) {
        delete m_capsule;
        m_capsule = nullptr;
    } else {
        // The kind is passed to the capsule's constructor, so a change between line and command
        // replaces the widget; within one kind only colour and text are updated.
        if (m_capsule && m_capsule->kind() != wanted) {
            delete m_capsule;
            m_capsule = nullptr;
        }
        if (!m_capsule) {
            m_capsule = new NotchCapsule(wanted, true, this, &m_model->scheduler());
            m_capsule->show();
        }
        m_capsule->setColour(m_model->notchIconColor());
        m_capsule->setText(content.capsuleText);
    }
    updateLayers();
    // Runs after the capsule and its text are set, since the row reads the capsule's size hint.
    layoutRow();
    // Tells the surrounding layout that the size hint may have changed.
    updateGeometry();
    update();
}

// Creates, keeps or deletes the two animated layers to match m_content. A layer that still fits is
// kept, so its animation does not start over at each refresh.
void LeftSideView::updateLayers() {
    // Animated icons and the thinking icon run only while they are shown.
    const bool animatedIcon = m_content.visible && m_content.iconKind == LeftSideContent::IconKind::animated;
    // The factory is empty for a symbol icon or an animated icon that is not registered. No layer
    // is made then, and paintIcon() draws a symbol or the still form.
    const NotchViewRegistry::LayerFactory iconFactory =
        animatedIcon ? NotchViewRegistry::shared().animatedIcon(m_content.iconId) : nullptr;
    if (!iconFactory || m_iconLayerId != m_content.iconId) {
        delete m_iconLayer.data();
        m_iconLayerId.clear();
    }
    if (iconFactory && !m_iconLayer) {
        m_iconLayer = iconFactory(this);
        m_iconLayerId = m_content.iconId;
        // An animated icon may draw beyond its square (the scaled cat, the blinking eye, the orbiting saucer).
        if (m_iconLayer)
            connect(m_iconLayer, &NotchLayer::changed, this, &LeftSideView::iconChanged);
    }

    const int type = AssistantActivitySource::shared().activity().phraseAnimationType;
    const auto& thinkingFactory = NotchViewRegistry::shared().thinkingIcon();
    const bool thinking = m_content.visible && m_content.working && thinkingFactory;
    // A different animation type needs another layer, so the old one is deleted here and a new one
    // made below.
    if (!thinking || type != m_thinkingLayerType) {
        delete m_thinkingLayer.data();
        m_thinkingLayerType = -1;
    }
    if (thinking && !m_thinkingLayer) {
        m_thinkingLayer = thinkingFactory(type, this);
        m_thinkingLayerType = type;
        if (m_thinkingLayer)
            connect(m_thinkingLayer, &NotchLayer::changed, this, [this] { update(m_workingRect.toAlignedRect()); });
    }
}

// The room the icon takes in the row. An animated icon counts as its square plus trailing padding,
// so the cat at size 18 takes 34 by 32 even though its drawing is wider.
QSizeF LeftSideView::iconBox() const {
    if (!m_content.visible)
        return {};
    if (m_content.iconKind == LeftSideContent::IconKind::animated)
        return {m_content.iconFrameSide + m_content.iconTrailingPadding, m_content.iconFrameSide};
    return platform::symbolSize(m_content.iconId, m_content.symbolSize);
}

// Returns the wider of the two text lines, or 0 while nothing is hovered, in which case
// layoutRow() leaves the column out.
double LeftSideView::downloadColumnWidth() const {
    if (!m_content.downloadProgress || m_hoverProgress <= 0)
        return 0;
    const QFontMetricsF title(sized(font(), 9, QFont::Medium));
    const QFontMetricsF detail(sized(font(), 8, QFont::Normal));
    // Measured with a fixed 32 GiB, so this width does not vary with the machine's memory; the
    // painted text is shortened if it does not fit.
    return std::max(title.horizontalAdvance(QStringLiteral("Downloading Agent Model")),
                    detail.horizontalAdvance(downloadDetailText(*m_content.downloadProgress, 32)));
}

double LeftSideView::phraseWidth() const {
    if (!m_content.working || m_hoverProgress <= 0)
        return 0;
    return QFontMetricsF(sized(font(), 9, QFont::Medium))
        .horizontalAdvance(AssistantActivitySource::shared().activity().phraseText);
}

// The tallest of the parts now shown. The download column counts both its lines and the 1 pt
// between them, but only while hover texts are visible.
double LeftSideView::contentHeight() const {
    if (!m_content.visible)
        return 0;
    double h = iconBox().height();
    if (m_content.downloadProgress || m_content.working)
        h = std::max(h, indicatorSide);
    if (m_content.downloadProgress && m_hoverProgress > 0)
        h = std::max(h, QFontMetricsF(sized(font(), 9, QFont::Medium)).height() + 1 +
                            QFontMetricsF(sized(font(), 8, QFont::Normal)).height());
    if (m_capsule)
        h = std::max(h, double(m_capsule->sizeHint().height()));
    return h;
}

// Lists the visible parts from left to right, shares out the width and then assigns the
// rectangles.
void LeftSideView::layoutRow() {
    // An empty rectangle means "not shown" to the painting code, so all are cleared before some
    // are set again.
    m_iconRect = m_ringRect = m_downloadTextRect = m_workingRect = m_phraseRect = QRectF();
    if (!m_content.visible)
        return;
    // The row fits the side's width: the icons keep their size, the texts and the capsule share the rest, the
    // narrowest first (texts that do not fit end in an ellipsis).
    struct Item {
        QRectF* rect; // null for the capsule
        double width;
        double height;
        bool compressible;
    };
    QList<Item> items;
    const QSizeF icon = iconBox();
    if (!icon.isEmpty())
        items.append({&m_iconRect, icon.width(), icon.height(), false});
    if (m_content.downloadProgress) {
        items.append({&m_ringRect, indicatorSide, indicatorSide, false});
        if (const double w = downloadColumnWidth(); w > 0)
            items.append({&m_downloadTextRect, w, contentHeight(), true});
    }
    if (m_content.working) {
        items.append({&m_workingRect, indicatorSide, indicatorSide, false});
        if (const double w = phraseWidth(); w > 0)
            items.append({&m_phraseRect, w, indicatorSide, true});
    }
    // The infinite width makes the capsule last in the sharing, so it takes whatever the texts
    // leave.
    if (m_capsule)
        items.append({nullptr, std::numeric_limits<double>::infinity(), double(m_capsule->sizeHint().height()), true});

    // The max keeps an empty row from counting -1 gaps. In a width of 140 with a 32 pt icon and a
    // capsule, 140 - 8 - 6 - 32 leaves 94 for the capsule.
    double available = width() - leadingPadding - itemSpacing * double(std::max<qsizetype>(0, items.size() - 1));
    // Holds pointers into `items`, which must not grow from here on. Sorting these pointers leaves
    // the order on screen alone.
    QList<Item*> shared;
    for (Item& item : items) {
        if (item.compressible)
            shared.append(&item);
        else
            available -= item.width;
    }
    std::sort(shared.begin(), shared.end(), [](const Item* a, const Item* b) { return a->width < b->width; });
    // Each part takes at most an equal share of what is left, and the unused rest passes on. With
    // 100 left, a 30 pt text takes 30 of its 50 and the capsule gets 70; in the opposite order the
    // capsule would stop at 50 and 20 would go unused.
    for (qsizetype i = 0; i < shared.size(); ++i) {
        // When the fixed parts already overfill the row, the share is 0, and texts of width 0 are
        // not painted.
        const double share = std::max(0.0, available) / double(shared.size() - i);
        shared[i]->width = std::min(shared[i]->width, share);
        available -= shared[i]->width;
    }

    const double mid = height() / 2.0;
    double x = leadingPadding;
    for (const Item& item : items) {
        const QRectF r(x, mid - item.height / 2, item.width, item.height);
        if (item.rect)
            *item.rect = r;
        else
            m_capsule->setGeometry(r.toAlignedRect());
        x += item.width + itemSpacing;
    }
}

// The result may be larger than the square: a 56 × 28 frame at icon size 18 becomes 64 × 32 on a
// 32 pt square and hangs over by 16 on either side.
QRectF LeftSideView::animatedIconRect() const {
    // The icon's own frame, scaled about the centre of its square.
    const QSizeF own = NotchViewRegistry::animatedIconFrame(m_content.iconId).value_or(QSizeF(28, 28));
    const QRectF square(m_iconRect.topLeft(), QSizeF(m_content.iconFrameSide, m_content.iconFrameSide));
    QRectF drawn(QPointF(), own * m_content.iconScale);
    drawn.moveCenter(square.center());
    return drawn;
}

void LeftSideView::setHoverProgress(double progress) {
    if (progress == m_hoverProgress)
        return;
    // Text columns enter or leave the row only when the progress crosses 0. Values in between
    // change just opacity and scale, so a repaint is enough.
    const bool layoutChanges = (progress > 0) != (m_hoverProgress > 0);
    m_hoverProgress = progress;
    if (layoutChanges) {
        layoutRow();
        updateGeometry();
    }
    update();
}

void LeftSideView::resizeEvent(QResizeEvent* event) {
    PressArea::resizeEvent(event);
    layoutRow();
}

void LeftSideView::iconChanged() {
    if (!m_iconLayer)
        return;
    // Joins the icon's place with the layer's own bounds, so that parts drawn outside the square
    // are refreshed too, and clips the result to the widget.
    const QRect dirty = (m_iconRect | m_iconLayer->paintBounds(animatedIconRect())).toAlignedRect() & rect();
    // Many times a second: straight to the window where it can be.
    if (platform::repaintDirectly(this, dirty))
        ++m_directFrames;
    else
        update(dirty);
}

// Prefers the running layer, then the still form of an animated icon, or draws a symbol in the
// notch's icon colour. Saving the painter keeps a layer's changes from reaching the parts drawn
// after it.
void LeftSideView::paintIcon(QPainter& p) {
    if (m_iconRect.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_content.iconKind == LeftSideContent::IconKind::animated) {
        const QRectF drawn = animatedIconRect();
        if (m_iconLayer)
            m_iconLayer->paint(p, drawn);
        else
            paintPlainNotchIcon(p, m_content.iconId, drawn);
    } else {
        platform::drawSymbol(p, m_content.iconId, m_iconRect, m_model->notchIconColor(), m_content.symbolSize);
    }
    p.restore();
}

void LeftSideView::paintEvent(QPaintEvent*) {
    if (!m_content.visible)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p);

    const QColor purple = platform::systemColor(platform::SystemColor::purple);
    if (!m_ringRect.isEmpty()) {
        // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the whole stroke
        // inside the 16 pt box.
        const QRectF ring = m_ringRect.adjusted(1, 1, -1, -1);
        QColor track = purple;
        track.setAlphaF(0.2f);
        p.setPen(QPen(track, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        const double progress = std::clamp(m_displayedProgress, 0.0, 1.0);
        // Arc angles are in sixteenths of a degree, and a negative span runs clockwise: a progress
        // of 0.25 gives a span of -1440.
        p.setPen(QPen(purple, 2, Qt::SolidLine, Qt::RoundCap));
        // From the top, clockwise.
        p.drawArc(ring, 90 * 16, -int(std::lround(progress * 360 * 16)));
        // The number shows the true progress while the arc may still be moving towards it, and it
        // disappears once the download reaches 1.
        if (m_content.downloadProgress && *m_content.downloadProgress < 1) {
            QFont number = sized(font(), 6, QFont::Bold);
            p.setFont(number);
            p.setPen(purple);
            p.drawText(m_ringRect, Qt::AlignCenter, percentText(*m_content.downloadProgress));
        }
    }

    // Runs `draw` with the fade and scale of the highlight. Moving to the centre and back around
    // the scaling keeps the text centred in its place; at a progress of 0.5 the scale is 0.975.
    auto hoverText = [&](const QRectF& rect, auto draw) {
        if (rect.isEmpty() || m_hoverProgress <= 0)
            return;
        p.save();
        p.setOpacity(m_hoverProgress);
        const double scale = hoverScaleFrom + (1 - hoverScaleFrom) * m_hoverProgress;
        p.translate(rect.center());
        p.scale(scale, scale);
        p.translate(-rect.center());
        draw();
        p.restore();
    };
    hoverText(m_downloadTextRect, [&] {
        const QFont title = sized(font(), 9, QFont::Medium);
        const QFont detail = sized(font(), 8, QFont::Normal);
        const double titleHeight = QFontMetricsF(title).height();
        const double block = titleHeight + 1 + QFontMetricsF(detail).height();
        // Centres the two lines and their 1 pt gap as one block within the column's height.
        const double top = m_downloadTextRect.center().y() - block / 2;
        const double w = m_downloadTextRect.width();
        p.setFont(title);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.9f));
        p.drawText(QRectF(m_downloadTextRect.left(), top, w, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(title).elidedText(QStringLiteral("Downloading Agent Model"), Qt::ElideRight, w));
        p.setFont(detail);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.5f));
        const QString text = downloadDetailText(m_content.downloadProgress.value_or(0), platform::physicalMemoryGiB());
        p.drawText(QRectF(m_downloadTextRect.left(), top + titleHeight + 1, w, QFontMetricsF(detail).height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(detail).elidedText(text, Qt::ElideRight, w));
    });

    if (!m_workingRect.isEmpty()) {
        // The thinking icon only lends its shape: it shows in white at 85 %.
        const QColor white = QColor::fromRgbF(1, 1, 1, 0.85f);
        if (m_thinkingLayer) {
            // Sized in device pixels but drawn in points: at a ratio of 2, the 16 pt square
            // becomes a 32 × 32 image.
            QImage mask(m_workingRect.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            mask.setDevicePixelRatio(devicePixelRatioF());
            // A new QImage holds undefined pixels, and leftovers would show up as part of the
            // shape.
            mask.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the image is drawn onto the widget.
                QPainter m(&mask);
                m.setRenderHint(QPainter::Antialiasing);
                m_thinkingLayer->paint(m, QRectF(QPointF(), m_workingRect.size()));
                // SourceIn keeps the layer's alpha and replaces its colours with the fill, so only
                // the shape remains.
                m.setCompositionMode(QPainter::CompositionMode_SourceIn);
                m.fillRect(QRectF(QPointF(), m_workingRect.size()), white);
            }
            p.drawImage(m_workingRect.topLeft(), mask);
        } else {
            // Stands in while there is no thinking layer, in the same white and place.
            platform::drawSymbol(p, "sparkles", m_workingRect, white, indicatorSide / platform::symbolScale);
        }
    }
    hoverText(m_phraseRect, [&] {
        const QFont phrase = sized(font(), 9, QFont::Medium);
        p.setFont(phrase);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.8f));
        p.drawText(m_phraseRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(phrase).elidedText(AssistantActivitySource::shared().activity().phraseText,
                                                    Qt::ElideRight, m_phraseRect.width()));
    });
}

// Opens the page for a tap or a full drag; a short drag does nothing.
void LeftSideView::released(PressGesture::Kind kind) {
    if (!PressGesture::opens(kind))
        return;
    // The left side leads to the terminal whatever the two flags say, so fixed values are passed
    // for them.
    m_model->expand(collapsedClickPage(CollapsedZone::leftSide, false, false), false, 3.0, false);
}

} // namespace orvanta::notch
