#pragma once
// The model status row of the Assistant page: the state of the assistant's model file with every action on it
// (download, follow and stop, retry, reveal, delete, download again a file that does not load). It follows the
// model service and the settings' record of a downloaded file, and changes nothing itself beyond calling the
// service.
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

    // `loadError`: why the present file did not load, when it did not (LLMService::agentModelLoadError).
    static QString statusIcon(const orvanta::model::LLMService::State& state, bool recordedDownloaded,
                              const QString& loadError = {});
    static QColor statusColor(const orvanta::model::LLMService::State& state, bool recordedDownloaded,
                              const QString& loadError = {});
    static QString statusText(const orvanta::model::LLMService::State& state, bool recordedDownloaded,
                              const QString& loadError = {});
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
