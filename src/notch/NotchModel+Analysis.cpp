// The terminal analysis state the notch reads: whether the analysis bubble shows, and its dismissal.
#include "notch/NotchModel.h"

namespace orvanta::notch {

void NotchModel::setShowAnalysisBubbles(bool value) {
    assign(m_showAnalysisBubbles, value, &NotchModel::showAnalysisBubblesChanged);
}

void NotchModel::startAnalysisBubbleDismissTimer() {
    m_analysisBubbleDismissTask.schedule(15.0, this, [this] { setShowAnalysisBubbles(false); });
}

} // namespace orvanta::notch
