/*
 * Draws a single strip with an icon, a message and, where there is something to do, a button, plus
 * a progress bar during a download. Three service signals and setWelcomeShown() all lead to
 * rebuild(), which picks the kind again, refreshes the texts, swaps the button if needed and emits
 * layoutChanged. messageWidth() and layoutContent() do the same horizontal sums, one to predict
 * the height for a width and one to place the parts, so a change to one needs the same change in
 * the other.
 */
#include "agent/ui/ModelStateBanner.h"

#include "agent/RunLoopRules.h"

#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/ModelDownloadPrompt.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

using model::LLMService;

namespace {
constexpr double bannerPaddingX = 12;
constexpr double bannerPaddingY = 8;
constexpr double bannerGap = 10;
constexpr double bannerIconSize = 14;
constexpr double bannerBarWidth = 120;
constexpr double bannerBarHeight = 4;
constexpr int bannerMessageLines = 3;

bool isFailureBanner(ModelBannerKind kind) {
    return kind == ModelBannerKind::failed || kind == ModelBannerKind::loadFailed ||
           kind == ModelBannerKind::checkFailed;
}
QString bannerPercentWidest() {
    return QStringLiteral("100%");
}
} // namespace

// The order of the tests sets the priority. For a usable model a check error hides a load error,
// and both show even while the welcome view is up. For a model that is not usable, the welcome
// view suppresses the banner, since the download prompt there already tells the same.
ModelBannerKind modelBannerKind(const LLMService::State& state, const QString& loadError, const QString& checkError,
                                bool welcomeShown) {
    if (state.isUsable()) {
        if (!checkError.isEmpty())
            return ModelBannerKind::checkFailed;
        return loadError.isEmpty() ? ModelBannerKind::hidden : ModelBannerKind::loadFailed;
    }
    if (welcomeShown)
        return ModelBannerKind::hidden;
    switch (modelPromptKind(state)) {
    case ModelPromptKind::downloading:
        return ModelBannerKind::downloading;
    case ModelPromptKind::error:
        return ModelBannerKind::failed;
    // Usable states have returned above, so chips here still means a model that cannot be used and
    // is treated as an offer.
    case ModelPromptKind::offer:
    case ModelPromptKind::chips:
        break;
    }
    return ModelBannerKind::offer;
}

ModelStateBanner::ModelStateBanner(LLMService* llm, QWidget* parent) : QWidget(parent), m_llm(llm) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(llm, &LLMService::agentModelStateChanged, this, &ModelStateBanner::rebuild);
    connect(llm, &LLMService::agentModelLoadErrorChanged, this, &ModelStateBanner::rebuild);
    connect(llm, &LLMService::agentModelCheckErrorChanged, this, &ModelStateBanner::rebuild);
    rebuild();
}

void ModelStateBanner::setWelcomeShown(bool shown) {
    if (shown == m_welcomeShown)
        return;
    m_welcomeShown = shown;
    rebuild();
}

void ModelStateBanner::rebuild() {
    const LLMService::State state = m_llm->agentModelState();
    const QString loadError = m_llm->agentModelLoadError();
    const ModelBannerKind kind = modelBannerKind(state, loadError, m_llm->agentModelCheckError(), m_welcomeShown);
    // The button survives progress changes as in the prompt. For hidden and checkFailed there is
    // no button, so this is false and the block below finds nothing to create.
    const bool sameButton = m_action && kind == m_kind;
    m_kind = kind;
    m_progress = state.progress.value_or(0);
    const ModelPromptTexts texts = modelPromptTexts(state);
    m_percent = kind == ModelBannerKind::downloading ? texts.percent : QString();
    QString action;
    ModelPromptKind look = ModelPromptKind::offer;
    switch (kind) {
    case ModelBannerKind::hidden:
        break;
    case ModelBannerKind::downloading:
        m_message = texts.message;
        action = texts.action;
        look = ModelPromptKind::downloading;
        break;
    case ModelBannerKind::failed:
        m_message = QStringLiteral("Download failed: ") + state.errorText;
        action = texts.action;
        look = ModelPromptKind::error;
        break;
    case ModelBannerKind::loadFailed:
        m_message = QStringLiteral("The model file could not be loaded: ") + loadError;
        action = QStringLiteral("Download again");
        look = ModelPromptKind::error;
        break;
    case ModelBannerKind::checkFailed:
        // The action stays empty here, so a failed check shows its message without a button.
        m_message = rules::modelNotCheckedText(m_llm->agentModelCheckError());
        break;
    case ModelBannerKind::offer:
        m_message = texts.message;
        action = texts.action;
        break;
    }
    setVisible(kind != ModelBannerKind::hidden);
    if (!sameButton) {
        delete m_action;
        m_action = nullptr;
        if (!action.isEmpty()) {
            m_action = modelActionButton(look, action, this);
            LLMService* llm = m_llm;
            if (kind == ModelBannerKind::downloading)
                connect(m_action, &QAbstractButton::clicked, llm, &LLMService::cancelAgentDownload);
            else
                // A file that did not load is replaced; otherwise this starts the download.
                connect(m_action, &QAbstractButton::clicked, llm, [llm] { llm->redownloadAgentModel(); });
            m_action->show();
        }
    }
    // Needed even though resizeEvent() also lays out: if the new content leaves the banner's size
    // as it was, no resize event follows and the new button would stay unplaced.
    layoutContent();
    update();
    emit layoutChanged();
}

