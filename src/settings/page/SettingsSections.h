#pragma once
// The content of each section of the settings page, built anew each time the section is shown. Each
// returns a column of rows whose change handlers live as long as the returned widget.
#include <QString>

#include <optional>

class QWidget;

namespace orvanta::model {
class LLMService;
}

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::settings::page {

QWidget* generalSection(notch::NotchModel& model, QWidget* parent = nullptr);
QWidget* appearanceSection(notch::NotchModel& model, QWidget* parent = nullptr);
QWidget* terminalSection(notch::NotchModel& model, QWidget* parent = nullptr);
QWidget* aiAnalysisSection(notch::NotchModel& model, orvanta::model::LLMService& service, QWidget* parent = nullptr);
QWidget* terminalShortcutsSection(notch::NotchModel& model, QWidget* parent = nullptr);
QWidget* searchShortcutsSection(notch::NotchModel& model, QWidget* parent = nullptr);

// The terminal progress tracker row, on the General and the Terminal pages.
QWidget* currentLineDisplayRow(notch::NotchModel& model, QWidget* parent = nullptr);

// The Assistant page's model texts for an unrounded memory in GiB: "Current model: …", and the low-memory
// warning (8 GiB or less) with the memory rounded to whole GiB.
QString currentModelText(double physicalMemoryGiB);
std::optional<QString> lowMemoryWarning(double physicalMemoryGiB, int roundedGiB);

} // namespace orvanta::settings::page
