#pragma once
// The settings page of the expanded notch: a header with the product's icon, name and version, a strip of six
// section tabs, a scrolling area showing one section, and a footer with the update button, the About button and
// "Done". It opens on General every time it is created; clicks inside it never reach the notch behind it.
#include <QList>
#include <optional>
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;
class QAbstractButton;
class QLabel;

namespace orvanta::notch {
class NotchModel;
}
namespace orvanta::model {
class LLMService;
}

namespace orvanta::settings::page {

class FooterButton;

class NotchSettingsView : public QWidget {
    Q_OBJECT
  public:
    enum class SettingsSection { general, appearance, terminal, ai, terminalShortcuts, search };
    static const QList<SettingsSection>& allSections();
    static QString title(SettingsSection section);
    static QString symbol(SettingsSection section);

    // `service` is the model-file service the Assistant page shows (the application's own when null).
    explicit NotchSettingsView(notch::NotchModel& model, QWidget* parent = nullptr, orvanta::model::LLMService* service = nullptr);

    SettingsSection openSection() const { return m_openSection; }
    void setOpenSection(SettingsSection section);
    // The page shown (tests).
    QWidget* sectionPage() const { return m_page; }
    QAbstractButton* tabButton(SettingsSection section) const;
    QAbstractButton* doneButton() const;
    QAbstractButton* aboutButton() const;
    QAbstractButton* iconButton() const;
    FooterButton* updateButton() const { return m_updateButton; }
    // Beside the update button: why the last check led to no update (empty and hidden otherwise).
    QLabel* updateNote() const { return m_updateNote; }

    // The update button's label for the updater's state, first matching line wins.
    struct UpdateLabel {
        QString symbol; // empty: the spinner
        QString text;
        bool enabled;
    };
    static UpdateLabel updateLabel(bool isChecking, bool isDownloading, std::optional<bool> isUpdatable,
                                   const std::optional<QString>& latestVersion);
    // "v" and the application's version, "1.0" when it has none.
    static QString versionText();

    QSize sizeHint() const override;

  signals:
    void openSectionChanged();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void showSection();
    void refreshUpdateButton();
    void openAbout(bool collapseFirst);

    notch::NotchModel& m_model;
    orvanta::model::LLMService* m_service;
    SettingsSection m_openSection = SettingsSection::general;
    QList<QAbstractButton*> m_tabs;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_page;
    FooterButton* m_updateButton = nullptr;
    QLabel* m_updateNote = nullptr;
    QAbstractButton* m_aboutButton = nullptr;
    QAbstractButton* m_doneButton = nullptr;
    QAbstractButton* m_iconButton = nullptr;
};

// Registers the page with the notch.
void registerSettingsPage();

} // namespace orvanta::settings::page
