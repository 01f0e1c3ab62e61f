#pragma once
// The card that asks the user to allow or deny an action of the assistant: the request, the command (and what a
// file write would store) to read in full, and Allow and Deny while the assistant waits for the answer. Answered,
// it shows a green "Accepted" or a red "Rejected" badge instead of the buttons; left unanswered by a run that was
// stopped (nothing waits for it any more), a grey "Stopped" one. The request and the command show every
// character as it is and in the order it runs (see CommandBlock); in the command a run of blank lines is one mark
// with its count, as is a run of combining marks on one character, and a note says how many lines a long command
// has beyond those in view.
#include "agent/ui/CardParts.h"
#include "agent/ui/CommandBlock.h"

#include <memory>

class QLabel;

namespace orvanta::agent {
class AgentConfirmation;
class AgentService;
} // namespace orvanta::agent

namespace orvanta::agent::ui {

class ChipButton;
class CommandBlock;

class ConfirmationCard : public CardSurface {
    Q_OBJECT
  public:
    enum class State { pending, accepted, rejected, stopped };
    // Commands longer than this (in user-perceived characters), or than longCommandUnits UTF-16 units, are dimmer
    // and shown 4 lines at a time.
    static constexpr int longCommand = 100;
    static constexpr int longCommandUnits = int(CommandBlock::longText);
    // A request longer than that shows this many lines at a time, as other long outside words do.
    static constexpr int longRequestLines = CommandBlock::longTextLines;
    // Lines out of view are counted up to this many; past it the note says "100+ more lines".
    static constexpr int countedHiddenLines = 100;

    ConfirmationCard(std::shared_ptr<AgentConfirmation> confirmation, AgentService* service, QWidget* parent = nullptr);

    State state() const;
    SymbolView* stateSymbol() const { return m_symbol; }
    ChipButton* badge() const { return m_badge; }
    CommandBlock* headerBlock() const { return m_header; }
    ChipButton* allowButton() const { return m_allow; }
    ChipButton* denyButton() const { return m_deny; }
    CommandBlock* commandBlock() const { return m_command; }
    CommandBlock* previewBlock() const { return m_preview; }
    QLabel* previewCaption() const { return m_previewCaption; }

    // Says, below a command the block shows only part of, how much more there is ("12 more lines"); hidden
    // while the whole command shows.
    QLabel* moreLinesNote() const { return m_moreLines; }

    // "3 lines, 42 bytes".
    static QString previewCounts(const QString& content);
    // Lines of a block at `width` past those it shows at a time (0 for a block without a limit), counted up to one
    // more than countedHiddenLines.
    static int hiddenLines(CommandBlock* block, int width);
    static QString moreLinesText(int lines);

    void allow();
    void deny();

  private:
    void answer(bool allowed);
    void refresh();

    std::shared_ptr<AgentConfirmation> m_confirmation;
    AgentService* m_service;
    SymbolView* m_symbol;
    ChipButton* m_badge;
    CommandBlock* m_header;
    CommandBlock* m_command = nullptr;
    QLabel* m_moreLines = nullptr;
    CommandBlock* m_preview = nullptr;
    QLabel* m_previewCaption = nullptr;
    QWidget* m_buttons;
    ChipButton* m_allow;
    ChipButton* m_deny;
};

} // namespace orvanta::agent::ui
