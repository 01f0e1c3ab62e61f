#pragma once
// The model status row of the Assistant page: the state of the assistant's model file with every action on it
// (download, follow and stop, retry, reveal, delete, download again a file that does not load). A file that could
// not be checked is not at fault: the row says what keeps the check from running and offers only to reveal it. It
// follows the model service and the settings' record of a downloaded file, and changes nothing itself beyond
// calling the service.
#include "model/LLMService.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QAbstractButton;
class QProgressBar;
class QHBoxLayout;

namespace orvanta::settings {
class AppSettings;
}

namespace orvanta::settings::page {

class ModelStatusRow : public QWidget {
    Q_OBJECT
  public:
    ModelStatusRow(orvanta::model::LLMService& service, AppSettings& settings, QWidget* parent = nullptr);

    // What keeps the present file from being used: why it did not load (LLMService::agentModelLoadError), or
    // what kept it from being checked (LLMService::agentModelCheckError); empty when nothing does.
    struct FileProblem {
        QString loadError;
        QString checkError;
    };
    static QString statusIcon(const orvanta::model::LLMService::State& state, bool recordedDownloaded,
                              const FileProblem& problem = {});
    static QColor statusColor(const orvanta::model::LLMService::State& state, bool recordedDownloaded,
                              const FileProblem& problem = {});
    static QString statusText(const orvanta::model::LLMService::State& state, bool recordedDownloaded,
                              const FileProblem& problem = {});
    // "~6.74GB" for the model of more than 16 GiB, "~3.19GB" for the other.
    static QString sizeLabel(orvanta::model::AIModelType type);
    // "42%" for 0.427: truncated, never rounded up.
    static QString percentText(double progress);

    // What the row shows (tests).
    QString shownIcon() const { return m_icon; }
    QString shownText() const;
    QStringList controls() const; // the trailing controls, left to right, by name
    QAbstractButton* control(const QString& name) const;
    QProgressBar* progressBar() const;
    QString percentShown() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();
    // The model file of this computer's memory class.
    QString modelFilePath() const;

    orvanta::model::LLMService& m_service;
    AppSettings& m_settings;
    QString m_icon;
    QColor m_iconColour;
    QWidget* m_iconView = nullptr;
    QLabel* m_text = nullptr;
    QWidget* m_trailing = nullptr;
};

} // namespace orvanta::settings::page
