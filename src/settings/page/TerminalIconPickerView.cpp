/*
 * Builds two side-by-side scrolling grids of clickable icon cells and keeps their look in step
 * with the settings. A click only writes the cell's id into the settings; the watch set up in the
 * constructor then calls refresh(), which restyles the cells from the stored values. The settings
 * are therefore the one source of the selection, and a change made elsewhere shows up the same
 * way. Cells carry their id as object name, and the lookup methods find them by it, so an id may
 * appear only once across both grids.
 */
#include "settings/page/TerminalIconPickerView.h"

#include "agent/ui/MessageListView.h"
#include "notch/NotchModel.h"
#include "platform/Fonts.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/page/AppearanceTables.h"
#include "settings/page/NotchIconGlyph.h"
#include "settings/page/SettingsRows.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace orvanta::settings::page {

namespace {

using platform::SystemColor;

// Height of the whole view, headings included; icons that do not fit are reached by scrolling
// inside their column.
constexpr int pickerHeight = 155;

QColor scaledAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// One selectable cell: the glyph in 24 × 24 over its name, in a 44 × 40 frame.
class IconCell : public QAbstractButton {
  public:
    // The name is stored as the button's text, which paintEvent() draws itself, and repeated as
    // the tooltip because a long name may be cut off in the cell. The id is kept apart from it,
    // since refresh() compares ids and not names.
    IconCell(const QString& id, const QString& name, QWidget* parent) : QAbstractButton(parent), m_id(id) {
        setFixedSize(44, 40);
        setToolTip(name);
        setText(name);
        setCursor(Qt::PointingHandCursor);
        glyph = new NotchIconGlyph(QSize(24, 24), this);
        // Centred with 10 pixels on either side and 1 above, so the glyph ends at y = 25, exactly
        // where the text box of paintEvent() begins. Change one and the other has to follow, or
        // glyph frames will also trigger the name's layout.
        glyph->move((44 - 24) / 2, 1);
        // The glyph is a child lying over the button; letting mouse events through makes a press
        // on the picture count as a press on the cell.
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Stores the state for the next paint of frame and fill. The glyph has its own drawing state,
    // which refresh() sets separately with the same colour.
    void setLook(bool selected, const QColor& colour) {
        m_selected = selected;
        m_colour = colour;
        update();
    }
    bool selected() const { return m_selected; }
    QString id() const { return m_id; }
    NotchIconGlyph* glyph = nullptr;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Inset by half a pixel so that the 1 pixel border, which is centred on the path, stays
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Two lines at most under the glyph; the rest is cut off.
        const QRectF textBox(1, 25, width() - 2, height() - 25);
        // The selected cell gets a 20% tint and a solid border in the icon colour; the others get
        // a faint grey fill and no border.
        p.setBrush(m_selected ? scaledAlpha(m_colour, 0.2)
                              : scaledAlpha(platform::systemColor(SystemColor::secondaryLabel), 0.1));
        p.setPen(m_selected ? QPen(m_colour, 1) : QPen(Qt::NoPen));
        p.drawRoundedRect(box, 6, 6);
        const QFont font = platform::systemFont(8);
        p.setFont(font);
        p.setPen(platform::systemColor(SystemColor::secondaryLabel));
        // A live glyph repaints its square many times a second: the name is laid out only when it is exposed.
        if (!event->region().intersects(textBox.toAlignedRect()))
            return;
        p.setClipRect(textBox);
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }

  private:
    QString m_id;
    bool m_selected = false;
    QColor m_colour;
};

// The colour is read once here and stored in the label's palette, unlike the painted cells, which
// ask for it at each paint.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(platform::systemFont(9, QFont::DemiBold));
    label->setContentsMargins(8, 0, 8, 0);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::systemColor(SystemColor::secondaryLabel));
    label->setPalette(palette);
    return label;
}

