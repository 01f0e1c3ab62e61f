/*
 * Turns a symbol name into a filled Material Icons outline. A binary search in a fixed table gives
 * the code point and rotation, the outline is built from the font on first use and cached, and
 * drawSymbol scales, turns and paints it. Pixmaps and icons both end in drawSymbol, so size,
 * weight and colour are handled in one place. The font family and the outline cache are
 * function-local statics shared by every caller, and an empty family means that symbols keep their
 * size but draw nothing.
 */
#include "platform/Symbols.h"

#include "platform/Logging.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace orvanta::platform {
namespace {

// Symbol name → the closest Material Icons glyph. Keep it sorted by name (checked at compile time).
constexpr SymbolGlyph symbols[] = {
    {"a.circle", "sort_by_alpha", 0xE053, 0},
    {"airplane", "flight", 0xE539, 0},
    {"ant", "pest_control", 0xF0FA, 0},
    {"apple.logo", "apple", 0xEA80, 0},
    {"apple.terminal", "terminal", 0xEB8E, 0},
    {"applescript", "integration_instructions", 0xEF54, 0},
    {"archivebox", "inventory_2", 0xE1A1, 0},
    {"arrow.clockwise", "refresh", 0xE5D5, 0},
    {"arrow.clockwise.circle", "refresh", 0xE5D5, 0},
    {"arrow.down", "arrow_downward", 0xE5DB, 0},
    {"arrow.down.app", "install_desktop", 0xEB71, 0},
    {"arrow.down.circle", "arrow_circle_down", 0xF181, 0},
    {"arrow.down.circle.fill", "arrow_circle_down", 0xF181, 0},
    {"arrow.left.circle.fill", "arrow_circle_left", 0xEAA7, 0},
    {"arrow.right", "arrow_forward", 0xE5C8, 0},
    {"arrow.triangle.2.circlepath", "sync", 0xE627, 0},
    {"arrow.up.circle.fill", "arrow_circle_up", 0xF182, 0},
    {"arrow.up.right.square", "open_in_new", 0xE89E, 0},
    {"backward.fill", "fast_rewind", 0xE020, 0},
    {"balloon", "celebration", 0xEA65, 0},
    {"bicycle", "pedal_bike", 0xEB29, 0},
    {"bird", "flutter_dash", 0xE00B, 0},
    {"bolt.fill", "bolt", 0xEA0B, 0},
    {"bolt.slash", "flash_off", 0xE3E6, 0},
    {"brain", "psychology", 0xEA4A, 0},
    {"bubble.left.and.text.bubble.right", "forum", 0xE0BF, 0},
    {"bubble.left.and.text.bubble.right.fill", "forum", 0xE0BF, 0},
    {"car", "directions_car", 0xE531, 0},
    {"carrot", "spa", 0xEB4C, 0},
    {"cat", "pets", 0xE91D, 0},
    {"checkmark", "check", 0xE5CA, 0},
    {"checkmark.circle", "check_circle_outline", 0xE92D, 0},
    {"checkmark.circle.fill", "check_circle", 0xE86C, 0},
    {"checkmark.shield.fill", "verified_user", 0xE8E8, 0},
    {"checkmark.square.fill", "check_box", 0xE834, 0},
    {"chevron.down", "expand_more", 0xE5CF, 0},
    {"chevron.left.forwardslash.chevron.right", "code", 0xE86F, 0},
    {"chevron.right", "chevron_right", 0xE5CC, 0},
    {"chevron.up", "expand_less", 0xE5CE, 0},
    {"circle", "radio_button_unchecked", 0xE836, 0},
    {"circle.fill", "circle", 0xEF4A, 0},
    {"circle.hexagongrid.fill", "blur_on", 0xE3A5, 0},
    {"clipboard", "content_paste", 0xE14F, 0},
    {"cloud", "cloud_queue", 0xE2C2, 0},
    {"command", "keyboard_command_key", 0xEAE7, 0},
    {"control", "keyboard_control_key", 0xEAE6, 0},
    {"cpu", "memory", 0xE322, 0},
    {"cpu.fill", "memory", 0xE322, 0},
    {"crown", "workspace_premium", 0xE7AF, 0},
    {"cup.and.saucer", "local_cafe", 0xE541, 0},
    {"curlybraces", "data_object", 0xEAD3, 0},
    {"diamond", "diamond", 0xEAD5, 0},
    {"die.face.6", "casino", 0xEB40, 0},
    {"display", "desktop_windows", 0xE30C, 0},
    {"doc", "insert_drive_file", 0xE24D, 0},
    {"doc.on.doc", "content_copy", 0xE14D, 0},
    {"doc.plaintext", "text_snippet", 0xF1C6, 0},
    {"doc.richtext", "article", 0xEF42, 0},
    {"doc.text", "description", 0xE873, 0},
    {"doc.text.magnifyingglass", "find_in_page", 0xE880, 0},
    {"dog", "pets", 0xE91D, 0},
    {"drop.fill", "water_drop", 0xE798, 0},
    {"exclamationmark.circle.fill", "error", 0xE000, 0},
    {"exclamationmark.shield", "gpp_maybe", 0xF014, 0},
    {"exclamationmark.triangle.fill", "warning", 0xE002, 0},
    {"eye", "visibility", 0xE8F4, 0},
    {"eye.trianglebadge.exclamationmark", "visibility", 0xE8F4, 0},
    {"eyes", "visibility", 0xE8F4, 0},
    {"face.dashed", "sentiment_neutral", 0xE812, 0},
    {"face.smiling", "mood", 0xE7F2, 0},
    {"figure.2.circle", "people", 0xE7FB, 0},
    {"film", "movie", 0xE02C, 0},
    {"fish", "set_meal", 0xF1EA, 0},
    {"flame", "local_fire_department", 0xEF55, 0},
    {"folder", "folder", 0xE2C7, 0},
    {"forward.fill", "fast_forward", 0xE01F, 0},
    {"gamecontroller", "sports_esports", 0xEA28, 0},
    {"gamecontroller.fill", "sports_esports", 0xEA28, 0},
    {"gearshape", "settings", 0xE8B8, 0},
    {"gearshape.fill", "settings", 0xE8B8, 0},
    {"gift", "card_giftcard", 0xE8F6, 0},
    {"globe", "public", 0xE80B, 0},
    {"guitars", "piano", 0xE521, 0},
    {"hammer", "construction", 0xEA3C, 0},
    {"hammer.fill", "build", 0xE869, 0},
    {"hare", "cruelty_free", 0xE799, 0},
    {"headphones", "headphones", 0xF01F, 0},
    {"heart", "favorite_border", 0xE87E, 0},
    {"heart.fill", "favorite", 0xE87D, 0},
    {"hexagon", "hexagon", 0xEB39, 0},
    {"info.circle", "info_outline", 0xE88F, 0},
    {"keyboard", "keyboard", 0xE312, 0},
    {"keyboard.fill", "keyboard", 0xE312, 0},
    {"ladybug", "bug_report", 0xE868, 0},
    {"leaf", "eco", 0xEA35, 0},
    {"lightbulb.fill", "lightbulb", 0xE0F0, 0},
    {"list.bullet.rectangle", "view_list", 0xE8EF, 0},
    {"lizard", "pest_control_rodent", 0xF0FD, 0},
    {"magnifyingglass", "search", 0xE8B6, 0},
    {"magnifyingglass.circle.fill", "search", 0xE8B6, 0},
    {"memorychip", "memory", 0xE322, 0},
    {"moon", "dark_mode", 0xE51C, 0},
    {"mug", "coffee", 0xEFEF, 0},
    {"music.note", "music_note", 0xE405, 0},
    {"music.note.list", "queue_music", 0xE03D, 0},
    {"network", "hub", 0xE9F4, 0},
    {"option", "keyboard_option_key", 0xEAE8, 0},
    {"paintbrush.fill", "brush", 0xE3AE, 0},
    {"paperclip", "attach_file", 0xE226, 0},
    {"paperplane", "send", 0xE163, 0},
    {"pause.fill", "pause", 0xE034, 0},
    {"pawprint", "pets", 0xE91D, 0},
    {"pentagon", "pentagon", 0xEB50, 0},
    {"photo", "image", 0xE3F4, 0},
    {"play.fill", "play_arrow", 0xE037, 0},
    {"plus", "add", 0xE145, 0},
    {"power", "power_settings_new", 0xE8AC, 0},
    {"puzzlepiece", "extension", 0xE87B, 0},
    {"questionmark.bubble", "contact_support", 0xE94C, 0},
    {"rainbow", "looks", 0xE3FC, 0},
    {"rectangle.3.group.bubble", "auto_awesome_mosaic", 0xE660, 0},
    {"rectangle.and.text.magnifyingglass", "manage_search", 0xF02F, 0},
    {"rectangle.stack", "layers", 0xE53B, 0},
    {"repeat", "repeat", 0xE040, 0},
    {"repeat.1", "repeat_one", 0xE041, 0},
    {"safari", "explore", 0xE87A, 0},
    {"sailboat", "sailing", 0xE502, 0},
    {"scroll", "history_edu", 0xEA3E, 0},
    {"server.rack", "dns", 0xE875, 0},
    {"shippingbox.fill", "inventory_2", 0xE1A1, 0},
    {"shuffle", "shuffle", 0xE043, 0},
    {"snowflake", "ac_unit", 0xEB3B, 0},
    {"sparkles", "auto_awesome", 0xE65F, 0},
    {"square", "crop_square", 0xE3C6, 0},
    {"square.3.layers.3d.top.filled", "layers", 0xE53B, 0},
    {"square.split.1x2", "splitscreen", 0xF06D, 0},
    {"square.split.2x1", "splitscreen", 0xF06D, 90},
    {"squareshape.split.3x3", "grid_on", 0xE3EC, 0},
    {"star", "star_border", 0xE83A, 0},
    {"staroflife.fill", "emergency", 0xE1EB, 0},
    {"stop.circle", "stop_circle", 0xEF71, 0},
    {"stop.circle.fill", "stop_circle", 0xEF71, 0},
    {"stop.fill", "stop", 0xE047, 0},
    {"sun.max", "light_mode", 0xE518, 0},
    {"tablecells", "table_chart", 0xE265, 0},
    {"target", "gps_fixed", 0xE1B3, 0},
    {"teddybear", "child_care", 0xEB41, 0},
    {"terminal", "terminal", 0xEB8E, 0},
    {"terminal.fill", "terminal", 0xEB8E, 0},
    {"tortoise", "hive", 0xEAA6, 0},
    {"train.side.front.car", "train", 0xE570, 0},
    {"trash", "delete_outline", 0xE92E, 0},
    {"triangle", "change_history", 0xE86B, 0},
    {"waveform", "graphic_eq", 0xE1B8, 0},
    {"waveform.circle.fill", "graphic_eq", 0xE1B8, 0},
    {"xmark", "close", 0xE5CD, 0},
    {"xmark.circle", "highlight_off", 0xE888, 0},
    {"xmark.circle.fill", "cancel", 0xE5C9, 0},
    {"xmark.shield.fill", "gpp_bad", 0xF012, 0},
};

// Compares each neighbouring pair with a strict less-than, so a swapped pair and a repeated name
// both fail. The string_view wrappers matter: comparing the const char* members directly would
// compare addresses. Order is by character code, where '.' comes before letters, which is why
// "eye.trianglebadge.exclamationmark" stands before "eyes".
constexpr bool sortedAndUnique() {
    for (std::size_t i = 1; i < std::size(symbols); ++i)
        if (!(std::string_view(symbols[i - 1].name) < std::string_view(symbols[i].name)))
            return false;
    return true;
}
// findSymbol's binary search relies on this order; a misplaced entry could otherwise be missed
// without any error.
static_assert(sortedAndUnique(), "the symbol table must be sorted by name, each name once");

// Relative path, looked up below each generic data folder, such as /usr/share.
constexpr auto fontFile = QLatin1StringView("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
constexpr auto fontFamily = QLatin1StringView("Material Icons");

// Tries the font file in the data folders first, then a family the system already offers. The
// first file that yields a family wins, and an unreadable one is passed over in favour of the
// next.
QString loadFontFamily() {
    for (const QString& path : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, fontFile)) {
        const int id = QFontDatabase::addApplicationFont(path);
        // addApplicationFont returns -1 when it cannot load the file, and such an id must not be
        // used to ask for families.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty())
            return families.first();
    }
    // Installed somewhere fontconfig knows but not under the data folders.
    if (QFontDatabase::families().contains(fontFamily))
        return fontFamily;
    // Logged at most once per process, since symbolFontFamily keeps the result even when it is
    // empty. A font installed later is therefore picked up only after a restart.
    qCWarning(lcApp) << "Symbol font" << fontFile << "not found; symbols are not drawn";
    return {};
}

// Glyph outlines are taken once at this pixel size and scaled when drawn, so fractional sizes stay exact.
constexpr qreal referenceSize = 100.0;

// Outline and box share one coordinate system at referenceSize pixels: origin at the top left, y
// pointing down.
struct GlyphShape {
    QPainterPath path;
    QRectF box; // the glyph's advance × line height, baseline at the box's ascent
};

// Returns the cached outline, building it on the first request, or nullptr without a font. The key
// is the code point, not the name, so "cat", "dog" and "pawprint" share one entry. The pointer
// leads into the hash and holds only until a later call inserts another glyph, because QHash may
// move its entries as it grows; use it at once and don't store it.
const GlyphShape* glyphShape(char16_t codePoint) {
    static QHash<char16_t, GlyphShape> shapes;
    if (auto it = shapes.constFind(codePoint); it != shapes.constEnd())
        return &it.value();
    const QString family = symbolFontFamily();
    if (family.isEmpty())
        return nullptr;
    QFont font(family);
    font.setPixelSize(int(referenceSize));
    // Without this, Qt could fill in a glyph this font lacks from some other font, and an
    // unrelated shape would be cached.
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetricsF metrics(font);
    const QString text(QChar{codePoint});
    GlyphShape shape;
    // addText takes the baseline position, so placing it at the ascent puts the top of the line at
    // y = 0, in step with the box below.
    shape.path.addText(QPointF(0, metrics.ascent()), font, text);
    shape.box = QRectF(0, 0, metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
    return &shapes.insert(codePoint, shape).value();
}

// Heavier weights are imitated by stroking the outline: each step of 100 above normal adds about 15 % to
// the icon font's 2/24-em strokes.
qreal extraStrokeWidth(QFont::Weight weight) {
    // Bold (700) gives 100 × 0.0125 × 300 / 100 = 3.75 units at the reference size. The pen runs
    // along the centre of the outline, half of it falling inside the filled shape, so a stroke
    // with two edges grows by one full pen width. Weights at or below normal give 0; strokes are
    // not thinned.
    return weight > QFont::Normal ? referenceSize * 0.0125 * (int(weight) - int(QFont::Normal)) / 100.0 : 0.0;
}

// Keeps only the name, colour and weight and draws the outline afresh for each requested size, so
// an icon stays sharp when enlarged.
class SymbolIconEngine : public QIconEngine {
  public:
    SymbolIconEngine(const QString& name, const QColor& colour, QFont::Weight weight)
        : m_name(name), m_colour(colour), m_weight(weight) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = m_colour;
        // Scales the colour's own alpha, so an already translucent colour fades further. The other
        // modes draw the colour unchanged.
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() / 3.0);
        // The shorter side becomes the symbol's box. Dividing by symbolScale cancels the factor
        // drawSymbol applies: a 24 × 16 rectangle gives 16 / 1.2 ≈ 13.3 as point size and a box of
        // 16 again.
        const qreal side = std::min(rect.width(), rect.height());
        drawSymbol(*painter, m_name, rect, colour, side / symbolScale, m_weight);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined, so it has to be cleared before the glyph is
        // painted over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // Memberwise copy, owned by the caller; QIcon asks for one when a shared icon has to be
    // detached.
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }
    // The same for every symbol, so it identifies the kind of engine and not the name, colour or
    // weight.
    QString key() const override { return QStringLiteral("orvanta-symbol"); }

