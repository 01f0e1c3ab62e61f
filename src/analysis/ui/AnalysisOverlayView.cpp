/*
 * Builds the analysis panel and refills it from the notch model, which holds the analysis state. A
 * change of the result or of the analysing flag runs rebuildBody(), which makes a new content
 * widget, hands it to the scroll area and ends in relayout(), where the height is capped; a
 * geometry change runs relayout() alone. The model button follows the LLM service on its own path:
 * a click either opens the assistive terminal and schedules a prompt, or starts the download. Code
 * blocks come from a callback given to makeSummaryView(), so their buttons reach the same notch
 * model.
 */
#include "analysis/ui/AnalysisOverlayView.h"

#include "analysis/AnalysisOverlayTexts.h"
#include "analysis/ui/AnalysisSummaryView.h"
#include "analysis/ui/OverlayControls.h"
#include "analysis/ui/QuickActionButton.h"
#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "terminal/ui/AssistiveTerminalPanel.h"
#include "terminal/ui/PanelSurface.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvanta::analysis::ui {

using platform::white;

namespace {

// Shared by clear and close, so that both changes of the panel move alike.
constexpr platform::Spring overlayPanelSpring{0.3, 1.0};

// Takes the family from `base` but sizes in pixels, so the texts keep their size whatever point
// size `base` has.
QFont systemFont(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The colour goes into the label's own palette, which takes precedence over the one the panel
// passes down to its children.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Rendered for the parent's device pixel ratio so that it stays sharp on a scaled display; without
// a parent the ratio counts as 1.
QLabel* symbolLabel(const char* name, double size, const QColor& colour, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(platform::symbolPixmap(name, size, colour, weight, parent ? parent->devicePixelRatioF() : 1.0));
    return label;
}

} // namespace

// ---- Code block ----

CodeBlockView::CodeBlockView(const std::optional<QString>& language, const QString& code,
                             notch::NotchModel* notchModel, QWidget* parent)
    : QWidget(parent), m_languageTitle(language.value_or(QStringLiteral("plain text"))), m_code(code),
      m_terminalCode(codeForTerminal(code)) {
    // Header, divider and code follow one another without margins or gaps, so the tints from
    // paintEvent() meet at the header's lower edge.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(16, 8, 16, 8);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    caption.setPixelSize(10);
    caption.setWeight(QFont::DemiBold);
    header->addWidget(textLabel(m_languageTitle, caption,
                                platform::systemColor(platform::SystemColor::secondaryLabel), m_header));
    header->addStretch(1);
    // The order is fixed by typeButton(), runButton() and copyButton(), which read m_buttons[0],
    // [1] and [2], and by the connections below, which use the same indexes.
    const struct {
        const char* icon;
        const char* tooltip;
    } buttons[]{{"terminal", "Type on terminal"}, {"play.fill", "Run in Terminal"}, {"clipboard", "Copy"}};
    for (int i = 0; i < 3; ++i) {
        m_buttons[i] = new CodeBlockButton(QString::fromLatin1(buttons[i].icon),
                                           QString::fromLatin1(buttons[i].tooltip), m_header);
        header->addWidget(m_buttons[i]);
    }
    // The handlers hold the model weakly and the text by value: a click after the model is gone
    // does nothing.
    QPointer<notch::NotchModel> model(notchModel);
    const QString sent = m_terminalCode;
    connect(m_buttons[0], &QAbstractButton::clicked, this, [model, sent] {
        if (model)
            model->typeOnTerminal(sent);
    });
    connect(m_buttons[1], &QAbstractButton::clicked, this, [model, sent] {
        if (model)
            model->runInTerminal(sent);
    });
    // Copies the same terminal form that the other two buttons send, not the code as displayed,
    // and needs no model.
    connect(m_buttons[2], &QAbstractButton::clicked, this, [sent] { copyToClipboard(sent); });
    column->addWidget(m_header);

    // A plain QWidget fills itself with its Window colour only when auto-fill is on, so the line
    // needs both the flag and the palette entry.
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, platform::systemColor(platform::SystemColor::separator));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    // Passes `language` and not m_languageTitle, so that an absent language reaches the
    // highlighter as absent and not as "plain text".
    column->addWidget(makeCodeView(language, code, this));
}

