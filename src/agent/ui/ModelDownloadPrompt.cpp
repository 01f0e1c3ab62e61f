/*
 * Shows, as a centred column, where a model file stands and the one action that fits. The state is
 * reduced to a kind, which picks the texts and the button; the banner reuses these helpers. In the
 * widget, rebuild() reads the state afresh, layoutFor() measures the texts into rectangles and
 * places the button, and paintEvent() draws into those rectangles without measuring. rebuild()
 * leaves the old rectangles in place, so the owner has to call layoutFor() after contentChanged.
 */
#include "agent/ui/ModelDownloadPrompt.h"

#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "platform/PhysicalMemory.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

using model::LLMService;

namespace {
constexpr double barWidth = 200;
constexpr double barHeight = 4;

QColor messageColor(ModelPromptKind kind) {
    return kind == ModelPromptKind::error ? named(SystemColor::red, 0.8) : white(0.5);
}
// The rectangle is 1e6 tall so that only the width limits the text. The wrap and alignment flags
// have to agree with those in paintEvent(), or lines could break differently from what was
// measured.
double wrappedHeight(const QFont& font, const QString& text, double width) {
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, text).height();
}
double wrappedWidth(const QFont& font, const QString& text, double width) {
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, text).width();
}
} // namespace

// Progress counts only in the ready state, and only its presence is tested: ready with 0.0 is
// already downloading, ready without a fraction is chips. The error and notDownloaded states
// ignore it.
ModelPromptKind modelPromptKind(const LLMService::State& state) {
    switch (state.kind) {
    case LLMService::State::Kind::ready:
        return state.progress ? ModelPromptKind::downloading : ModelPromptKind::chips;
    case LLMService::State::Kind::error:
        return ModelPromptKind::error;
    case LLMService::State::Kind::notDownloaded:
        return ModelPromptKind::offer;
    }
    return ModelPromptKind::offer;
}

bool allowsSending(const LLMService::State& state) {
    return state.kind == LLMService::State::Kind::ready;
}

int downloadPercent(double fraction) {
    // Written as a negation so that NaN, which fails the comparison, also gives 0 instead of
    // reaching the int conversion.
    if (!(fraction > 0))
        return 0;
    // Truncating keeps 100 for the end: 0.999 becomes 99.9 and shows as 99, while 1.0 shows as
    // 100.
    return std::min(100, int(std::trunc(fraction * 100)));
}

QString modelSizeLabel() {
    return platform::physicalMemoryGiB() <= 16.0 ? QStringLiteral("~3.19GB") : QStringLiteral("~6.74GB");
}

ModelPromptTexts modelPromptTexts(const LLMService::State& state) {
    ModelPromptTexts texts;
    switch (modelPromptKind(state)) {
    case ModelPromptKind::downloading:
        // The dereference holds because modelPromptKind() answers downloading only when progress
        // is set.
        texts.percent = QString::asprintf("%lld", static_cast<long long>(downloadPercent(*state.progress))) + u'%';
        texts.message = QStringLiteral("Downloading Agent AI Model (") + modelSizeLabel() + QStringLiteral(")...");
        texts.action = QStringLiteral("Cancel");
        break;
    case ModelPromptKind::error:
        texts.message = state.errorText;
        texts.action = QStringLiteral("Retry Download");
        break;
    // With chips sharing the offer's texts, each kind has a button label, so the prompt has a
    // button in every state.
    case ModelPromptKind::offer:
    case ModelPromptKind::chips:
        texts.message = QStringLiteral("The Agent AI model (") + modelSizeLabel() +
                        QStringLiteral(") needs to be downloaded to use AI features.");
        texts.action = QStringLiteral("Download Agent Model");
        texts.note = QStringLiteral("You can disable all AI features on Settings > Tavrin Assistant.");
        break;
    }
    return texts;
}

QFont modelMessageFont() {
    return uiFont(11);
}

QFont modelPercentFont() {
    return uiFont(11, QFont::Medium);
}

void paintModelProgress(QPainter& painter, const QRectF& bar, double fraction) {
    paintRoundedBox(painter, bar, bar.height() / 2, white(0.12));
    const double f = std::clamp(fraction, 0.0, 1.0);
    if (f > 0)
        paintRoundedBox(painter, QRectF(bar.topLeft(), QSizeF(bar.width() * f, bar.height())), bar.height() / 2,
                        named(SystemColor::purple));
}

ChipButton* modelActionButton(ModelPromptKind kind, const QString& label, QWidget* parent) {
    ChipLook look;
    QList<ChipPart> parts;
    switch (kind) {
    case ModelPromptKind::downloading:
        look.spacing = 4;
        parts = {ChipPart::symbol(QStringLiteral("stop.fill"), 9, named(SystemColor::red, 0.8)),
                 ChipPart::text(label, uiFont(11), named(SystemColor::red, 0.8))};
        break;
    case ModelPromptKind::error:
        look.spacing = 4;
        look.padding = QMarginsF(14, 6, 14, 6);
        look.radius = 8;
        look.fill = named(SystemColor::purple, 0.4);
        parts = {ChipPart::symbol(QStringLiteral("arrow.clockwise"), 10, Qt::white),
                 ChipPart::text(label, uiFont(11, QFont::Medium), Qt::white)};
        break;
    case ModelPromptKind::offer:
    case ModelPromptKind::chips: {
        look.spacing = 6;
        look.padding = QMarginsF(16, 8, 16, 8);
        look.radius = 10;
        QLinearGradient gradient(0, 0, 1, 0);
        // In object mode the coordinates run from 0 to 1 across the filled shape, so the fade
        // spans the button however wide its label makes it.
        gradient.setCoordinateMode(QGradient::ObjectMode);
        gradient.setColorAt(0, named(SystemColor::purple, 0.6));
        gradient.setColorAt(1, named(SystemColor::blue, 0.6));
        look.fill = gradient;
        parts = {ChipPart::symbol(QStringLiteral("arrow.down.circle.fill"), 12, Qt::white),
                 ChipPart::text(label, uiFont(12, QFont::Medium), Qt::white)};
        break;
    }
    }
    return new ChipButton(parts, look, parent);
}

