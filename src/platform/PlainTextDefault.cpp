#include "platform/PlainTextDefault.h"

#include "platform/ToolTip.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

namespace orvanta::platform {
namespace {

class PlainTextFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
            // Qt's own tip label stays rich: what it shows has been through plainToolTip().
            if (auto* label = qobject_cast<QLabel*>(watched);
                label && label->textFormat() == Qt::AutoText && label->windowType() != Qt::ToolTip)
                label->setTextFormat(Qt::PlainText);
            return false;
        case QEvent::ToolTip: {
            if (!watched->isWidgetType())
                return false;
            auto* widget = static_cast<QWidget*>(watched);
            const QString tip = widget->toolTip();
            if (tip.isEmpty())
                return false; // on to the widget's own tip, or up to its parent's
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plainToolTip(tip), widget, QRect(),
                               widget->toolTipDuration());
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

void makePlainTextTheDefault(QApplication& app) {
    app.installEventFilter(new PlainTextFilter(&app));
}

} // namespace orvanta::platform
