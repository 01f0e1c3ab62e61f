#pragma once
// One web search result: globe, title, a two-line snippet and the site's host; a click expands it to the whole
// title and snippet, the full address and an "Open Link" button, which opens web addresses (http and https) in the
// default browser and is disabled for anything else.
#include "agent/AgentMessage.h"
#include "agent/ui/AgentViewContext.h"
#include "agent/ui/CardParts.h"

class QLabel;

namespace orvanta::agent::ui {

class ChipButton;
class ClampedText;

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
    ClampedText* title() const { return m_title; }
    ClampedText* snippet() const { return m_snippet; }
    ElidedText* host() const { return m_host; }
    SymbolView* chevron() const { return m_chevron; }
    ClampedText* fullUrl() const { return m_url; }
    ChipButton* openButton() const { return m_open; }

  private:
    AgentWebResult m_result;
    AgentViewContext m_context;
    bool m_expanded = false;
    ClampedText* m_title;
    SymbolView* m_chevron;
    ClampedText* m_snippet;
    ElidedText* m_host;
    ClampedText* m_url;
    QWidget* m_linkRow;
    ChipButton* m_open;
};

} // namespace orvanta::agent::ui
