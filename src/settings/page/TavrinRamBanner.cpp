/*
 * Paints a banner that tells the amount of RAM and whether it is enough. The amount gives a tier,
 * the tier gives the colour, texts and symbol of a Look, and metricsFor turns a width and a Look
 * into text positions and heights. The height calculation and the painting both use those metrics,
 * so they have to stay in step. The Look is taken at construction and again at each paint; m_look
 * keeps the latest one for measuring.
 */
#include "settings/page/TavrinRamBanner.h"

#include "platform/Fonts.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvanta::settings::page {

namespace {
using platform::SystemColor;

constexpr double padding = 12;
constexpr double spacing = 10;
constexpr double chipSymbolSize = 15;
constexpr double statusSymbolSize = 16;

// The macOS text styles the banner uses: subheadline 11, caption 10.
QFont subheadline(QFont::Weight weight = QFont::Normal) {
    return platform::systemFont(11, weight);
}
QFont caption() {
    return platform::systemFont(10);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

struct Metrics {
    double textLeft;
    double textWidth;
    double lineHeight;
    double subtitleHeight;
};

// The text gets what symbols, gaps and padding leave. With symbols 18 wide, a width of 500 gives
// textLeft 12 + 18 + 10 = 40 and textWidth 500 - 40 - 10 - 18 - 12 = 420. The floor of 20 keeps
// the wrap width positive in a very narrow banner.
Metrics metricsFor(double width, const TavrinRamBanner::Look& look) {
    const double chip = platform::symbolSize("memorychip", chipSymbolSize).width();
    const double status = platform::symbolSize("checkmark.circle.fill", statusSymbolSize).width();
    Metrics m;
    m.textLeft = padding + chip + spacing;
    m.textWidth = std::max(20.0, width - m.textLeft - spacing - status - padding);
    m.lineHeight = QFontMetricsF(subheadline(QFont::DemiBold)).height();
    // The 1000 only leaves room to wrap downwards; the height that comes back is that of the
    // wrapped lines.
    m.subtitleHeight = QFontMetricsF(caption())
                           .boundingRect(QRectF(0, 0, m.textWidth, 1000), Qt::TextWordWrap, look.subtitle)
                           .height();
    return m;
}
} // namespace

TavrinRamBanner::TavrinRamBanner(QWidget* parent) : QWidget(parent), m_look(currentLook()) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without this flag a layout does not ask heightForWidth, and a wrapped subtitle would get no
    // extra height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Tested from the top down, each bound inclusive: 24 is sufficient, 23 and 9 are insufficient, 8
// and below, zero included, are not enough.
TavrinRamBanner::Tier TavrinRamBanner::tierFor(int gigabytes) {
    if (gigabytes >= 24)
        return Tier::sufficient;
    if (gigabytes >= 9)
        return Tier::insufficient;
    return Tier::notEnough;
}

TavrinRamBanner::Look TavrinRamBanner::lookFor(int gigabytes) {
    Look look;
    look.gigabytes = gigabytes;
    look.tier = tierFor(gigabytes);
    look.amountText = QString::number(gigabytes) + QStringLiteral(" GB RAM available");
    // Shared by the two lower tiers, so a move between them leaves the height as it is.
    const QString lacking = QStringLiteral("Tavrin requires 24 GB or more. AI is disabled by default on this computer.");
    switch (look.tier) {
    case Tier::sufficient:
        look.color = platform::systemColor(SystemColor::green);
        look.title = QStringLiteral("Sufficient for Tavrin");
        look.subtitle = QStringLiteral("On-device AI features are fully supported on your computer.");
        look.statusSymbol = QStringLiteral("checkmark.circle.fill");
        break;
    case Tier::insufficient:
        look.color = platform::systemColor(SystemColor::orange);
        look.title = QStringLiteral("Insufficient for Tavrin");
        look.subtitle = lacking;
        look.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
        break;
    case Tier::notEnough:
        look.color = platform::systemColor(SystemColor::red);
        look.title = QStringLiteral("Not enough for Tavrin");
        look.subtitle = lacking;
        look.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
        break;
    }
    return look;
}

TavrinRamBanner::Look TavrinRamBanner::currentLook() {
    return lookFor(availableRAMInGB());
}

// The tallest of the text block and the symbols, plus padding, rounded up so no fraction is cut: a
// block of 27.4 gives 27.4 + 24 = 51.4, so 52.
int TavrinRamBanner::heightForWidth(int width) const {
    const Metrics m = metricsFor(width, m_look);
    const double content = std::max({m.lineHeight + 1 + m.subtitleHeight,
                                     platform::symbolSize("memorychip", chipSymbolSize).height(),
                                     platform::symbolSize("checkmark.circle.fill", statusSymbolSize).height()});
    return int(std::ceil(content + 2 * padding));
}

QSize TavrinRamBanner::sizeHint() const {
    const int w = width() > 0 ? width() : 500;
    return {w, heightForWidth(w)};
}

void TavrinRamBanner::paintEvent(QPaintEvent*) {
    const Look look = currentLook();
    const bool reflow = look.subtitle != m_look.subtitle; // another subtitle may wrap to another height
    m_look = look;
    // m_look has to be the new one by now, since heightForWidth measures from it. This paint still
    // uses the old height.
    if (reflow)
        updateGeometry();
    const Metrics m = metricsFor(width(), look);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(look.color, 0.08));
    p.drawRoundedRect(box, 10, 10);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(look.color, 0.2), 1));
    // Drawn half a pixel in, so the outline, 1 wide, stays inside the widget instead of being cut
    // at its edge.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);

    const double centreY = box.center().y();
    const QSizeF chip = platform::symbolSize("memorychip", chipSymbolSize);
    platform::drawSymbol(p, "memorychip", QRectF(padding, centreY - chip.height() / 2, chip.width(), chip.height()),
                         look.color, chipSymbolSize, QFont::Medium);
    const QSizeF status = platform::symbolSize(look.statusSymbol, statusSymbolSize);
    platform::drawSymbol(
        p, look.statusSymbol,
        QRectF(box.right() - padding - status.width(), centreY - status.height() / 2, status.width(), status.height()),
        look.color, statusSymbolSize);

    const double textHeight = m.lineHeight + 1 + m.subtitleHeight;
    double y = centreY - textHeight / 2;
    double x = m.textLeft;
    // Draws one piece of the first line and moves x past it, so the calls must come in reading
    // order. The extra 1 in the rectangle leaves room for rounding of the advance.
    const auto text = [&](const QString& s, const QFont& f, const QColor& c) {
        const QFontMetricsF metrics(f);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(x, y, metrics.horizontalAdvance(s) + 1, m.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, s);
        x += metrics.horizontalAdvance(s) + 4;
    };
    text(look.amountText, subheadline(QFont::DemiBold), platform::systemColor(SystemColor::label));
    text(QStringLiteral("—"), subheadline(), platform::systemColor(SystemColor::secondaryLabel));
    text(look.title, subheadline(), look.color);
    y += m.lineHeight + 1;
    p.setFont(caption());
    p.setPen(platform::systemColor(SystemColor::secondaryLabel));
    // Same font, width and wrap flag as in metricsFor, so the lines break as they were measured.
    p.drawText(QRectF(m.textLeft, y, m.textWidth, m.subtitleHeight), Qt::AlignLeft | Qt::TextWordWrap, look.subtitle);
}

} // namespace orvanta::settings::page
