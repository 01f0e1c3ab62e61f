#pragma once
// An entry of the chat list (the welcome view, a message, the thinking row). The list lays out only the entries
// near the visible part: an entry is laid out for a width on demand, and until then the list goes by its
// estimate. An entry whose content changed says so; the list lays it out again at its next frame, at most once
// per frame, and only while it is near the visible part.
#include <QWidget>

namespace orvanta::agent::ui {

class ChatRow : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

    // Lays the entry out for `width` (building what it shows the first time) and returns its height.
    virtual int layoutFor(int width) = 0;
    // A guess of the height at `width`, cheap, for an entry that was never laid out.
    virtual int estimateFor(int width) const = 0;

    // The list's bookkeeping: the height it goes by, the width it was laid out for (-1: never), whether its
    // content changed since, and how often it was laid out.
    struct Placement {
        int height = 0;
        int width = -1;
        bool dirty = true;
        int layouts = 0;
    };
    Placement placement;

  signals:
    // Its content changed; its layout is out of date.
    void contentChanged();
};

} // namespace orvanta::agent::ui
