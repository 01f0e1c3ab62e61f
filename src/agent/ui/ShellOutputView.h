#pragma once
// The live output of one command the assistant runs: a header with the state (spinner, green check or red cross),
// the command, a stop button and "running..." or the exit code, and a chevron; a click opens the output, which
// follows the end while the command runs. New output is appended to what is shown (standard output before standard
// error), at most once a frame, and not at all while the card is closed; lines are counted as they come.
#include "agent/AgentMessage.h"
#include "agent/ui/CardParts.h"

#include <QPlainTextEdit>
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
    QPlainTextEdit* output() const { return m_output; }
    ChipButton* showLessButton() const { return m_showLess; }
    bool isOutputAtBottom() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void placeArea();
    void outputChanged();
    void countLines();
    void rebuildOutput();
    void resizeOutput();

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
    QPlainTextEdit* m_output;
    QWidget* m_showLessRow;
    ChipButton* m_showLess;

    // Line feeds counted so far in each stream, and how much of each was counted and is shown.
    qsizetype m_outBreaks = 0, m_errBreaks = 0;
    qsizetype m_outCounted = 0, m_errCounted = 0;
    qsizetype m_outShown = 0, m_errShown = 0;
    QTimer m_frame;
    QPoint m_pressAt;
};

} // namespace orvanta::agent::ui
