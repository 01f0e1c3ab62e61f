// Which buffer line the view shows at its top. It follows the output while at the bottom and
// otherwise holds its place, also while old lines drop off a full scrollback.
#pragma once

#include <QtGlobal>

namespace orvanta::terminal::emulator {

class TerminalScreen;

class TerminalViewport {
  public:
    // Buffer row of the view's top line. May lie past the scroll base (showing blank rows below
    // the last line) when set so on purpose.
    int displayOffset(const TerminalScreen& screen) const;
    bool isFollowingOutput() const { return m_follow; }

    void followOutput() { m_follow = true; }
    void setDisplayOffset(const TerminalScreen& screen, int bufferRow);
    // By whole lines, within the scrollback; reaching the bottom follows the output again.
    void scrollBy(const TerminalScreen& screen, int lines);

  private:
    bool m_follow = true;
    qint64 m_anchor = 0; // dropped-line count + buffer row: stays put when old lines go
};

} // namespace orvanta::terminal::emulator
