#include "agent/ui/AgentRichContentView.h"

#include "agent/ui/ChatStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

namespace {
QFont lineFont() {
    return uiFont(11);
}

// One line of a text that may hold line breaks.
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

template <class T, class F> void watch(const std::shared_ptr<T>& object, QWidget* view, F signal) {
    if (object)
        QObject::connect(object.get(), signal, view, [view] {
            view->update();
            emit static_cast<AgentRichContentView*>(view)->contentChanged();
        });
}
} // namespace

AgentRichContentView::AgentRichContentView(const AgentRichContent& content, const QUuid& messageId,
                                           AgentService* agentService, QWidget* parent)
    : QWidget(parent), m_content(content), m_messageId(messageId), m_agentService(agentService) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (const auto* c = m_content.get<AgentRichContent::Confirmation>())
        watch(c->confirmation, this, &AgentConfirmation::isRespondedChanged);
    if (const auto* q = m_content.get<AgentRichContent::Question>())
        watch(q->question, this, &AgentQuestion::isRespondedChanged);
    if (const auto* s = m_content.get<AgentRichContent::ShellOutput>()) {
        watch(s->data, this, &ShellOutputData::isRunningChanged);
        watch(s->data, this, &ShellOutputData::exitCodeChanged);
    }
}

QStringList AgentRichContentView::lines() const {
    QStringList lines;
    std::visit(
        [&](const auto& card) {
            using T = std::decay_t<decltype(card)>;
            if constexpr (std::is_same_v<T, AgentRichContent::OptionCards>) {
                for (const AgentOptionCard& option : card.cards)
                    lines << (option.icon ? *option.icon + u' ' : QString()) + option.title + QStringLiteral(" — ") +
                                 option.description;
            } else if constexpr (std::is_same_v<T, AgentRichContent::FileList>) {
                for (const AgentFileItem& file : card.files)
                    lines << file.name + QStringLiteral(" — ") + file.path;
            } else if constexpr (std::is_same_v<T, AgentRichContent::WebResults>) {
                for (const AgentWebResult& result : card.results)
                    lines << result.title + QStringLiteral(" — ") + result.url;
            } else if constexpr (std::is_same_v<T, AgentRichContent::Confirmation>) {
                if (const auto& c = card.confirmation) {
                    QString line = c->message();
                    if (c->command())
                        line += QStringLiteral(" — ") + *c->command();
                    if (c->isResponded())
                        line += c->wasAccepted() ? QStringLiteral(" (allowed)") : QStringLiteral(" (denied)");
                    lines << line;
                }
            } else if constexpr (std::is_same_v<T, AgentRichContent::Question>) {
                if (card.question)
                    lines << card.question->question();
            } else if constexpr (std::is_same_v<T, AgentRichContent::ToolStatus>) {
                lines << card.tool + QStringLiteral(": ") + card.status;
            } else if constexpr (std::is_same_v<T, AgentRichContent::ToolCall>) {
                lines << card.tool + QStringLiteral(": ") + card.detail;
            } else if constexpr (std::is_same_v<T, AgentRichContent::Progress>) {
                lines << (card.value ? card.label + QStringLiteral(" %1%").arg(int(*card.value * 100)) : card.label);
            } else if constexpr (std::is_same_v<T, AgentRichContent::ShellOutput>) {
                if (const auto& data = card.data)
                    lines << QStringLiteral("$ ") + data->command() +
                                 (data->isRunning() ? QStringLiteral(" — running")
                                                    : QStringLiteral(" — exit %1").arg(data->exitCode()));
            }
        },
        m_content.payload());
    for (QString& line : lines)
        line = oneLine(line);
    return lines;
}

int AgentRichContentView::heightForWidth(int) const {
    const QFontMetricsF metrics(lineFont());
    return int(std::ceil(double(lines().size()) * (metrics.height() + 2)));
}

QSize AgentRichContentView::sizeHint() const {
    return {width() > 0 ? width() : 300, heightForWidth(width())};
}

void AgentRichContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = lineFont();
    const QFontMetricsF metrics(f);
    p.setFont(f);
    p.setPen(white(0.6));
    double y = 0;
    for (const QString& line : lines()) {
        p.drawText(QRectF(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(line, Qt::ElideRight, width()));
        y += metrics.height() + 2;
    }
}

} // namespace orvanta::agent::ui
