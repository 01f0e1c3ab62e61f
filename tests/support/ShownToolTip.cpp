#include "support/ShownToolTip.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace orvanta::test {
namespace {

// At once: QToolTip::hideText() leaves the tip up for a moment, and a tip still up would be taken for the next.
void hideTips() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::ToolTip)
            window->hide();
}

} // namespace

QString shownToolTip(QWidget* widget, std::optional<QPoint> at) {
    hideTips();
    const QPoint point = at.value_or(widget->rect().center());
    QHelpEvent help(QEvent::ToolTip, point, widget->mapToGlobal(point));
    QApplication::sendEvent(widget, &help);
    if (!QToolTip::isVisible())
        return {};
    const QString tip = QToolTip::text();
    hideTips();
    // Qt's tip label reads a text that looks like HTML as rich text, anything else as it is.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace orvanta::test
