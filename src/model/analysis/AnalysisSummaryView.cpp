/*
 * Makes plain labels for a summary and for code, owned by the parent given; the summary's wraps
 * and lets the mouse select its text.
 */
#include "model/analysis/AnalysisSummaryView.h"

#include <QLabel>

namespace orvanta::model::analysis {

QWidget* makeSummaryView(const QString& markdown, notch::NotchModel*, QWidget* parent) {
    auto* label = new QLabel(markdown, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget* makeCodeView(const QString&, const QString& code, QWidget* parent) {
    return new QLabel(code, parent);
}

} // namespace orvanta::model::analysis
