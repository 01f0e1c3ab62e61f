#pragma once
// What an empty chat shows: the logo (it opens the About panel and closes the notch), the title and a line about
// the assistant, a warning on computers with 8 GiB of memory or less, then four suggestion chips once the model
// file is present or the model download prompt until then, and the memory banner when the memory rounds to 23 GB
// or less.
#include "agent/ui/AgentViewContext.h"
#include "agent/ui/ChatRow.h"

#include <QStringList>

class QAbstractButton;
class QLabel;

namespace orvanta::settings::page {
class TavrinRamBanner;
}
namespace orvanta::platform::markdown {
class PlainTextView;
}

namespace orvanta::agent::ui {

class ChipButton;
class ModelDownloadPrompt;

struct Suggestion {
    const char* symbol;
    const char* text;
};
// The chips in display order; the text shown is the prompt sent.
const QList<Suggestion>& suggestions();

class AgentWelcomeView : public ChatRow {
    Q_OBJECT
  public:
    explicit AgentWelcomeView(const AgentViewContext& context, QWidget* parent = nullptr);

    int layoutFor(int width) override;
    int estimateFor(int width) const override;

    QAbstractButton* logoButton() const { return m_logo; }
    bool showsMemoryWarning() const;
    bool showsBanner() const { return m_banner != nullptr; }
    settings::page::TavrinRamBanner* banner() const { return m_banner; }
    QList<ChipButton*> chips() const { return m_chips; }
    ModelDownloadPrompt* downloadPrompt() const { return m_prompt; }

  signals:
    // A chip was pressed: its prompt goes out as if typed.
    void suggestionChosen(const QString& text);

  private:
    void rebuildOffer();

    AgentViewContext m_context;
    QAbstractButton* m_logo;
    QLabel* m_title;
    platform::markdown::PlainTextView* m_subtitle;
    QWidget* m_warning = nullptr;
    settings::page::TavrinRamBanner* m_banner = nullptr;
    QList<ChipButton*> m_chips;
    ModelDownloadPrompt* m_prompt = nullptr;
};

} // namespace orvanta::agent::ui