// What is left of the width after the paddings, icon, gaps, button and progress parts. With a
// button 150 wide, an offer at 500 loses 48 + 160 and leaves 292; layoutContent() reaches the same
// figure as 328 - 36. The floor of 40 keeps wrapping workable in a very narrow banner.
double ModelStateBanner::messageWidth(double width) const {
    double taken = 2 * bannerPaddingX + bannerIconSize + bannerGap;
    if (m_action)
        taken += bannerGap + m_action->sizeHint().width();
    if (m_kind == ModelBannerKind::downloading)
        taken +=
            bannerGap + bannerBarWidth + 6 + QFontMetricsF(modelPercentFont()).horizontalAdvance(bannerPercentWidest());
    return std::max(40.0, width - taken);
}

int ModelStateBanner::heightForWidth(int width) const {
    if (m_kind == ModelBannerKind::hidden)
        return 0;
    const QFontMetricsF metrics(modelMessageFont());
    const QRectF text = metrics.boundingRect(QRectF(0, 0, messageWidth(width), 1e6), Qt::TextWordWrap, m_message);
    // Long error texts count for at most three lines. With a line spacing of 14, five lines
    // measure 70 but count as 42; over a button 28 high that gives 42 + 16 = 58.
    const double lines = std::min(text.height(), bannerMessageLines * metrics.lineSpacing());
    const double button = m_action ? m_action->sizeHint().height() : 0;
    return int(std::ceil(std::max({lines, button, bannerIconSize}) + 2 * bannerPaddingY));
}

void ModelStateBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

// Works inwards from the right edge: button, percentage, bar. `right` is the space still free, and
// the message takes what remains between it and the icon.
void ModelStateBanner::layoutContent() {
    const double w = width(), h = height();
    double right = w - bannerPaddingX;
    if (m_action) {
        const QSize button = m_action->sizeHint();
        m_action->setGeometry(int(std::lround(right - button.width())), int(std::lround((h - button.height()) / 2)),
                              button.width(), button.height());
        right -= button.width() + bannerGap;
    }
    if (m_kind == ModelBannerKind::downloading) {
        const QFontMetricsF metrics(modelPercentFont());
        const double percentWidth = metrics.horizontalAdvance(bannerPercentWidest());
        m_percentRect = QRectF(right - percentWidth, 0, percentWidth, h);
        right -= percentWidth + 6;
        m_barRect = QRectF(right - bannerBarWidth, (h - bannerBarHeight) / 2, bannerBarWidth, bannerBarHeight);
        right -= bannerBarWidth + bannerGap;
    }
    m_iconRect = QRectF(bannerPaddingX, (h - bannerIconSize) / 2, bannerIconSize, bannerIconSize);
    const double left = bannerPaddingX + bannerIconSize + bannerGap;
    m_messageRect = QRectF(left, bannerPaddingY, std::max(1.0, right - left), std::max(1.0, h - 2 * bannerPaddingY));
}

void ModelStateBanner::paintEvent(QPaintEvent*) {
    if (m_kind == ModelBannerKind::hidden)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool failure = isFailureBanner(m_kind);
    const SystemColor tint = failure ? SystemColor::red : SystemColor::purple;
    paintRoundedBox(p, QRectF(rect()), 10, named(tint, 0.1), named(tint, 0.3), 0.5);
    platform::drawSymbol(
        p, failure ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("arrow.down.circle.fill"),
        m_iconRect, named(failure ? SystemColor::red : SystemColor::purple, 0.9), bannerIconSize);
    p.setFont(modelMessageFont());
    p.setPen(white(0.8));
    p.drawText(m_messageRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_message);
    if (m_kind == ModelBannerKind::downloading) {
        paintModelProgress(p, m_barRect, m_progress);
        p.setFont(modelPercentFont());
        p.setPen(white(0.6));
        // Aligned right within the room kept for "100%", so shorter values leave their spare space
        // on the bar's side.
        p.drawText(m_percentRect, Qt::AlignRight | Qt::AlignVCenter, m_percent);
    }
}

} // namespace orvanta::agent::ui
