/*
 * Lays out the settings page of the notch: a header, a strip of tabs, a scrolling page area and a
 * footer with the update, about and done buttons. Only the open section's page exists at a time;
 * setOpenSection() records the choice and showSection() builds the new page and removes the old
 * one with a cross-fade. The update button and its note are refilled from the updater whenever its
 * state changes. The view enters the program through registerSettingsPage(), which hands the view
 * registry a factory for it.
 */
#include "settings/page/NotchSettingsView.h"

#include "agent/ui/MessageListView.h"
#include "model/LLMService.h"
#include "notch/NotchModel.h"
#include "notch/NotchViewRegistry.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/page/SettingsButtons.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/SettingsSections.h"
#include "updates/AppUpdater.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvanta::settings::page {

namespace {

// Shared by both fades, so the old and the new page cross: after 90 ms the easing is halfway and
// each has an opacity of 0.5.
constexpr int switchMilliseconds = 180;

using Section = NotchSettingsView::SettingsSection;

// Changes a copy of the widget's palette, so its other colour roles stay as they were.
void setWindowTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The widget owns both the effect and the animation, so deleting it during a fade ends everything
// and `done` is not called. Setting the effect replaces one the widget already has.
QGraphicsOpacityEffect* fade(QWidget* widget, double from, double to, std::function<void()> done) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(switchMilliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return effect;
}

} // namespace

// This order is the order of the tabs on screen, and m_tabs is filled in step with it. A new
// section must be added here and to the switches in title(), symbol() and showSection().
const QList<Section>& NotchSettingsView::allSections() {
    static const QList<Section> sections{Section::general,           Section::appearance, Section::terminal,
                                         Section::ai,                Section::terminalShortcuts,
                                         Section::search};
    return sections;
}

QString NotchSettingsView::title(Section section) {
    switch (section) {
    case Section::general:
        return QStringLiteral("General");
    case Section::appearance:
        return QStringLiteral("Appearance");
    case Section::terminal:
        return QStringLiteral("Terminal");
    case Section::ai:
        return QStringLiteral("Tavrin Assistant");
    case Section::terminalShortcuts:
        return QStringLiteral("Terminal Shortcuts");
    case Section::search:
        return QStringLiteral("Search Shortcuts");
    }
    return {};
}

QString NotchSettingsView::symbol(Section section) {
    switch (section) {
    case Section::general:
        return QStringLiteral("gearshape.fill");
    case Section::appearance:
        return QStringLiteral("paintbrush.fill");
    case Section::terminal:
        return QStringLiteral("terminal.fill");
    case Section::ai:
        return QStringLiteral("rectangle.3.group.bubble");
    case Section::terminalShortcuts:
        return QStringLiteral("keyboard.fill");
    case Section::search:
        return QStringLiteral("magnifyingglass.circle.fill");
    }
    return {};
}

// The first match wins: checking, downloading, a known update, then the idle text. While a check
// runs the label is "Checking..." and disabled even if an update is already known. An unknown
// update state counts as none, and an update without a version also falls back to "Check for
// Updates".
NotchSettingsView::UpdateLabel NotchSettingsView::updateLabel(bool isChecking, bool isDownloading,
                                                              std::optional<bool> isUpdatable,
                                                              const std::optional<QString>& latestVersion) {
    const bool enabled = !isChecking && !isDownloading;
    if (isChecking)
        return {QStringLiteral("arrow.clockwise.circle"), QStringLiteral("Checking..."), enabled};
    if (isDownloading)
        return {QString(), QStringLiteral("Downloading..."), enabled};
    if (isUpdatable.value_or(false) && latestVersion)
        return {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("Update to ") + *latestVersion, enabled};
    return {QStringLiteral("arrow.clockwise.circle"), QStringLiteral("Check for Updates"), enabled};
}

QString NotchSettingsView::versionText() {
    const QString version = QCoreApplication::applicationVersion();
    // An application version of "2.3" gives "v2.3"; without one the text is "v1.0".
    return QStringLiteral("v") + (version.isEmpty() ? QStringLiteral("1.0") : version);
}

