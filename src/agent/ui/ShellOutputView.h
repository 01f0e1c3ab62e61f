#pragma once
// The live output of one command the assistant runs: a header with the state (spinner, green check or red cross),
// the command, a stop button and "running..." or the exit code, and a chevron; a click opens the output, which
// follows the end while the command runs. New output is appended to what is shown (standard output before standard
// error), at most once a frame, and not at all while the card is closed; lines are counted as they come. The output
// is read as a terminal would show it (colours kept, other escape sequences dropped, see ShellOutputDecoder), its
// lines cost the same whatever their length (see ReadOnlyTextView), the area is as tall as its wrapped lines (up to
// 400 points) and its text can be selected and copied.
#include "agent/AgentMessage.h"
#include "agent/ui/CardParts.h"
#include "agent/ui/ShellOutputDecoder.h"

#include <QTextCursor>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

namespace orvanta::agent {
class AgentService;
}

namespace orvanta::agent::ui {

class ChipButton;
class LoadingIndicator;
class ReadOnlyTextView;

class ShellOutputView : public CardSurface {
    Q_OBJECT
  public:
    static constexpr int frameMs = 16;
    static constexpr int maxOutputHeight = 400;

    ShellOutputView(std::shared_ptr<ShellOutputData> data, std::optional<QUuid> messageId, AgentService* service,
                    QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Applies output that is waiting for the next frame now.
    void flush();

    QColor accentColor() const;
    QString statusIcon() const;
    // Pieces of the shown text split at line feeds (as counted while it came).
    qsizetype partCount() const;

    CardSurface* header() const { return m_header; }
    LoadingIndicator* spinner() const { return m_spinner; }
    SymbolView* stateSymbol() const { return m_stateSymbol; }
    ElidedText* command() const { return m_command; }
    ChipButton* stopButton() const { return m_stop; }
    ChipButton* badge() const { return m_badge; }
    SymbolView* chevron() const { return m_chevron; }
    QWidget* outputArea() const { return m_area; }
    ReadOnlyTextView* output() const { return m_output; }
    ChipButton* showLessButton() const { return m_showLess; }
    bool isOutputAtBottom() const;
    // A click on the output will close the card once the double-click interval has passed.
    bool isClickPending() const { return m_click.isActive(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // One stream as far as it is shown: its decoder and how much of its text it has read.
    struct Shown {
        ShellOutputDecoder decoder;
        qsizetype read = 0;
    };

    void refresh();
    void placeArea();
    void outputChanged();
    void countLines();
    void forgetShown();
    void rebuildOutput();
    void showNewOutput();
    void append(QTextCursor& cursor, Shown& stream, QStringView text);
    void followHeight();

    std::shared_ptr<ShellOutputData> m_data;
    std::optional<QUuid> m_messageId;
    AgentService* m_service;
    bool m_expanded = false;

    CardSurface* m_header;
    LoadingIndicator* m_spinner;
    SymbolView* m_stateSymbol;
    ElidedText* m_command;
    ChipButton* m_stop;
    ChipButton* m_badge;
    SymbolView* m_chevron;
    QWidget* m_area;
    QWidget* m_divider;
    ReadOnlyTextView* m_output;
    QWidget* m_showLessRow;
    ChipButton* m_showLess;

    // Line feeds counted so far in each stream, and how much of each was counted.
    qsizetype m_outBreaks = 0, m_errBreaks = 0;
    qsizetype m_outCounted = 0, m_errCounted = 0;
    // What is shown of each stream; standard output ends at m_outEnd (a document position), before the line
    // break that separates standard error once both have text.
    Shown m_out, m_err;
    int m_outEnd = 0;
    bool m_separated = false;
    int m_shownHeight = -1;
    QTimer m_frame;
    // A click on the output closes the card, unless it was the first of a double click or ended a selection.
    QTimer m_click;
    QPoint m_pressAt;
    bool m_pressCleared = false;
};

} // namespace orvanta::agent::ui