// Paints only the backdrop, and the child widgets draw over it. The clip rounds the corners of
// both fills by 8 pixels.
void CodeBlockView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor::fromRgbF(float(platform::systemColor(platform::SystemColor::purple).redF()),
                                        float(platform::systemColor(platform::SystemColor::purple).greenF()),
                                        float(platform::systemColor(platform::SystemColor::purple).blueF()), 0.1f));
    // Laid over the purple: the header shows both tints at 10 % each, the code area the purple
    // alone.
    QColor pink = platform::systemColor(platform::SystemColor::pink);
    pink.setAlphaF(0.1f);
    p.fillRect(m_header->geometry(), pink);
}

// ---- Panel ----

AnalysisOverlayView::AnalysisOverlayView(notch::NotchModel* notchModel, AnalysisOverlayServices services,
                                         QWidget* parent)
    : QWidget(parent), m_notchModel(notchModel), m_services(std::move(services)) {
    // Children inherit these roles unless they set their own. The transparent Window matters for
    // the body: QScrollArea turns on auto-fill for the widget it is given, which would otherwise
    // cover the panel's surface.
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Base, Qt::transparent);
    dark.setColor(QPalette::Window, Qt::transparent);
    setPalette(dark);

    auto* column = new QVBoxLayout(this);
    // Each side gets 12 for the shadow and 20 of padding, 32 in all. With the content 500 - 40 =
    // 460 wide, the view becomes 460 + 64 = 524 wide and the painted panel 500.
    const QMargins inner = shadowOutset + QMargins(int(padding), int(padding), int(padding), int(padding));
    column->setContentsMargins(inner);
    column->setSpacing(12);

    m_header = new QWidget(this);
    m_header->setFixedWidth(int(panelWidth - 2 * padding));
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(symbolLabel("sparkles", 14, Qt::white, QFont::DemiBold, m_header));
    header->addWidget(textLabel(QStringLiteral("Analysis & Suggestions"), systemFont(font(), 14, QFont::DemiBold),
                                Qt::white, m_header));
    header->addStretch(1);
    // The model button's glow reaches past its plate: the row holds a place of the plate's size, and the
    // button lies over it, above its neighbours.
    m_modelButton = new ModelButton(m_header);
    // Only the slot is in the layout. The button gets its geometry from eventFilter(), so without
    // the filter on the slot it would never be placed.
    m_modelSlot = new QWidget(m_header);
    header->addWidget(m_modelSlot);
    m_modelSlot->installEventFilter(this);
    auto* copy = new terminal::ui::SquareIconButton("doc.on.doc", 12, m_header);
    auto* clear = new terminal::ui::SquareIconButton("trash", 12, m_header);
    auto* close = new terminal::ui::SquareIconButton("xmark", 12, m_header);
    m_copyButton = copy;
    m_clearButton = clear;
    m_closeButton = close;
    header->addWidget(copy);
    header->addWidget(clear);
    header->addWidget(close);
    column->addWidget(m_header);

    m_body = new QScrollArea(this);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the viewport's width and wraps to it. As the body's own width is fixed,
    // relayout() can work out the height from it at once.
    m_body->setWidgetResizable(true);
    m_body->setFixedWidth(int(panelWidth - 2 * padding));
    m_body->viewport()->setAutoFillBackground(false);
    column->addWidget(m_body);

    connect(m_modelButton, &QAbstractButton::clicked, this, &AnalysisOverlayView::modelButtonClicked);
    connect(copy, &QAbstractButton::clicked, this, [this] {
        // Reads the result at the click, since it may have changed since the panel was built, and
        // copies the summary as Markdown source.
        if (m_notchModel && m_notchModel->analysisResult())
            copyToClipboard(m_notchModel->analysisResult()->summary);
    });
    connect(clear, &QAbstractButton::clicked, this, [this] {
        if (m_notchModel)
            notch::withAnimation(overlayPanelSpring, [this] { m_notchModel->clearAIAnalysis(); });
    });
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_notchModel)
            notch::withAnimation(overlayPanelSpring, [this] { m_notchModel->setIsShowAnalysis(false); });
    });
    // Either change can alter what the body shows, so both rebuild it; a new geometry only moves
    // the height limit and keeps the content widget.
    connect(notchModel, &notch::NotchModel::analysisResultChanged, this, &AnalysisOverlayView::rebuildBody);
    connect(notchModel, &notch::NotchModel::isAnalyzingChanged, this, &AnalysisOverlayView::rebuildBody);
    connect(notchModel, &notch::NotchModel::geometryChanged, this, &AnalysisOverlayView::relayout);
    if (m_services.llmService)
        connect(m_services.llmService, &model::LLMService::agentModelStateChanged, this,
                &AnalysisOverlayView::refreshModelButton);
    // The signals report later changes only, so the first state is filled in here.
    refreshModelButton();
    rebuildBody();
}

