#include "agent/ui/ShellOutputView.h"

#include "agent/AgentService.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/LoadingIndicator.h"
#include "platform/SystemColors.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>

namespace orvanta::agent::ui {

using platform::withAlpha;

namespace {

ChipLook capsule(const QColor& accent) {
    ChipLook look;
    look.padding = QMarginsF(6, 2, 6, 2);
    look.radius = 7;
    look.fill = QColor::fromRgbF(accent.redF(), accent.greenF(), accent.blueF(), 0.12f);
    return look;
}

} // namespace

ShellOutputView::ShellOutputView(std::shared_ptr<ShellOutputData> data, std::optional<QUuid> messageId,
                                 AgentService* service, QWidget* parent)
    : CardSurface({}, parent), m_data(std::move(data)), m_messageId(messageId), m_service(service),
      m_header(new CardSurface({}, this)), m_spinner(new LoadingIndicator(12, m_header)),
      m_stateSymbol(new SymbolView(QStringLiteral("terminal.fill"), 11, named(SystemColor::blue), QFont::DemiBold,
                                   m_header)),
      m_command(new ElidedText(m_data->command(), uiMonoFont(11, QFont::Medium), white(0.85), Qt::ElideMiddle,
                               m_header)),
      m_stop(new ChipButton({ChipPart::symbol(QStringLiteral("stop.circle.fill"), 12, named(SystemColor::red, 0.8),
                                              QFont::DemiBold)},
                            {}, m_header)),
      m_badge(new ChipButton({}, {}, m_header)),
      m_chevron(new SymbolView(QStringLiteral("chevron.right"), 9, white(0.3), QFont::DemiBold, m_header)),
      m_area(new QWidget(this)), m_divider(new QWidget(m_area)), m_output(new QPlainTextEdit(m_area)),
      m_showLessRow(new QWidget(m_area)),
      m_showLess(new ChipButton({ChipPart::text(QStringLiteral("Show less"), uiFont(9.5, QFont::Medium), white(0.35))},
                                {}, m_showLessRow)) {
    m_header->setCursor(Qt::PointingHandCursor);
    m_spinner->setFixedSize(12, 12);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stop->setCursor(Qt::PointingHandCursor);
    setPlainToolTip(m_stop, QStringLiteral("Stop this command"));

    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_stateSymbol, 0, Qt::AlignVCenter);
    row->addWidget(m_command, 1, Qt::AlignVCenter);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(4);
    badgeRow->addWidget(m_stop, 0, Qt::AlignVCenter);
    badgeRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addLayout(badgeRow);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);

    m_divider->setFixedHeight(1);
    m_divider->setAttribute(Qt::WA_StyledBackground);
    m_output->setReadOnly(true);
    m_output->setFrameShape(QFrame::NoFrame);
    m_output->setFont(uiMonoFont(10.5));
    m_output->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_output->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setThinScrollBar(m_output->verticalScrollBar());
    m_output->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_output->setTextInteractionFlags(Qt::NoTextInteraction);
    m_output->setAttribute(Qt::WA_TranslucentBackground);
    m_output->viewport()->setAutoFillBackground(false);
    m_output->viewport()->setCursor(Qt::PointingHandCursor);
    // The text's padding: the document's margin is one number, so the block keeps 8 points and the sides get 2
    // more from the frame's contents margins.
    m_output->document()->setDocumentMargin(8);
    m_output->setContentsMargins(2, 0, 2, 0);
    m_output->setUndoRedoEnabled(false);
    QPalette palette = m_output->palette();
    palette.setColor(QPalette::Text, white(0.65));
    palette.setColor(QPalette::Base, Qt::transparent);
    m_output->setPalette(palette);
    m_output->viewport()->installEventFilter(this);

    auto* less = new QHBoxLayout(m_showLessRow);
    less->setContentsMargins(0, 0, 10, 6);
    less->addStretch(1);
    less->addWidget(m_showLess);
    m_showLess->setCursor(Qt::PointingHandCursor);

    auto* area = new QVBoxLayout(m_area);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    area->addWidget(m_divider);
    area->addWidget(m_output);
    area->addWidget(m_showLessRow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_area);

    m_frame.setSingleShot(true);
    m_frame.setInterval(frameMs);
    connect(&m_frame, &QTimer::timeout, this, &ShellOutputView::flush);
    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    connect(m_showLess, &QAbstractButton::clicked, this, [this] { setExpanded(false); });
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (m_service && m_messageId)
            m_service->stopTool(*m_messageId);
    });
    connect(m_data.get(), &ShellOutputData::stdoutChanged, this, &ShellOutputView::outputChanged);
    connect(m_data.get(), &ShellOutputData::stderrChanged, this, &ShellOutputView::outputChanged);
    connect(m_data.get(), &ShellOutputData::isRunningChanged, this, &ShellOutputView::refresh);
    connect(m_data.get(), &ShellOutputData::exitCodeChanged, this, &ShellOutputView::refresh);
    countLines();
    refresh();
}

QColor ShellOutputView::accentColor() const {
    if (m_data->isRunning())
        return named(SystemColor::blue);
    return named(m_data->exitCode() == 0 ? SystemColor::green : SystemColor::red);
}

QString ShellOutputView::statusIcon() const {
    if (m_data->isRunning())
        return QStringLiteral("terminal.fill");
    return m_data->exitCode() == 0 ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
}