// The service is optional. A null pointer stands for the shared service, which is looked up only
// when the assistant section is built.
NotchSettingsView::NotchSettingsView(notch::NotchModel& model, QWidget* parent, orvanta::model::LLMService* service)
    : QWidget(parent), m_model(model), m_service(service) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addStretch(1);
    auto* icon = new AppIconButton(this);
    m_iconButton = icon;
    // The header icon and the footer's about button open the same panel but collapse the notch at
    // different moments; see openAbout().
    connect(icon, &QAbstractButton::clicked, this, [this] { openAbout(false); });
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* name = new QLabel(QStringLiteral("Orvanta"), this);
    name->setFont(headlineFont());
    setWindowTextColour(name, platform::systemColor(platform::SystemColor::label));
    header->addWidget(name, 0, Qt::AlignVCenter);
    auto* version = new QLabel(versionText(), this);
    version->setFont(subheadlineFont());
    setWindowTextColour(version, platform::systemColor(platform::SystemColor::secondaryLabel));
    header->addWidget(version, 0, Qt::AlignVCenter);
    header->addStretch(1);
    layout->addLayout(header);

    // Tab strip.
    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(2, 0, 2, 0);
    tabs->setSpacing(4);
    // Each handler captures its section by value, as the loop variable is gone by the time of a
    // click.
    for (Section section : allSections()) {
        auto* tab = new SectionTab(symbol(section), title(section), this);
        connect(tab, &QAbstractButton::clicked, this, [this, section] { setOpenSection(section); });
        tabs->addWidget(tab);
        m_tabs.append(tab);
    }
    tabs->addStretch(1);
    layout->addLayout(tabs);

    // Page area.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page is stretched to the width of the area. With the horizontal bar switched off, a
    // section wider than that would be cut off, not scrolled.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBar(new agent::ui::ThinScrollBar(m_scroll));
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    // The viewport must not fill itself either, or it would cover the notch's background behind
    // the page.
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    layout->addWidget(divider(this));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_updateButton = new FooterButton(this);
    // The same call is made whatever the label says, including when it offers an update.
    connect(m_updateButton, &QAbstractButton::clicked, this, [] { updates::appUpdater().checkForUpdates(true, true); });
    footer->addWidget(m_updateButton);
    auto* about = new FooterButton(this);
    about->setLabel(QStringLiteral("info.circle"), QString());
    m_aboutButton = about;
    connect(about, &QAbstractButton::clicked, this, [this] { openAbout(true); });
    footer->addWidget(about);
    m_updateNote = captionLabel(QString(), this);
    m_updateNote->setObjectName(QStringLiteral("updateNote"));
    // Ignoring the text's own width keeps a long problem text from widening the page;
    // refreshUpdateButton() also puts the full text in the tooltip.
    m_updateNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(m_updateNote, 1);
    footer->addStretch(); // holds "Done" to the right while the note is hidden
    m_doneButton = new ProminentButton(QStringLiteral("Done"), this);
    connect(m_doneButton, &QAbstractButton::clicked, this, [this] {
        // Settings are saved before the collapse starts.
        m_model.appSettings()->save();
        m_model.collapse(true, true);
    });
    footer->addWidget(m_doneButton);
    layout->addLayout(footer);

    connect(&updates::appUpdater(), &updates::AppUpdater::stateChanged, this, &NotchSettingsView::refreshUpdateButton);
    // The signal reports only later changes, so the present state is read once here. showSection()
    // comes last because it needs the tabs and the scroll area.
    refreshUpdateButton();
    showSection();
}

QAbstractButton* NotchSettingsView::tabButton(Section section) const {
    // A section missing from allSections() has index -1, for which value() returns a null pointer.
    return m_tabs.value(allSections().indexOf(section));
}
QAbstractButton* NotchSettingsView::doneButton() const {
    return m_doneButton;
}
QAbstractButton* NotchSettingsView::aboutButton() const {
    return m_aboutButton;
}
QAbstractButton* NotchSettingsView::iconButton() const {
    return m_iconButton;
}

QSize NotchSettingsView::sizeHint() const {
    return {720, 560};
}

void NotchSettingsView::setOpenSection(Section section) {
    // Clicking the open tab does nothing, so the page keeps its widgets and its scroll position.
    if (m_openSection == section)
        return;
    m_openSection = section;
    showSection();
    // Sent after the new page is in place, so a listener already sees the new section.
    emit openSectionChanged();
}