QSize AnalysisOverlayView::sizeHint() const {
    return layout()->sizeHint();
}

// The painted panel without the shadow's room: a view 524 wide gives a frame at x = 12, 500 wide.
QRect AnalysisOverlayView::frameRect() const {
    return rect().marginsRemoved(shadowOutset);
}

// The pointer is null without a service and also once the service is destroyed; both read as not
// downloaded.
model::LLMService::State AnalysisOverlayView::modelState() const {
    return m_services.llmService ? m_services.llmService->agentModelState() : model::LLMService::State::notDownloaded();
}

void AnalysisOverlayView::refreshModelButton() {
    const ModelButtonTexts texts = modelButtonTexts(modelState());
    m_modelButton->setText(texts.text);
    m_modelButton->setToolTip(texts.tooltip);
    // Read after the text is set, so that a size depending on the text is current. Resizing the
    // slot also moves the button, through eventFilter().
    m_modelSlot->setFixedSize(m_modelButton->plateSize());
}

// Copy and clear act on a result and are hidden without one; close stays. The analysing flag plays
// no part here.
void AnalysisOverlayView::refreshHeader() {
    const bool result = m_notchModel && m_notchModel->analysisResult();
    m_copyButton->setVisible(result);
    m_clearButton->setVisible(result);
}

void AnalysisOverlayView::modelButtonClicked() {
    notch::NotchModel* model = m_notchModel;
    if (!model)
        return;
    if (modelState().isUsable()) {
        model->showAssistiveTerminal();
        // Built now and not in the callback, so it describes the result as it was at the click.
        // The callback owns copies of the prompt and of the send function and uses nothing of this
        // view.
        const QString prompt = assistantPrompt(model->analysisResult());
        // The panel goes with the click; the model carries the send.
        model->scheduler().schedule(sendDelay, model, [send = m_services.sendToAssistant, prompt] {
            if (send)
                send(prompt);
        });
        return;
    }
    // The model is not usable yet, so the click asks for the download; without a service it does
    // nothing.
    if (m_services.llmService)
        m_services.llmService->startAgentModelDownload();
}

// Depends on the notch's current height, so relayout() asks for it anew each time; with the model
// gone the height counts as 0.
double AnalysisOverlayView::bodyMaxHeight() const {
    return overlayBodyMaxHeight(m_notchModel ? m_notchModel->height() : 0);
}

// Returned without a parent, like the result view: rebuildBody() hands it to the scroll area,
// which then owns it.
QWidget* AnalysisOverlayView::makeAnalysingRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(12);
    layout->addWidget(new ProgressSpinner(16, row));
    layout->addWidget(textLabel(QStringLiteral("Analyzing terminal output..."), systemFont(font(), 13, QFont::Normal),
                                white(0.7), row));
    layout->addStretch(1);
    return row;
}

