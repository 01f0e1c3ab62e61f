#pragma once
// The model's state above the input bar, whenever the model cannot answer and the welcome view does not show it
// already: a download under way (its progress and Cancel), a download that failed (its reason and "Retry
// Download"), a file that is present but did not load (its reason and "Download again"), a file that could not be
// checked (what is wrong with the installation; no button: the file is not at fault), or no file (the offer to
// download it). Hidden while the model is ready.
#include "model/LLMService.h"

#include <QWidget>

namespace orvanta::agent::ui {

class ChipButton;

enum class ModelBannerKind { hidden, downloading, failed, loadFailed, checkFailed, offer };

// What the banner shows for the model file's state, the reason it did not load (empty when it did or was not
// tried), what kept it from being checked (empty when nothing did) and whether the welcome view is shown: its
// download prompt already shows a file that is missing, failed or downloading.
ModelBannerKind modelBannerKind(const model::LLMService::State& state, const QString& loadError,
                                const QString& checkError, bool welcomeShown);

class ModelStateBanner : public QWidget {
    Q_OBJECT
  public:
    explicit ModelStateBanner(model::LLMService* llm, QWidget* parent = nullptr);

    void setWelcomeShown(bool shown);
    ModelBannerKind kind() const { return m_kind; }
    // What it shows (tests).
    QString message() const { return m_message; }
    QString percent() const { return m_percent; }
    double progress() const { return m_progress; }
    ChipButton* actionButton() const { return m_action; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  signals:
    // It appeared, went or may have changed its height.
    void layoutChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void layoutContent();
    double messageWidth(double width) const;

    model::LLMService* m_llm;
    bool m_welcomeShown = false;
    ModelBannerKind m_kind = ModelBannerKind::hidden;
    QString m_message;
    QString m_percent;
    double m_progress = 0;
    ChipButton* m_action = nullptr;
    // Laid out parts.
    QRectF m_iconRect;
    QRectF m_messageRect;
    QRectF m_barRect;
    QRectF m_percentRect;
};

} // namespace orvanta::agent::ui
