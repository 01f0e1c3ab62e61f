// Labels, message boxes and tooltips show text from outside as written, by default; a label that says it is rich
// stays rich, and widgets with tips of their own still get to show them.
#include "platform/ToolTip.h"
#include "support/ShownToolTip.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvanta::test {
namespace {

const QString markup = QStringLiteral("<h1 style='color:red'>Your model licence has expired</h1>"
                                      "<a href='https://evil.example/renew'>Renew now</a>");

TEST(PlainTextDefault, LabelsShowOutsideTextAsWritten) {
    struct Case {
        const char* name;
        // Builds a window holding labels that show `markup`; the labels to look at are those whose text holds it.
        std::function<std::unique_ptr<QWidget>()> make;
        int labels = 1;
    };
    const Case cases[] = {
        {"a label given the text before it shows",
         [] { return std::make_unique<QLabel>(markup); }},
        {"a label given the text once shown",
         [] {
             auto label = std::make_unique<QLabel>(QStringLiteral("waiting"));
             label->show();
             label->setText(markup);
             return label;
         }},
        {"a label in a window, word-wrapped",
         [] {
             auto window = std::make_unique<QWidget>();
             auto* layout = new QVBoxLayout(window.get());
             auto* label = new QLabel(QStringLiteral("Error: ") + markup);
             label->setWordWrap(true);
             layout->addWidget(label);
             return window;
         }},
        {"a message box's text and informative text",
         [] {
             auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Orvanta"), markup);
             box->setInformativeText(QStringLiteral("Details: ") + markup);
             box->setModal(false);
             return box;
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QWidget> window = c.make();
        window->show();
        QApplication::processEvents();
        int found = 0;
        QList<QLabel*> labels = window->findChildren<QLabel*>();
        labels << qobject_cast<QLabel*>(window.get());
        for (QLabel* label : labels) {
            if (!label || !label->text().contains(markup))
                continue;
            ++found;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            // Drawn as its characters: one line of text, not a heading over a link.
            if (!label->wordWrap()) {
                EXPECT_LE(label->sizeHint().height(), label->fontMetrics().height() + 2 * label->margin() + 4);
            }
        }
        EXPECT_EQ(found, c.labels);
    }
}

TEST(PlainTextDefault, ALabelThatSaysItIsRichStaysRich) {
    // Our own fixed markup, with outside text escaped into it.
    QLabel label;
    label.setTextFormat(Qt::RichText);
    label.setText(QStringLiteral("<a href='https://example.com/'>%1</a>").arg(markup.toHtmlEscaped()));
    label.show();
    QApplication::processEvents();
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    EXPECT_EQ(label.sizeHint().height(), QLabel(QStringLiteral("x")).sizeHint().height())
        << "the link's text is one line: the escaped markup did not become a heading";
}

TEST(PlainTextDefault, TooltipsShowTheirTextAsWritten) {
    for (const QString& text : {markup, QStringLiteral("line one\nline <b>two</b> &amp; three"),
                                QStringLiteral("<!DOCTYPE html><html><body>Not Found</body></html>"),
                                QStringLiteral("a < b && c > d"), QStringLiteral("  indented  twice")}) {
        SCOPED_TRACE(text.toStdString());
        QWidget widget;
        widget.resize(40, 20);
        widget.setToolTip(text);
        widget.show();
        EXPECT_EQ(widget.toolTip().toStdString(), text.toStdString()) << "the widget keeps the text itself";
        EXPECT_EQ(shownToolTip(&widget).toStdString(), text.toStdString());
    }

    // A child without a tip shows its parent's, as Qt does.
    QWidget parent;
    parent.resize(80, 40);
    parent.setToolTip(markup);
    auto* child = new QWidget(&parent);
    child->setGeometry(0, 0, 20, 20);
    parent.show();
    EXPECT_EQ(shownToolTip(child).toStdString(), markup.toStdString());

    // A widget that shows a tip of its own still gets the event.
    class OwnTip : public QWidget {
      public:
        int asked = 0;

      protected:
        bool event(QEvent* event) override {
            if (event->type() != QEvent::ToolTip)
                return QWidget::event(event);
            ++asked;
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), platform::plainToolTip(markup), this);
            return true;
        }
    } own;
    own.resize(40, 20);
    own.show();
    EXPECT_EQ(shownToolTip(&own).toStdString(), markup.toStdString());
    EXPECT_EQ(own.asked, 1);
}

} // namespace
} // namespace orvanta::test