QWidget* AnalysisOverlayView::makeResultView(const AnalysisResult& result) {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(10);
    // Starts from the case without problems. Errors are tested before warnings, so a result with
    // both shows the red circle.
    const char* symbol = "checkmark.circle.fill";
    platform::SystemColor colour = platform::SystemColor::green;
    if (result.hasErrors) {
        symbol = "exclamationmark.circle.fill";
        colour = platform::SystemColor::red;
    } else if (result.hasWarnings) {
        symbol = "exclamationmark.triangle.fill";
        colour = platform::SystemColor::yellow;
    }
    m_statusSymbol = QString::fromLatin1(symbol);
    QLabel* status = symbolLabel(symbol, 16, platform::systemColor(colour), QFont::Medium, view);
    // A fixed column keeps the summary's left edge in place whichever symbol is shown; with the
    // spacing of 10 it leaves 460 - 30 = 430 for the text.
    status->setFixedWidth(20);
    status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    summaryRow->addWidget(status, 0, Qt::AlignTop);
    // Lets makeSummaryView() place blocks with working buttons without knowing the notch model
    // itself.
    const CodeBlockMaker makeCodeBlock = [model = m_notchModel](const std::optional<QString>& language,
                                                                const QString& code, QWidget* parent) {
        return new CodeBlockView(language, code, model, parent);
    };
    QWidget* summary = makeSummaryView(result.summary, makeCodeBlock, view);
    summary->setContentsMargins(0, 2, 0, 0);
    summaryRow->addWidget(summary, 1);
    column->addLayout(summaryRow);

    // Without actions the heading is left out too.
    if (!result.quickActions.isEmpty()) {
        auto* actions = new QVBoxLayout;
        actions->setSpacing(10);
        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        header->addWidget(symbolLabel("bolt.fill", 11, white(0.9), QFont::DemiBold, view));
        header->addWidget(textLabel(QStringLiteral("Quick Actions"), systemFont(font(), 12, QFont::DemiBold),
                                    white(0.9), view));
        header->addStretch(1);
        actions->addLayout(header);
        for (const AnalysisResult::QuickAction& action : result.quickActions)
            actions->addWidget(new QuickActionButton(action, m_notchModel, m_services.quickActions, view));
        column->addLayout(actions);
    }
    return view;
}

// A running analysis wins over a result the model may still hold; the empty state is left for
// neither.
void AnalysisOverlayView::rebuildBody() {
    refreshHeader();
    const std::optional<AnalysisResult> result = m_notchModel ? m_notchModel->analysisResult() : std::nullopt;
    QWidget* content = nullptr;
    if (m_notchModel && m_notchModel->isAnalyzing()) {
        m_bodyState = BodyState::analysing;
        content = makeAnalysingRow();
    } else if (result) {
        m_bodyState = BodyState::result;
        content = makeResultView(*result);
    } else {
        m_bodyState = BodyState::empty;
    }
    if (m_bodyState != BodyState::result)
        m_statusSymbol.clear();
    // setWidget() deletes the former content, while takeWidget() only gives it back, so the empty
    // case deletes it here; deleting null does nothing.
    if (content) {
        content->setAutoFillBackground(false);
        m_body->setWidget(content);
    } else {
        delete m_body->takeWidget();
    }
    // A hidden body gives up its place in the column, so the empty panel shrinks to its header.
    m_body->setVisible(content != nullptr);
    relayout();
}

// The body is as tall as its content up to the limit: with a limit of 400, content of 120 gives
// 120, and content of 900 gives 400 and scrolls.
void AnalysisOverlayView::relayout() {
    if (QWidget* content = m_body->widget()) {
        const int width = m_body->width();
        const int contentHeight =
            content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        m_body->setFixedHeight(std::min(contentHeight, int(bodyMaxHeight())));
    }
    // The inner layout is brought up to date first, so that the size hint announced by
    // updateGeometry() is the new one.
    layout()->activate();
    updateGeometry();
    update();
}

// Keeps the button centred over its slot, larger by glowRoom on each side. Both are children of
// the header, so the slot's geometry needs no mapping. The event is passed on, not consumed.
bool AnalysisOverlayView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_modelSlot && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const int room = ModelButton::glowRoom;
        m_modelButton->setGeometry(m_modelSlot->geometry().marginsAdded(QMargins(room, room, room, room)));
        m_modelButton->raise();
    }
    return QWidget::eventFilter(watched, event);
}

// Searched for on each call, because rebuildBody() replaces the content and a stored list would
// keep deleted buttons.
QList<QuickActionButton*> AnalysisOverlayView::quickActionButtons() const {
    return m_body->widget() ? m_body->widget()->findChildren<QuickActionButton*>() : QList<QuickActionButton*>{};
}

QList<CodeBlockView*> AnalysisOverlayView::codeBlocks() const {
    return m_body->widget() ? m_body->widget()->findChildren<CodeBlockView*>() : QList<CodeBlockView*>{};
}

void AnalysisOverlayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = frameRect();
    // The shadow goes first so that the surface covers its inner part. Radius 8 and an offset of 4
    // reach 12 down, which is all the room shadowOutset leaves.
    terminal::ui::paintSoftShadow(p, frame, cornerRadius, QColor::fromRgbF(0, 0, 0, 0.3f), 8, QPointF(0, 4));
    terminal::ui::paintPanelSurface(p, frame, cornerRadius);
}

} // namespace orvanta::analysis::ui
