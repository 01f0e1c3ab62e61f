#pragma once
// The About window: name, version, description, website, contact and the two licence texts.
#include "updates/DialogCard.h"
#include "updates/DialogOwner.h"

#include <functional>

namespace orvanta::updates {

class AboutView : public QWidget {
    Q_OBJECT
  public:
    explicit AboutView(std::function<void()> onDismiss, QWidget* parent = nullptr);
    DialogCard* card() const { return m_card; }

  private:
    DialogCard* m_card;
};

class AboutDialog : public DialogOwner {
  public:
    AboutDialog();
    AboutPanel* panel() const { return static_cast<AboutPanel*>(DialogOwner::panel()); }
};

// The application's About window, built on first use.
AboutDialog& aboutDialog();

// Modal alerts with the outside components' notices and with the licence agreement; each returns when the
// user presses OK.
void showThirdPartyLicenses();
void showLicenseTerms();

// The text "v" shows next to the name.
QString aboutVersion();

} // namespace orvanta::updates