  private:
    QString m_name;
    QColor m_colour;
    QFont::Weight m_weight;
};

} // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const SymbolGlyph> symbolTable() {
    return symbols;
}

// lower_bound yields the first entry not less than the name, which may be a mere neighbour:
// "arrow.up" lands on "arrow.up.circle.fill" and is rejected by the equality test. Matching is
// exact and case-sensitive. The returned pointer leads into the static table and does not expire.
const SymbolGlyph* findSymbol(QAnyStringView name) {
    const auto it = std::lower_bound(std::begin(symbols), std::end(symbols), name,
                                     [](const SymbolGlyph& glyph, QAnyStringView key) {
                                         // Compares across encodings without building a QString.
                                         // It must order names as sortedAndUnique does, which
                                         // holds because the table's names are plain ASCII.
                                         return QAnyStringView::compare(QLatin1StringView(glyph.name), key) < 0;
                                     });
    // The end test has to come first, since a name sorting after the last entry leaves nothing to
    // dereference.
    if (it == std::end(symbols) || !QAnyStringView::equal(QLatin1StringView(it->name), name))
        return nullptr;
    return &*it;
}

QString symbolFontFamily() {
    // Runs loadFontFamily on the first call only. That call needs an existing QGuiApplication, as
    // QFontDatabase does.
    static const QString family = loadFontFamily();
    return family;
}

