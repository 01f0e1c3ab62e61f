/*
 * Builds the settings page for the Tavrin assistant: switches, the analysis line limit, the model
 * block and two shortcut rows. Controls are bound to AppSettings properties by name, and the line
 * limit's label and save follow that property through onChange. The model block is different: its
 * model text and memory warning are worked out once from the machine's memory while the page is
 * built and do not change afterwards. The settings, the model and the service are passed on by
 * reference to rows and handlers, so they must outlive the page.
 */
#include "model/AIModelType.h"
#include "model/LLMService.h"
#include "notch/NotchModel.h"
#include "platform/Logging.h"
#include "platform/PhysicalMemory.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/page/ModelStatusRow.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/SettingsSections.h"
#include "settings/page/SettingsSliders.h"
#include "settings/page/ShortcutRows.h"
#include "settings/page/TavrinRamBanner.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvanta::settings::page {

namespace {

// Changes a copy of the label's palette and sets it back, so the other colours of the caption stay
// as captionLabel left them.
QLabel* orangeCaption(const QString& text, QWidget* parent) {
    QLabel* label = captionLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::systemColor(platform::SystemColor::orange));
    label->setPalette(palette);
    return label;
}

} // namespace

// Asks aiModelTypeForMemory for the choice instead of testing the memory size here, so the text
// follows the rule kept there. Any type other than standard gets the second name. The parentheses
// around the conditional are needed because + binds more tightly than ?:.
QString currentModelText(double physicalMemoryGiB) {
    return QStringLiteral("Current model: ") +
           (orvanta::model::aiModelTypeForMemory(physicalMemoryGiB) == orvanta::model::AIModelType::standard
                ? QStringLiteral("Qwen3.5 9B (UD-Q5_K_XL)")
                : QStringLiteral("Qwen3.5 9B (UD-IQ2_XXS)"));
}

// Takes the memory twice: the exact figure decides and the rounded one is just printed. Exactly 8
// still warns, 8.2 does not, and 7.8 with a rounded figure of 8 warns with "8 GB". The text says
// that a smaller model was selected, but this function does not check that, so its limit has to be
// kept in line with aiModelTypeForMemory.
std::optional<QString> lowMemoryWarning(double physicalMemoryGiB, int roundedGiB) {
    if (physicalMemoryGiB > 8)
        return std::nullopt;
    return QStringLiteral("Your computer has %1 GB RAM. AI features may cause instability or crashes due to limited "
                          "memory. A smaller model has been selected automatically.")
        .arg(roundedGiB);
}