// Deletes the old page at once, not through the event loop. It must therefore not be called from a
// handler of a widget inside that page; the tabs are safe callers in that respect because they lie
// outside it.
void NotchSettingsView::showSection() {
    for (int i = 0; i < m_tabs.size(); ++i)
        static_cast<SectionTab*>(m_tabs[i])->setSelected(allSections()[i] == m_openSection);

    // The old page fades out as a picture over the new one, which fades in.
    if (m_page) {
        auto* picture = new QLabel(m_scroll->viewport());
        // The picture has to be taken while the page still exists. The page's geometry carries the
        // scroll offset: one scrolled down by 200 lies at y = -200, and the picture placed there
        // shows the same part.
        picture->setPixmap(m_page->grab());
        picture->setGeometry(m_page->geometry());
        // Lets clicks pass through to the new page during the fade.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->show();
        // The picture owns the animation whose signal runs this, so it is deleted later and not
        // within the call.
        fade(picture, 1.0, 0.0, [picture] { picture->deleteLater(); });
        // Taken out first so that its recorders stop listening as they leave the screen.
        m_page->hide();
        // takeWidget() hands ownership back to the caller, hence the delete.
        delete m_scroll->takeWidget();
    }

    // Made without a parent; setWidget() below gives it to the scroll area. The section content
    // belongs to the holder and goes with it.
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(holder);
    QWidget* content = nullptr;
    switch (m_openSection) {
    case Section::general:
        content = generalSection(m_model, holder);
        break;
    case Section::appearance:
        content = appearanceSection(m_model, holder);
        break;
    case Section::terminal:
        content = terminalSection(m_model, holder);
        break;
    case Section::ai:
        content = aiAnalysisSection(m_model, m_service ? *m_service : orvanta::model::LLMService::shared(), holder);
        break;
    case Section::terminalShortcuts:
        content = terminalShortcutsSection(m_model, holder);
        break;
    case Section::search:
        content = searchShortcutsSection(m_model, holder);
        break;
    }
    // The two shortcut sections run to the edges. The others get 4 pixels left, right and below,
    // and none above.
    const bool inset = m_openSection != Section::terminalShortcuts && m_openSection != Section::search;
    column->setContentsMargins(inset ? 4 : 0, 0, inset ? 4 : 0, inset ? 4 : 0);
    column->setSpacing(0);
    column->addWidget(content);
    // Takes up the spare height, so a short section stays at the top.
    column->addStretch(1);
    m_scroll->setWidget(holder);
    m_page = holder;
    // Each section opens at its top, whatever the scroll position of the one before.
    m_scroll->verticalScrollBar()->setValue(0);
    // Once the page is fully opaque the effect is removed, so that painting no longer goes through
    // it. The guarded pointer covers a holder deleted before then by a quick change of section.
    QPointer<QWidget> shown = holder;
    fade(holder, 0.0, 1.0, [shown] {
        if (shown)
            shown->setGraphicsEffect(nullptr);
    });
}

// Reads everything from the updater and keeps no state of its own, so it may be called at any time
// after the footer is built. An empty problem text hides the note.
void NotchSettingsView::refreshUpdateButton() {
    const updates::AppUpdater& updater = updates::appUpdater();
    const UpdateLabel label =
        updateLabel(updater.isChecking(), updater.isDownloading(), updater.isUpdatable(), updater.latestVersion());
    m_updateButton->setLabel(label.symbol, label.text);
    m_updateButton->setEnabled(label.enabled);
    m_updateNote->setText(updater.problem());
    m_updateNote->setToolTip(updater.problem());
    m_updateNote->setVisible(!updater.problem().isEmpty());
}

// With true the notch is collapsed before the panel opens, with false after it. The collapse
// itself is the same in both cases, and exactly one of the two calls is made.
void NotchSettingsView::openAbout(bool collapseFirst) {
    if (collapseFirst)
        m_model.collapse(false, true);
    notch::NotchViewRegistry::shared().showAboutPanel();
    if (!collapseFirst)
        m_model.collapse(false, true);
}

void NotchSettingsView::mousePressEvent(QMouseEvent* event) {
    event->accept(); // a click on the page stays on the page
}

// The release is accepted too, because an ignored mouse event goes on to the parent widget.
void NotchSettingsView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// Each call of the factory makes a new view owned by the given parent. The model must not be null,
// and no service is passed, so these views use the shared one.
void registerSettingsPage() {
    notch::NotchViewRegistry::shared().setPageView(notch::NotchPage::settings,
                                                   [](notch::NotchModel* model, QWidget* parent) -> QWidget* {
                                                       return new NotchSettingsView(*model, parent);
                                                   });
}

} // namespace orvanta::settings::page
