/*
 * Builds a row of icon buttons once, wires each click to the model, and then derives the whole
 * look of the row from the settings and the model. Every change signal the constructor connects
 * leads to the same refresh(), which rewrites tooltips, colours, enabled states and visibility and
 * ends in relayout(). Positions and size are computed from the buttons that are not hidden, so
 * visibility has to be settled before the layout runs. Clicks change the model rather than the
 * buttons, and the look follows when the model signals back.
 */
#include "terminal/ui/TerminalToolbarButtons.h"

#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "overlay/GlobalHotkey.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "terminal/ui/CircleIconButton.h"

namespace orvanta::terminal::ui {

using platform::white;
using platform::withAlpha;

using notch::NotchPage;

namespace {

// Exactly one of tooltipPrefix and fixedTooltip is set in each row. refresh() tests tooltipPrefix
// to choose between them.
struct ButtonSpec {
    const char* symbol;
    const char* tooltipPrefix; // followed by the shortcut and ")"; nullptr: a fixed tooltip
    const char* fixedTooltip;
};

// The rows must stay in the order of the Button enum, since button() turns the enum value straight
// into an index. The rows with a shortcut must also come first, in the order of the shortcuts
// array in refresh(), because one loop index serves both tables.
constexpr std::array<ButtonSpec, TerminalToolbarButtons::buttonCount> specs{{
    {"square.split.1x2", "Split Pane Vertical (", nullptr},
    {"square.split.2x1", "Split Pane Horizontal (", nullptr},
    {"magnifyingglass", "Search (", nullptr},
    {"eye.trianglebadge.exclamationmark", "Analyze Output (", nullptr},
    {"bubble.left.and.text.bubble.right", "Assistive Terminal (", nullptr},
    {"rectangle.3.group.bubble", "Tavrin Agent (", nullptr},
    {"music.note", nullptr, "Music"},
    {"gearshape", nullptr, "Settings"},
}};

} // namespace

TerminalToolbarButtons::TerminalToolbarButtons(notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel) {
    // The row is the parent of its buttons, so Qt deletes them with it and the array holds plain
    // pointers.
    for (int i = 0; i < buttonCount; ++i)
        m_buttons[size_t(i)] = new CircleIconButton(QString::fromLatin1(specs[size_t(i)].symbol), this);

    notch::NotchModel* model = notchModel;
    // Makes one click handler per page. The inner lambda copies the model pointer and the page, so
    // it stays valid after the constructor returns.
    const auto expandTo = [model](NotchPage page) { return [model, page] { model->expand(page, false, 3.0, false); }; };
    connect(button(Button::splitVertical), &QAbstractButton::clicked, this,
            [model] { model->splitPane(SplitAxis::vertical); });
    connect(button(Button::splitHorizontal), &QAbstractButton::clicked, this,
            [model] { model->splitPane(SplitAxis::horizontal); });
    connect(button(Button::search), &QAbstractButton::clicked, this, [model] { model->showTerminalSearch(); });
    connect(button(Button::analyze), &QAbstractButton::clicked, this, &TerminalToolbarButtons::analyze);
    // The flag is read at click time, so the toggle is right even if the assistive terminal was
    // opened or closed by other means.
    connect(button(Button::assistive), &QAbstractButton::clicked, this, [model] {
        if (model->isShowAssistiveTerminal())
            model->hideAssistiveTerminal();
        else
            model->showAssistiveTerminal();
    });
    connect(button(Button::agent), &QAbstractButton::clicked, this, expandTo(NotchPage::agent));
    connect(button(Button::music), &QAbstractButton::clicked, this, expandTo(NotchPage::music));
    connect(button(Button::settings), &QAbstractButton::clicked, this, expandTo(NotchPage::settings));

    const settings::AppSettings* s = notchModel->appSettings();
    // A braced list in a range-for needs a single element type, so signals may share a loop only
    // if their class and signature are the same.
    for (auto signal : {&settings::AppSettings::enableAIChanged, &settings::AppSettings::enableAppleMusicIntegrationChanged,
                        &settings::AppSettings::enableLiquidGlassChanged})
        connect(s, signal, this, &TerminalToolbarButtons::refresh);
    for (auto signal : {&settings::AppSettings::splitVerticalShortcutChanged,
                        &settings::AppSettings::splitHorizontalShortcutChanged, &settings::AppSettings::searchShortcutChanged,
                        &settings::AppSettings::aiAnalysisShortcutChanged,
                        &settings::AppSettings::assistiveTerminalShortcutChanged,
                        &settings::AppSettings::agentToggleShortcutChanged})
        connect(s, signal, this, &TerminalToolbarButtons::refresh);
    for (auto signal : {&notch::NotchModel::isScreenshotInProgressChanged, &notch::NotchModel::isAnalyzingChanged,
                        &notch::NotchModel::isShowAnalysisChanged, &notch::NotchModel::isShowAssistiveTerminalChanged})
        connect(notchModel, signal, this, &TerminalToolbarButtons::refresh);
    connect(notchModel, &notch::NotchModel::analysisResultChanged, this, &TerminalToolbarButtons::refresh);
    // No signal has arrived yet, so this first call supplies the tooltips, colours, visibility and
    // size.
    refresh();
}

// Uses isHidden(), which reports a button's own state. isVisible() would also be false while the
// row or a window above it is not shown, and the row would then measure itself as empty.
QList<CircleIconButton*> TerminalToolbarButtons::shownButtons() const {
    QList<CircleIconButton*> shown;
    for (CircleIconButton* b : m_buttons) {
        if (!b->isHidden())
            shown << b;
    }
    return shown;
}

// With the assistant off, four buttons remain (two splits, search, settings): four diameters, 3 *
// 8 for the gaps and 2 * 2 for the padding, so 28 on top of the diameters. With all eight it is 7
// * 8 + 4 = 60. The max() keeps the gap count from going negative for an empty row.
QSize TerminalToolbarButtons::sizeHint() const {
    const int n = int(shownButtons().size());
    const int width = n * CircleIconButton::diameter + std::max(0, n - 1) * spacing + 2 * padding;
    return {width, CircleIconButton::diameter + 2 * padding};
}

void TerminalToolbarButtons::refresh() {
    const settings::AppSettings& s = *m_notchModel->appSettings();
    const bool ai = s.enableAI();
    const bool screenshot = m_notchModel->isScreenshotInProgress();
    const bool analyzing = m_notchModel->isAnalyzing();
    const bool overlay = m_notchModel->isShowAnalysis();
    const bool assistive = m_notchModel->isShowAssistiveTerminal();
    const auto& result = m_notchModel->analysisResult();
    // A result from an earlier run does not count while a new analysis is under way, so the orange
    // gives way until that run ends.
    const bool findings = !analyzing && result && result->hasFindings();
    const QColor accent = platform::accentColor();

    // Six entries for eight buttons: the conditional below reads shortcuts[i] only when a prefix
    // is set, so indexes 6 and 7 are never used. A new button with a shortcut needs an entry here
    // as well.
    const QString shortcuts[] = {s.splitVerticalShortcut(), s.splitHorizontalShortcut(), s.searchShortcut(),
                                 s.aiAnalysisShortcut(), s.assistiveTerminalShortcut(), s.agentToggleShortcut()};
    for (int i = 0; i < buttonCount; ++i) {
        const ButtonSpec& spec = specs[size_t(i)];
        m_buttons[size_t(i)]->setToolTip(spec.tooltipPrefix
                                             ? QString::fromLatin1(spec.tooltipPrefix) +
                                                   overlay::presentingShortcut(shortcuts[i]) + QLatin1Char(')')
                                             : QString::fromLatin1(spec.fixedTooltip));
        // The common colours; glass is never drawn here, so the plain background applies.
        m_buttons[size_t(i)]->setColors(white(0.8), white(0.1));
    }

    // Analyse: orange with findings, the accent while the panel shows, else white.
    const QColor analyzeSymbol = findings   ? withAlpha(platform::systemColor(platform::SystemColor::orange), 0.9)
                                 : overlay ? withAlpha(accent, 0.9)
                                           : white(0.9);
    // These colours must come after the loop, which has just given every button the common ones.
    // Findings win over an open panel for the symbol, but the background still shows that the
    // panel is open.
    button(Button::analyze)->setColors(analyzeSymbol, overlay ? withAlpha(accent, 0.15) : white(0.1));
    // No else is needed: with the assistive terminal closed, the common colours from the loop
    // stand.
    if (assistive)
        button(Button::assistive)->setColors(withAlpha(accent, 0.9), withAlpha(accent, 0.15));

    // A screenshot blocks everything from search onwards, while a running analysis blocks only the
    // analyse and assistive buttons. The split buttons are left alone here.
    button(Button::search)->setEnabled(!screenshot);
    button(Button::analyze)->setEnabled(!screenshot && !analyzing);
    button(Button::assistive)->setEnabled(!screenshot && !analyzing);
    for (Button b : {Button::agent, Button::music, Button::settings})
        button(b)->setEnabled(!screenshot);

    for (Button b : {Button::analyze, Button::assistive, Button::agent})
        button(b)->setHidden(!ai);
    button(Button::music)->setHidden(!(ai && s.enableAppleMusicIntegration()));
    relayout();
}

// Places the buttons by hand from left to right. Hidden ones take no slot, so the rest close up
// without a gap. updateGeometry() then tells a surrounding layout that the size hint has changed.
void TerminalToolbarButtons::relayout() {
    int x = padding;
    for (CircleIconButton* b : shownButtons()) {
        b->move(x, padding);
        x += CircleIconButton::diameter + spacing;
    }
    resize(sizeHint());
    updateGeometry();
}

void TerminalToolbarButtons::analyze() {
    notch::NotchModel* model = m_notchModel;
    if (!model->analysisResult() && !model->isAnalyzing())
        model->analyzeTerminalOutputWithAI();
    notch::withAnimation(platform::Spring{0.3, 1.0}, [model] {
        if (model->isShowAnalysis())
            model->hideAnalysisPopover();
        else
            model->showAnalysisPopover();
    });
    // Asks the model again instead of reusing a value from before the toggle, which would describe
    // the opposite state.
    if (model->isShowAnalysis()) {
        model->setShowAnalysisBubbles(false);
        model->analyzeTerminalOutputWithAI();
    }
}

} // namespace orvanta::terminal::ui
