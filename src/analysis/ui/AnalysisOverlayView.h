#pragma once
// The analysis panel over the terminal page: a header ("Analysis & Suggestions", the model button, copy,
// clear and close) over a scrolling body that shows the analysis under way, or the result's status, its
// Markdown summary with code blocks that can be typed, run or copied, and its quick actions. It keeps no data
// of its own: it follows the notch model and the model file service.
#include "analysis/QuickActions.h"
#include "model/LLMService.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::analysis::ui {

class CodeBlockButton;
class ModelButton;
class QuickActionButton;

struct AnalysisOverlayServices {
    QuickActionServices quickActions;
    // Whose state the model button shows and whose download it starts; none shows the model as missing.
    QPointer<model::LLMService> llmService;
    // Hands the prompt to the assistant as the user's message.
    std::function<void(const QString& prompt)> sendToAssistant;
};

// One code block of the summary: its language ("plain text" when it names none) with the type, run and copy
// buttons over the highlighted code.
class CodeBlockView : public QWidget {
    Q_OBJECT
  public:
    // `language` is absent when the block names none.
    CodeBlockView(const std::optional<QString>& language, const QString& code, notch::NotchModel* notchModel,
                  QWidget* parent = nullptr);
    // The header's name of the language.
    QString languageTitle() const { return m_languageTitle; }
    // The code as shown, and the text the buttons send and copy.
    QString code() const { return m_code; }
    QString terminalCode() const { return m_terminalCode; }
    CodeBlockButton* typeButton() const { return m_buttons[0]; }
    CodeBlockButton* runButton() const { return m_buttons[1]; }
    CodeBlockButton* copyButton() const { return m_buttons[2]; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_languageTitle;
    QString m_code;
    QString m_terminalCode;
    CodeBlockButton* m_buttons[3];
    QWidget* m_header;
};

class AnalysisOverlayView : public QWidget {
    Q_OBJECT
  public:
    static constexpr double panelWidth = 500;
    static constexpr double padding = 20;
    static constexpr double cornerRadius = 26;
    // Room around the panel for its shadow (radius 8, 4 down).
    static constexpr QMargins shadowOutset{12, 12, 12, 12};
    // The prompt goes to the assistant this long after the assistive terminal was asked to appear.
    static constexpr double sendDelay = 0.3;

    AnalysisOverlayView(notch::NotchModel* notchModel, AnalysisOverlayServices services, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QRect frameRect() const;

    ModelButton* modelButton() const { return m_modelButton; }
    QWidget* copyButton() const { return m_copyButton; }
    QWidget* clearButton() const { return m_clearButton; }
    QWidget* closeButton() const { return m_closeButton; }
    QScrollArea* body() const { return m_body; }
    // What the body shows now.
    enum class BodyState { empty, analysing, result };
    BodyState bodyState() const { return m_bodyState; }
    QString statusSymbol() const { return m_statusSymbol; }
    QList<QuickActionButton*> quickActionButtons() const;
    QList<CodeBlockView*> codeBlocks() const;
    // The body's greatest height now.
    double bodyMaxHeight() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuildBody();
    void refreshModelButton();
    void refreshHeader();
    void modelButtonClicked();
    void relayout();
    QWidget* makeResultView(const AnalysisResult& result);
    QWidget* makeAnalysingRow();
    model::LLMService::State modelState() const;

    QPointer<notch::NotchModel> m_notchModel;
    AnalysisOverlayServices m_services;
    QWidget* m_header;
    ModelButton* m_modelButton;
    QWidget* m_modelSlot;
    QWidget* m_copyButton;
    QWidget* m_clearButton;
    QWidget* m_closeButton;
    QScrollArea* m_body;
    BodyState m_bodyState = BodyState::empty;
    QString m_statusSymbol;
};

} // namespace orvanta::analysis::ui
