#pragma once
// Text from outside (model files and their errors, server messages, file names, song texts, terminal and model
// output) is shown as written, never read as markup. Qt guesses instead: a QLabel left at Qt::AutoText, the labels
// of a QMessageBox and a widget's tooltip all show text that looks like HTML as rich text, so a quoted
// "<h1 style='color:red'>…" would draw a red heading and a link. Made the default once for the application:
// - a label still at Qt::AutoText when it is polished shows plain text. A label that must be rich says
//   Qt::RichText itself and escapes what it splices in (QString::toHtmlEscaped).
// - a widget's tooltip (QWidget::setToolTip) is shown as written, line breaks included. A widget that shows a tip
//   of its own with QToolTip::showText keeps its toolTip() empty and passes the text through plainToolTip().
class QApplication;

namespace orvanta::platform {

void makePlainTextTheDefault(QApplication& app);

} // namespace orvanta::platform