qsizetype ShellOutputView::partCount() const {
    const bool both = m_outCounted > 0 && m_errCounted > 0;
    return m_outBreaks + m_errBreaks + (both ? 1 : 0) + 1;
}

void ShellOutputView::countLines() {
    // Only the new part of each stream is counted; a stream that was replaced rather than grown is counted again.
    const auto count = [](const QString& text, qsizetype& counted, qsizetype& breaks) {
        if (text.size() < counted) {
            counted = 0;
            breaks = 0;
        }
        breaks += QStringView(text).mid(counted).count(QLatin1Char('\n'));
        counted = text.size();
    };
    count(m_data->stdoutText(), m_outCounted, m_outBreaks);
    count(m_data->stderrText(), m_errCounted, m_errBreaks);
}

void ShellOutputView::outputChanged() {
    countLines();
    if (m_expanded && !m_frame.isActive())
        m_frame.start();
    if (!m_data->isRunning())
        placeArea();
}

bool ShellOutputView::isOutputAtBottom() const {
    const QScrollBar* bar = m_output->verticalScrollBar();
    return bar->value() == bar->maximum();
}

void ShellOutputView::rebuildOutput() {
    const QString out = m_data->stdoutText();
    const QString err = m_data->stderrText();
    QString shown = out;
    if (!out.isEmpty() && !err.isEmpty())
        shown += QLatin1Char('\n');
    shown += err;
    m_output->setPlainText(shown);
    m_outShown = out.size();
    m_errShown = err.size();
}

void ShellOutputView::flush() {
    m_frame.stop();
    if (!m_expanded)
        return;
    const QString out = m_data->stdoutText();
    const QString err = m_data->stderrText();
    if (out.size() < m_outShown || err.size() < m_errShown) {
        rebuildOutput();
    } else {
        QTextCursor cursor(m_output->document());
        cursor.beginEditBlock();
        if (out.size() > m_outShown) {
            // Standard output comes first: its new text goes where it ends, before the standard error.
            cursor.setPosition(int(m_outShown));
            QString piece = out.mid(m_outShown);
            if (m_outShown == 0 && m_errShown > 0)
                piece += QLatin1Char('\n');
            cursor.insertText(piece);
            m_outShown = out.size();
        }
        if (err.size() > m_errShown) {
            cursor.movePosition(QTextCursor::End);
            QString piece = err.mid(m_errShown);
            if (m_errShown == 0 && m_outShown > 0)
                piece.prepend(QLatin1Char('\n'));
            cursor.insertText(piece);
            m_errShown = err.size();
        }
        cursor.endEditBlock();
    }
    resizeOutput();
    placeArea();
    if (m_data->isRunning()) {
        QScrollBar* bar = m_output->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void ShellOutputView::resizeOutput() {
    const double line = QFontMetricsF(m_output->font()).lineSpacing();
    const double lines = double(m_output->document()->blockCount());
    const int wanted = int(std::ceil(lines * line)) + 16 + 2;
    const int h = std::min(maxOutputHeight, wanted);
    if (m_output->height() != h || m_output->minimumHeight() != h) {
        m_output->setFixedHeight(h);
        updateGeometry();
    }
}

void ShellOutputView::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    if (expanded) {
        rebuildOutput();
        resizeOutput();
        if (m_data->isRunning()) {
            QScrollBar* bar = m_output->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
    } else {
        // Closed, it lays nothing out: the text is set again when it opens.
        m_frame.stop();
        m_output->clear();
        m_outShown = m_errShown = 0;
    }
    refresh();
}

void ShellOutputView::refresh() {
    const bool running = m_data->isRunning();
    const QColor accent = accentColor();
    setLook({8, black(0.35), {}, withAlpha(accent, 0.2), 0.5});
    m_spinner->setVisible(running);
    m_stateSymbol->setVisible(!running);
    m_stateSymbol->setSymbol(statusIcon(), accent);
    m_stop->setVisible(running && m_service && m_messageId);
    m_badge->setLook(capsule(accent));
    m_badge->setParts({ChipPart::text(running ? QStringLiteral("running...") : QStringLiteral("exit %1").arg(m_data->exitCode()),
                                      uiMonoFont(9.5, QFont::Medium), withAlpha(accent, 0.8))});
    const QColor line = withAlpha(accent, 0.15);
    m_divider->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, %4);")
                                 .arg(line.red())
                                 .arg(line.green())
                                 .arg(line.blue())
                                 .arg(line.alphaF(), 0, 'f', 3));
    placeArea();
    updateGeometry();
}

void ShellOutputView::placeArea() {
    // Showing or hiding a part asks the chat for a new layout by itself; output that only grows does not.
    m_chevron->setRotation(m_expanded ? 90 : 0);
    const bool hasOutput = m_outCounted > 0 || m_errCounted > 0;
    m_area->setVisible(m_expanded && hasOutput);
    m_showLessRow->setVisible(!m_data->isRunning() && partCount() > 3);
}

bool ShellOutputView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_output->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            if ((at - m_pressAt).manhattanLength() < 4)
                setExpanded(!m_expanded);
            return true;
        }
    }
    return CardSurface::eventFilter(watched, event);
}

} // namespace orvanta::agent::ui
