#pragma once
// The offer to download the assistant's model file, shown in the welcome view while the file is missing, failed or
// downloading: the download's progress with a cancel button, the error with a retry button, or the offer with the
// download button and a note. The model-file state decides, the same way for the prompt and for sending: a
// download counts as under way from its first fraction to its last, 1.0 included (the file is renamed into place
// only after that).
#include "model/LLMService.h"

#include <QWidget>

class QPainter;

namespace orvanta::agent::ui {

class ChipButton;

enum class ModelPromptKind { chips, downloading, error, offer };
ModelPromptKind modelPromptKind(const model::LLMService::State& state);
// Whether a typed prompt is sent in this state (else the download is started instead).
bool allowsSending(const model::LLMService::State& state);
// f × 100 truncated, at most 100.
int downloadPercent(double fraction);
// "~3.19GB" up to 16 GiB of memory, "~6.74GB" above.
QString modelSizeLabel();

// What the prompt says in a state: the percentage (downloading only), the message, the button's label and the
// note (offer only).
struct ModelPromptTexts {
    QString percent;
    QString message;
    QString action;
    QString note;
};
ModelPromptTexts modelPromptTexts(const model::LLMService::State& state);

// The prompt's fonts for its message and its percentage, and its progress bar: a thin purple bar in `bar`,
// filled to `fraction` (0 to 1) of its width.
QFont modelMessageFont();
QFont modelPercentFont();
void paintModelProgress(QPainter& painter, const QRectF& bar, double fraction);

// The button of a kind of prompt, with `label`: red Cancel (downloading), the retry look (error), the gradient
// download look (offer). The caller connects it.
ChipButton* modelActionButton(ModelPromptKind kind, const QString& label, QWidget* parent);

class ModelDownloadPrompt : public QWidget {
    Q_OBJECT
  public:
    explicit ModelDownloadPrompt(model::LLMService* llm, QWidget* parent = nullptr);

    ModelPromptKind kind() const { return m_kind; }
    // The texts shown, top to bottom (tests).
    QStringList texts() const;
    ChipButton* actionButton() const { return m_action; }
    double progress() const { return m_progress; }

    int layoutFor(int width);

  signals:
    void contentChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    model::LLMService* m_llm;
    ModelPromptKind m_kind = ModelPromptKind::offer;
    double m_progress = 0;
    ModelPromptTexts m_texts;
    ChipButton* m_action = nullptr;
    // Laid out parts.
    QRectF m_barRect;
    QRectF m_percentRect;
    QRectF m_messageRect;
    QRectF m_noteRect;
};

} // namespace orvanta::agent::ui