QSizeF symbolSize(QAnyStringView name, qreal pointSize) {
    // The font is not consulted, so a known symbol keeps its space in a layout even when it cannot
    // be drawn. A point size of 20 gives a 24 × 24 box.
    if (!findSymbol(name) || pointSize <= 0)
        return {};
    return {pointSize * symbolScale, pointSize * symbolScale};
}

bool drawSymbol(QPainter& painter, QAnyStringView name, const QRectF& rect, const QColor& colour, qreal pointSize,
                QFont::Weight weight) {
    const SymbolGlyph* glyph = findSymbol(name);
    if (!glyph || pointSize <= 0)
        return false;
    const GlyphShape* shape = glyphShape(glyph->codePoint);
    if (!shape)
        return false;
    // The glyph's box, scaled to the symbol's size, sits centred in the rectangle.
    const qreal scale = pointSize * symbolScale / std::max(shape->box.width(), shape->box.height());
    // The failing cases have returned by now, so they leave the painter untouched; from here on,
    // save and restore shield the caller from the changed transform, pen, brush and render hint.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Painter transforms act on the path in reverse order of these calls: the box's centre moves
    // to the origin, then the glyph is scaled, turned, and moved to the rectangle's centre.
    // Turning about the origin keeps a rotated glyph such as "square.split.2x1" centred.
    painter.translate(rect.center());
    painter.rotate(glyph->rotation);
    // With a box whose longer side is 100 units and a point size of 20, the factor is 24 / 100 =
    // 0.24. It applies to the pen as well, so a bold stroke of 3.75 units becomes 0.9 and
    // thickening stays in proportion.
    painter.scale(scale, scale);
    painter.translate(-shape->box.center());
    const qreal stroke = extraStrokeWidth(weight);
    // Normal weight needs an explicit NoPen: a pen of width 0 still draws a one-pixel line in Qt,
    // and the caller's own pen would otherwise outline the glyph. Round joins keep sharp corners
    // from growing spikes.
    painter.setPen(stroke > 0 ? QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) : QPen(Qt::NoPen));
    painter.setBrush(colour);
    painter.drawPath(shape->path);
    painter.restore();
    return true;
}