ModelDownloadPrompt::ModelDownloadPrompt(LLMService* llm, QWidget* parent) : QWidget(parent), m_llm(llm) {
    setAttribute(Qt::WA_TranslucentBackground);
    // rebuild() comes first so that whoever lays out on contentChanged measures the new texts and
    // button. The constructor's own rebuild() emits nothing, so the first layout is up to the
    // owner.
    connect(llm, &LLMService::agentModelStateChanged, this, [this] {
        rebuild();
        emit contentChanged();
    });
    rebuild();
}

void ModelDownloadPrompt::rebuild() {
    const LLMService::State state = m_llm->agentModelState();
    const ModelPromptKind kind = modelPromptKind(state);
    // Label, look and connection depend on the kind alone, so the button is kept while the kind
    // stays. Otherwise each progress change would replace the Cancel button, even between a press
    // and its release.
    const bool sameButton = m_action && kind == m_kind;
    m_kind = kind;
    m_progress = state.progress.value_or(0);
    m_texts = modelPromptTexts(state);
    if (sameButton) {
        update();
        return;
    }
    delete m_action;
    m_action = modelActionButton(kind, m_texts.action, this);
    if (kind == ModelPromptKind::downloading)
        connect(m_action, &QAbstractButton::clicked, m_llm, &LLMService::cancelAgentDownload);
    else
        connect(m_action, &QAbstractButton::clicked, m_llm, [llm = m_llm] { llm->startAgentModelDownload(); });
    // A child made after its parent is already visible stays hidden until it is shown explicitly.
    m_action->show();
    update();
}

QStringList ModelDownloadPrompt::texts() const {
    QStringList list;
    for (const QString& text : {m_texts.percent, m_texts.message, m_action->labelText(), m_texts.note})
        if (!text.isEmpty())
            list << text;
    return list;
}

int ModelDownloadPrompt::layoutFor(int width) {
    const double w = std::max(1, width);
    double y = 0;
    const auto centred = [&](double itemWidth) { return (w - itemWidth) / 2; };
    if (m_kind == ModelPromptKind::downloading) {
        const QFontMetricsF metrics(modelPercentFont());
        // Room is reserved for the widest percentage, so the bar does not shift when 9% becomes
        // 10%.
        const QString percent = QStringLiteral("100%");
        const double percentWidth = metrics.horizontalAdvance(percent);
        // If "100%" measures 32, a width of 300 gives the full 200 bar starting at 30, and a width
        // of 100 gives a bar of 60.
        const double bar = std::min(barWidth, std::max(20.0, w - percentWidth - 8));
        const double rowHeight = std::max(barHeight, metrics.height());
        const double left = centred(bar + 8 + percentWidth);
        m_barRect = QRectF(left, y + (rowHeight - barHeight) / 2, bar, barHeight);
        m_percentRect = QRectF(left + bar + 8, y, percentWidth, rowHeight);
        y += rowHeight + 10;
    }
    const double messageHeight = wrappedHeight(modelMessageFont(), m_texts.message, w);
    const double messageWidth = wrappedWidth(modelMessageFont(), m_texts.message, w);
    m_messageRect = QRectF(centred(messageWidth), y, messageWidth, messageHeight);
    y += messageHeight + 10;
    const QSize button = m_action->sizeHint();
    // Takes back the 10 just added below the message, so the offer's gap is 21 where the other
    // kinds have 10.
    if (m_kind == ModelPromptKind::offer)
        y += 21 - 10;
    m_action->setGeometry(int(std::lround(centred(button.width()))), int(std::lround(y)), button.width(), button.height());
    y += button.height();
    if (!m_texts.note.isEmpty()) {
        y += 14 + 7; // below the button, then the box's own outer space
        // The box keeps 14 free on each side and its text another 15: at a width of 300 the box is
        // at most 272 and the text wraps at 242. The 30 and 20 added below must match the insets
        // in paintEvent().
        const double boxWidth = std::max(1.0, w - 28);
        const double noteHeight = wrappedHeight(modelMessageFont(), m_texts.note, boxWidth - 30);
        const double noteWidth = std::min(boxWidth, wrappedWidth(modelMessageFont(), m_texts.note, boxWidth - 30) + 30);
        m_noteRect = QRectF(centred(noteWidth), y, noteWidth, noteHeight + 20);
        y += m_noteRect.height() + 7;
    }
    return int(std::ceil(y));
}

void ModelDownloadPrompt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (m_kind == ModelPromptKind::downloading) {
        paintModelProgress(p, m_barRect, m_progress);
        p.setFont(modelPercentFont());
        p.setPen(white(0.6));
        p.drawText(m_percentRect, Qt::AlignLeft | Qt::AlignVCenter, m_texts.percent);
    }
    p.setFont(modelMessageFont());
    p.setPen(messageColor(m_kind));
    p.drawText(m_messageRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_texts.message);
    if (!m_texts.note.isEmpty()) {
        paintRoundedBox(p, m_noteRect, 8, named(SystemColor::red, 0.05), named(SystemColor::red, 0.1), 1);
        p.setPen(white(0.75));
        p.drawText(m_noteRect.adjusted(15, 10, -15, -10), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_texts.note);
    }
}

} // namespace orvanta::agent::ui
