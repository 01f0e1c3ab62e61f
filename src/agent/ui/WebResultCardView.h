#pragma once
// One web search result: globe, title, a two-line snippet and the site's host; a click expands it to the whole
// title and snippet, the full address and an "Open Link" button, which opens web addresses (http and https) in the
// default browser and is disabled for anything else. Its texts come from the web: every hidden character shows
// as its mark, the address and the host run in the order of their characters, and the whole texts (made when the
// card is first expanded) scroll when they are long, read as far as they show (see CommandBlock).
#include "agent/AgentMessage.h"
#include "agent/ui/AgentViewContext.h"
#include "agent/ui/CardParts.h"

class QHBoxLayout;
class QVBoxLayout;

namespace orvanta::agent::ui {

class ChipButton;
class ClampedText;
class CommandBlock;

class WebResultCardView : public CardSurface {
    Q_OBJECT
  public:
    WebResultCardView(const AgentWebResult& result, const AgentViewContext& context, QWidget* parent = nullptr);

    // The host of the address when it parses and has one; otherwise the address itself.
    static QString hostDisplay(const QString& url);
    // The address when it is a web address that may be opened (http or https with a host).
    static std::optional<QUrl> openableUrl(const QString& url);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Collapsed, the title and the snippet, cut.
    ClampedText* title() const { return m_title; }
    ClampedText* snippet() const { return m_snippet; }
    ElidedText* host() const { return m_host; }
    SymbolView* chevron() const { return m_chevron; }
    // Expanded, the whole title, snippet and address (none before the card was first expanded).
    CommandBlock* fullTitle() const { return m_fullTitle; }
    CommandBlock* fullSnippet() const { return m_fullSnippet; }
    CommandBlock* fullUrl() const { return m_url; }
    ChipButton* openButton() const { return m_open; }

  private:
    AgentWebResult m_result;
    AgentViewContext m_context;
    bool m_expanded = false;
    ClampedText* m_title;
    SymbolView* m_chevron;
    ClampedText* m_snippet;
    ElidedText* m_host;
    CommandBlock* m_fullTitle = nullptr;
    CommandBlock* m_fullSnippet = nullptr;
    CommandBlock* m_url = nullptr;
    QWidget* m_linkRow;
    ChipButton* m_open;
    QHBoxLayout* m_header;
    QVBoxLayout* m_column;
};

} // namespace orvanta::agent::ui