// The scrolling grid's framed background.
class GridFrame : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor secondary = platform::systemColor(SystemColor::secondaryLabel);
        p.setBrush(scaledAlpha(secondary, 0.05));
        p.setPen(QPen(scaledAlpha(secondary, 0.2), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The symbols also decide what regularIconOptions() leaves out.
const QList<TerminalIconPickerView::IconOption>& TerminalIconPickerView::specialIconOptions() {
    static const QList<IconOption> options{
        {QStringLiteral("Random"), QStringLiteral("random")},
        {QStringLiteral("UFO"), QStringLiteral("ufo")},
        {QStringLiteral("Blinking Eye"), QStringLiteral("blinkingeye")},
        {QStringLiteral("Nyan Cat"), QStringLiteral("nyancat")},
        {QStringLiteral("Fire"), QStringLiteral("fireflame")},
        {QStringLiteral("Trans Flag"), QStringLiteral("transflag")},
        {QStringLiteral("LGBT Flag"), QStringLiteral("lgbtflag")},
        {QStringLiteral("Femboy Flag"), QStringLiteral("femboyflag")},
        {QStringLiteral("Lesbian Flag"), QStringLiteral("lesbianflag")},
    };
    return options;
}

// Holds 68 entries, of which the first eight repeat ids of the special list; "ufo" is found only
// there. An icon added here alone lands in the regular grid.
const QList<TerminalIconPickerView::IconOption>& TerminalIconPickerView::iconOptions() {
    static const QList<IconOption> options = [] {
        const char* rows[][2] = {
            {"Random", "random"},
            {"Nyan Cat", "nyancat"},
            {"Blinking Eye", "blinkingeye"},
            {"Fire", "fireflame"},
            {"Trans Flag", "transflag"},
            {"LGBT Flag", "lgbtflag"},
            {"Femboy Flag", "femboyflag"},
            {"Lesbian Flag", "lesbianflag"},
            {"Terminal", "apple.terminal"},
            {"Rectangle Terminal", "rectangle.and.text.magnifyingglass"},
            {"Cat", "cat"},
            {"Dog", "dog"},
            {"Hare", "hare"},
            {"Bear", "teddybear"},
            {"Pawprint", "pawprint"},
            {"Bird", "bird"},
            {"Fish", "fish"},
            {"Lizard", "lizard"},
            {"Ant", "ant"},
            {"Ladybug", "ladybug"},
            {"Tortoise", "tortoise"},
            {"Code", "chevron.left.forwardslash.chevron.right"},
            {"Command", "command"},
            {"Option", "option"},
            {"Control", "control"},
            {"Keyboard", "keyboard"},
            {"Monitor", "display"},
            {"CPU", "cpu"},
            {"Server", "server.rack"},
            {"Network", "network"},
            {"Cloud", "cloud"},
            {"Heart", "heart"},
            {"Star", "star"},
            {"Moon", "moon"},
            {"Sun", "sun.max"},
            {"Sparkles", "sparkles"},
            {"Rainbow", "rainbow"},
            {"Flame", "flame"},
            {"Snowflake", "snowflake"},
            {"Leaf", "leaf"},
            {"Game Controller", "gamecontroller"},
            {"Dice", "die.face.6"},
            {"Puzzle", "puzzlepiece"},
            {"Music Note", "music.note"},
            {"Headphones", "headphones"},
            {"Guitar", "guitars"},
            {"Car", "car"},
            {"Bicycle", "bicycle"},
            {"Airplane", "airplane"},
            {"Train", "train.side.front.car"},
            {"Boat", "sailboat"},
            {"Rocket", "paperplane"},
            {"Apple", "apple.logo"},
            {"Carrot", "carrot"},
            {"Cup", "cup.and.saucer"},
            {"Mug", "mug"},
            {"Circle", "circle"},
            {"Square", "square"},
            {"Triangle", "triangle"},
            {"Diamond", "diamond"},
            {"Hexagon", "hexagon"},
            {"Pentagon", "pentagon"},
            {"Face Smiling", "face.smiling"},
            {"Face Dashed", "face.dashed"},
            {"Eyes", "eyes"},
            {"Crown", "crown"},
            {"Gift", "gift"},
            {"Balloon", "balloon"},
        };
        QList<IconOption> list;
        for (const auto& row : rows)
            list.append({QString::fromLatin1(row[0]), QString::fromLatin1(row[1])});
        return list;
    }();
    return options;
}

// Filters by id and not by name: "fireflame" is dropped as special while "flame" stays. The 68
// entries less the 8 shared ones give 60, in their original order. This also keeps ids unique
// across the two grids.
QList<TerminalIconPickerView::IconOption> TerminalIconPickerView::regularIconOptions() {
    QSet<QString> special;
    for (const IconOption& option : specialIconOptions())
        special.insert(option.symbol);
    QList<IconOption> regular;
    for (const IconOption& option : iconOptions())
        if (!special.contains(option.symbol))
            regular.append(option);
    return regular;
}

// A size of 10 gives 8 and is raised to 12, 20 gives 16, and 30 gives 24 and is cut to 18, which
// still fits the 24 pixel glyph area.
double TerminalIconPickerView::glyphSize(double iconSize) {
    return std::min(std::max(0.8 * iconSize, 12.0), 18.0);
}

TerminalIconPickerView::TerminalIconPickerView(notch::NotchModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setFixedHeight(pickerHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    // Builds one titled column and returns its holder. It captures the constructor's locals by
    // reference, so it must not be kept beyond the constructor.
    const auto column = [&](const QString& title, const QList<IconOption>& options, int columns, bool framed) {
        auto* holder = new QWidget(this);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(heading(title, holder));
        auto* scroll = new QScrollArea(holder);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBar(new agent::ui::ThinScrollBar(scroll));
        scroll->viewport()->setAutoFillBackground(false);
        // Created without a parent; setWidget() below hands the grid to the scroll area, which
        // then owns it and its cells.
        QWidget* grid = framed ? new GridFrame : new QWidget;
        grid->setAttribute(Qt::WA_TranslucentBackground);
        auto* gridLayout = new QGridLayout(grid);
        gridLayout->setContentsMargins(framed ? 4 : 0, 4, framed ? 4 : 0, 4);
        gridLayout->setHorizontalSpacing(8);
        gridLayout->setVerticalSpacing(8);
        for (int i = 0; i < options.size(); ++i) {
            auto* cell = new IconCell(options[i].symbol, options[i].name, grid);
            // The name under which cell(), glyph() and isSelected() find this button.
            cell->setObjectName(options[i].symbol);
            // Copied because the click handler outlives the option list, which for the regular
            // icons is a local of the constructor.
            const QString id = options[i].symbol;
            // The cell is not marked as selected here; that follows from the change of the
            // setting.
            connect(cell, &QAbstractButton::clicked, this, [this, id] { m_model.appSettings()->setNotchIcon(id); });
            // Fills row by row: with 8 columns, option 10 goes to row 1, column 2.
            gridLayout->addWidget(cell, i / columns, i % columns, Qt::AlignCenter);
        }
        scroll->setWidget(grid);
        // With the horizontal scroll bar switched off, a narrower area would hide part of the
        // cells. Two columns need 2 × 44 + 8 = 96 pixels, and the scroll bar's width is added so
        // that it does not cover them.
        if (!framed) {
            scroll->setFixedWidth(grid->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
        }
        layout->addWidget(scroll, 1);
        return holder;
    };
    const QList<IconOption> regular = regularIconOptions();
    m_specialCount = int(specialIconOptions().size());
    m_regularCount = int(regular.size());
    // Stretch 0 keeps the special column at its fixed width, and stretch 1 gives the remaining
    // width to the framed one.
    row->addWidget(column(QStringLiteral("Special Icons"), specialIconOptions(), 2, false), 0);
    row->addWidget(column(QStringLiteral("Icons"), regular, 8, true), 1);

    AppSettings& settings = *model.appSettings();
    // These are the settings behind what refresh() reads: the selected id, the colour and the
    // size.
    for (const char* property : {"notchIcon", "notchIconColor", "notchIconSize"})
        onChange(this, settings, property, [this] { refresh(); });
    // Has to come after both columns are built, since it walks the existing cells; before it they
    // have neither glyph nor colour.
    refresh();
}

// Searches the whole child tree and returns null for an id without a cell.
QWidget* TerminalIconPickerView::cell(const QString& id) const {
    return findChild<QAbstractButton*>(id);
}

// IconCell has no Q_OBJECT, so qobject_cast cannot be used on it. The static cast holds because
// the buttons in this view are IconCells, and a null result stays null.
NotchIconGlyph* TerminalIconPickerView::glyph(const QString& id) const {
    auto* c = static_cast<IconCell*>(findChild<QAbstractButton*>(id));
    return c ? c->glyph : nullptr;
}

bool TerminalIconPickerView::isSelected(const QString& id) const {
    auto* c = static_cast<IconCell*>(findChild<QAbstractButton*>(id));
    return c && c->selected();
}

// Restyles every cell, not just the two whose selection changed, because colour and size affect
// them all. A stored id that matches no cell leaves nothing selected. The cast requires each
// button below this view to be an IconCell, so another kind of button must not be added without
// changing the loop.
void TerminalIconPickerView::refresh() {
    const AppSettings& settings = *m_model.appSettings();
    const QString selected = settings.notchIcon();
    const QColor colour = m_model.notchIconColor();
    const double g = glyphSize(settings.notchIconSize());
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        auto* c = static_cast<IconCell*>(button);
        c->setLook(c->id() == selected, colour);
        // The "ufo" glyph takes half the scale of the others: at a glyph size of 14 it gets 0.25
        // where they get 0.5.
        const double scale = c->id() == QLatin1String("ufo") ? g / 56 : g / 28;
        c->glyph->show(c->id(), g, scale, colour);
    }
}

} // namespace orvanta::settings::page
