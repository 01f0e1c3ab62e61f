#pragma once
// Reads one stream of a command's output, as it grows, into what the shell card shows: SGR escape sequences give
// the text its colours and weights, every other escape or control sequence is dropped, "\r\n" ends the line as
// "\n" does, a carriage return that no line feed follows starts a new line (unless the line is still empty), the
// bell is dropped and the other control characters are shown as marks. A sequence cut between two pieces is
// completed by the next.
#include <QColor>
#include <QList>
#include <QString>

namespace orvanta::agent::ui {

struct ShellTextStyle {
    QColor foreground; // invalid: the card's text colour
    QColor background; // invalid: none
    bool bold = false;
    bool faint = false;
    bool italic = false;
    bool underline = false;
    bool inverse = false;
    bool operator==(const ShellTextStyle&) const = default;
};

class ShellOutputDecoder {
  public:
    struct Piece {
        enum class Kind { text, mark, lineBreak };
        Kind kind = Kind::text;
        QString text;
        ShellTextStyle style;
        bool operator==(const Piece&) const = default;
    };

    QList<Piece> feed(QStringView text);
    // Starts again at the beginning of a stream.
    void reset() { *this = {}; }

  private:
    enum class State { ground, escape, escapeIntermediate, csi, osc, stringBody, stringEscape };

    void endReturn(QList<Piece>& out);
    void text(QList<Piece>& out, QStringView run);
    void mark(QList<Piece>& out, char32_t c);
    void lineBreak(QList<Piece>& out);
    void applySgr();

    State m_state = State::ground;
    // Inside a CSI sequence: its parameter bytes (only as many as an SGR can use), and whether it can be an SGR.
    QString m_params;
    bool m_sgr = true;
    // A carriage return came last: whether it ends the line depends on what follows it.
    bool m_pendingReturn = false;
    bool m_atLineStart = true;
    ShellTextStyle m_style;
};

} // namespace orvanta::agent::ui