QWidget* aiAnalysisSection(notch::NotchModel& model, orvanta::model::LLMService& service, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // Captures everything by reference, including the local page pointer, so it may be used only
    // while this function runs. The handlers registered below outlive the call and therefore
    // capture the settings alone, plus the label pointer by value.
    const auto switchRow = [&](const QString& label, const char* property, const char* message) {
        return loggedSwitchRow(settings, label, property, message, page);
    };

    layout->addWidget(new TavrinRamBanner(page));
    layout->addWidget(switchRow(QStringLiteral("Enable Tavrin AI Assistant:"), "enableAI", "AI Analysis enabled: %s"));
    layout->addWidget(captionLabel(
        QStringLiteral("Uses on-device AI to analyze and summarize terminal output for privacy."), page));
    layout->addWidget(switchRow(QStringLiteral("Auto Pre-analyze Errors:"), "enableAIAutoAnalysis",
                                "AI Auto-Analysis enabled: %s"));
    {
        // The two captions get a widget of their own with a spacing of 2; placed directly on the
        // page they would stand 14 apart and no longer read as one text.
        auto* texts = new QWidget(page);
        auto* column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(captionLabel(
            QStringLiteral("Automatically performs a simple pre-analysis if there are errors in the last command."),
            texts));
        column->addWidget(captionLabel(QStringLiteral("Afterwards, you can request an assistive analysis."), texts));
        layout->addWidget(texts);
    }
    layout->addWidget(switchRow(QStringLiteral("Show Analysis Bubbles:"), "showAnalysisBubbles",
                                "Show Analysis Bubbles enabled: %s"));
    layout->addWidget(divider(page));
    {
        auto* controls = new QWidget(page);
        auto* inner = new QHBoxLayout(controls);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(8);
        // The limit runs from 20 to 150 lines in steps of 1.
        QSlider* slider = boundSlider(settings, "analysisLineLimit", {20, 150, 1}, 200, controls);
        inner->addWidget(slider);
        auto* value = new QLabel(controls);
        value->setFont(subheadlineFont());
        value->setFixedWidth(50);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, platform::systemColor(platform::SystemColor::secondaryLabel));
        value->setPalette(palette);
        // Called once by hand to fill the label, then again for each change of the limit. The
        // label pointer is copied, since the local variable is gone by then.
        const auto refresh = [value, &settings] { value->setText(QString::number(settings.analysisLineLimit())); };
        refresh();
        onChange(value, settings, "analysisLineLimit", refresh);
        inner->addWidget(value);
        auto* row = labelledRow(QStringLiteral("Analysis Line Limit:"), controls, page);
        onChange(row, settings, "analysisLineLimit", [&settings] {
            saveSettings(settings);
            // The cast makes the argument match %lld exactly; a variadic call does not convert it
            // to the format's type.
            qCInfo(lcAppSettings, "AI Analysis line limit updated: %lld",
                   static_cast<long long>(settings.analysisLineLimit()));
        });
        layout->addWidget(row);
    }
    layout->addWidget(captionLabel(QStringLiteral("Maximum number of lines from terminal output to analyze"), page));
    layout->addWidget(divider(page));
    {
        auto* block = new QWidget(page);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* heading = rowLabel(QStringLiteral("Model for Tavrin"), block);
        heading->setFont(subheadlineFont(QFont::Medium));
        column->addWidget(heading);
        column->addWidget(new ModelStatusRow(service, settings, block));
        // Read once and used for both the model name and the warning, so the two cannot be based
        // on different figures.
        const double memory = platform::physicalMemoryGiB();
        auto* current = captionLabel(currentModelText(memory), block);
        current->setObjectName(QStringLiteral("currentModel"));
        column->addWidget(current);
        // The row exists only when there is something to warn about; otherwise no widget named
        // "lowMemoryWarning" is created, and code that looks for it by name must expect null.
        if (const auto warning = lowMemoryWarning(memory, availableRAMInGB())) {
            auto* row = new QWidget(block);
            row->setObjectName(QStringLiteral("lowMemoryWarning"));
            auto* inner = new QHBoxLayout(row);
            inner->setContentsMargins(0, 0, 0, 0);
            inner->setSpacing(4);
            auto* symbol = new QLabel(row);
            symbol->setPixmap(platform::symbolPixmap("exclamationmark.triangle.fill", 10,
                                                     platform::systemColor(platform::SystemColor::orange)));
            // Aligned to the top so that the symbol stays beside the start of the warning when the
            // text is taller than the symbol. The text has the stretch factor and takes the
            // remaining width.
            inner->addWidget(symbol, 0, Qt::AlignTop);
            auto* text = orangeCaption(*warning, row);
            text->setObjectName(QStringLiteral("warningText"));
            inner->addWidget(text, 1);
            column->addWidget(row);
        }
        layout->addWidget(block);
    }
    layout->addWidget(divider(page));
    // The callback just writes the log line and, unlike the line limit's handler, does not call
    // saveSettings.
    layout->addWidget(shortcutRow(model, QStringLiteral("Analysis & AI Shortcut:"), "aiAnalysisShortcut", [&settings] {
        qCInfo(lcAppSettings, "Analysis & AI Assistance shortcut updated: %s",
               qUtf8Printable(settings.aiAnalysisShortcut()));
    }, page));
    {
        // Kept in a variable, unlike the row above, because a tooltip is set on it before it goes
        // into the layout.
        QWidget* row = shortcutRow(model, QStringLiteral("Assistive Terminal:"), "assistiveTerminalShortcut", [&settings] {
            qCInfo(lcAppSettings, "Assistive Terminal shortcut updated: %s",
                   qUtf8Printable(settings.assistiveTerminalShortcut()));
        }, page);
        row->setToolTip(QStringLiteral("Keyboard shortcut to open the Assistive Terminal (Tavrin)"));
        layout->addWidget(row);
    }
    return page;
}

} // namespace orvanta::settings::page
