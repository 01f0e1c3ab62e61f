#pragma once
// The command markers that shell-integration marks (OSC 133) leave on the emulator's lines: A marks a prompt,
// C the start of a command's output, D;status the end of a command with its exit status. They live in the
// lines' fields, move into the scrollback with them and are drawn as dividers and exit-status badges.
#include "terminal/emulator/TerminalScreen.h"

#include <QByteArrayView>
#include <QObject>

#include <optional>

namespace orvanta::terminal {

// An exit status as the shell prints it: an optional sign and decimal digits only, within int.
std::optional<int> parseExitCode(QByteArrayView text);

class CommandMarkers : public QObject {
    Q_OBJECT

  public:
    // Reads the marks of `screen` while it parses.
    explicit CommandMarkers(emulator::TerminalScreen* screen, QObject* parent = nullptr);

    // A D mark was handled since the emulator was last set up (created or reset).
    bool hasSeenCommandEnd() const { return m_hasSeenCommandEnd; }

    // Applies one mark: the text after "133;" and the buffer row of the cursor.
    void apply(QByteArrayView payload, int bufferRow);

  signals:
    // The marker of this buffer row changed.
    void commandMarkerUpdated(int bufferRow);

  private:
    emulator::TerminalScreen* m_screen;
    bool m_hasSeenCommandEnd = false;
};

} // namespace orvanta::terminal