QPixmap symbolPixmap(QAnyStringView name, qreal pointSize, const QColor& colour, QFont::Weight weight,
                     qreal devicePixelRatio) {
    const QSizeF size = symbolSize(name, pointSize);
    // Covers an unknown name as well as a point size of zero or less.
    if (size.isEmpty())
        return {};
    const QSizeF pixels = size * devicePixelRatio;
    // Rounded up so that the box is not cut off: point size 13 gives 15.6, at ratio 1.5 that is
    // 23.4, hence 24 pixels.
    QPixmap pixmap(QSize(int(std::ceil(pixels.width())), int(std::ceil(pixels.height()))));
    // Must be set before the painter starts, so that drawing uses logical units and the glyph
    // comes out at pointSize on any screen ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Centres in the rounded-up logical size, 16 in the example above, so the spare fraction is
    // split evenly between the sides. The result is ignored: without the font the pixmap is
    // transparent, not null.
    drawSymbol(painter, name, QRectF(QPointF(), pixmap.deviceIndependentSize()), colour, pointSize, weight);
    return pixmap;
}

QIcon symbolIcon(QAnyStringView name, const QColor& colour, QFont::Weight weight) {
    if (!findSymbol(name))
        return {};
    // The engine outlives this call, so it gets its own QString instead of the caller's view.
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name.toString(), colour, weight));
}

} // namespace orvanta::platform
