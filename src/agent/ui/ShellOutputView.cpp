/*
 * Shows one command as a card: a header with its state, and an output area that opens and closes.
 * A change in the data goes to outputChanged(), which counts line breaks at once and leaves the
 * text to the m_frame timer; flush() then decodes what each stream gained and inserts it into the
 * document. The document holds text only while the card is open, so opening it builds everything
 * anew from the data. refresh() redraws what depends on running and exit code, and placeArea()
 * relies on the counts of countLines(), which must therefore run first.
 */
#include "agent/ui/ShellOutputView.h"

#include "agent/AgentService.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/LoadingIndicator.h"
#include "agent/ui/ReadOnlyTextView.h"
#include "platform/SystemColors.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>

namespace orvanta::agent::ui {

using platform::withAlpha;

namespace {

// The output text: as tall as its wrapped lines at the width it gets, up to the card's limit.
class OutputText final : public ReadOnlyTextView {
  public:
    using ReadOnlyTextView::ReadOnlyTextView;
    bool hasHeightForWidth() const override { return true; }
    // The cap makes every longer output report the same height; beyond it the text scrolls.
    int heightForWidth(int width) const override {
        return contentHeight(width, ShellOutputView::maxOutputHeight);
    }
    QSize sizeHint() const override {
        // Before the first layout there is no width to wrap at, so 300 stands in.
        const int w = width() > 0 ? width() : 300;
        return {w, heightForWidth(w)};
    }
    // Replaces the scroll area's own minimum, so that a short output can be as low as its text.
    QSize minimumSizeHint() const override { return {40, 1}; }
};

// Turns a decoded style into a character format. Marks keep their own look whatever the style
// around them. Only what differs from the view's text colour is set, so plain text gets an empty
// format.
QTextCharFormat formatOf(const ShellTextStyle& style, bool isMark) {
    QTextCharFormat format = isMark ? ReadOnlyTextView::markFormat() : QTextCharFormat();
    if (isMark)
        return format;
    QColor ink = style.foreground.isValid() ? style.foreground : white(0.65);
    QColor ground = style.background;
    // Swaps the colours, with fallbacks for those not set: plain inverse text gets the usual ink,
    // made opaque, as its ground and a near-black ink. This comes before faint, which has to
    // weaken the ink really drawn.
    if (style.inverse) {
        ground = ink;
        ground.setAlphaF(1);
        ink = style.background.isValid() ? style.background : QColor(28, 28, 30);
    }
    if (style.faint)
        ink.setAlphaF(ink.alphaF() * 0.5f);
    if (style.foreground.isValid() || style.inverse || style.faint)
        format.setForeground(ink);
    if (ground.isValid())
        format.setBackground(ground);
    if (style.bold)
        format.setFontWeight(QFont::Bold);
    if (style.italic)
        format.setFontItalic(true);
    if (style.underline)
        format.setFontUnderline(true);
    return format;
}

ChipLook capsule(const QColor& accent) {
    ChipLook look;
    look.padding = QMarginsF(6, 2, 6, 2);
    look.radius = 7;
    // The accent gives only its hue; its own alpha is replaced by 0.12.
    look.fill = QColor::fromRgbF(accent.redF(), accent.greenF(), accent.blueF(), 0.12f);
    return look;
}

} // namespace

// `data` must not be null: its command is read while the members are set up. The service and the
// message id may be missing, and the stop button then stays hidden. The child widgets belong to
// their Qt parents.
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
      m_area(new QWidget(this)), m_divider(new QWidget(m_area)),
      m_output(new OutputText(uiMonoFont(10.5), white(0.65), m_area)),
      m_showLessRow(new QWidget(m_area)),
      m_showLess(new ChipButton({ChipPart::text(QStringLiteral("Show less"), uiFont(9.5, QFont::Medium), white(0.35))},
                                {}, m_showLessRow)) {
    m_header->setCursor(Qt::PointingHandCursor);
    m_spinner->setFixedSize(12, 12);
    // Lets clicks on the badge through to the header, so they open or close the card like clicks
    // beside it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stop->setCursor(Qt::PointingHandCursor);
    m_stop->setToolTip(QStringLiteral("Stop this command"));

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
    // The text's padding: the document's margin is one number, so the block keeps 8 points and the sides get 2
    // more from the frame's contents margins.
    m_output->document()->setDocumentMargin(8);
    m_output->setContentsMargins(2, 0, 2, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_output->setSizePolicy(policy);
    m_output->setMaximumHeight(maxOutputHeight);
    // A scroll area gets its mouse events through the viewport, so the filter has to sit there and
    // not on m_output itself.
    m_output->viewport()->installEventFilter(this);
    m_click.setSingleShot(true);
    // A single click acts only after the time in which a second one could make it a double click;
    // eventFilter() starts and stops this timer.
    m_click.setInterval(QApplication::doubleClickInterval());
    connect(&m_click, &QTimer::timeout, this, [this] { setExpanded(!m_expanded); });
    // The blocks were cut for the old width, so the whole text is inserted again. A closed card
    // holds no text and needs nothing. While the command runs, the rebuilt text is scrolled to its
    // end.
    connect(m_output, &ReadOnlyTextView::segmentsChanged, this, [this] {
        if (!m_expanded)
            return;
        rebuildOutput();
        if (m_data->isRunning())
            m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
    });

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

    // Single shot and not restarted while active: output arriving in a burst is shown together, at
    // most one interval after its first piece, however long the burst lasts.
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
    // The counts come first, as refresh() ends in placeArea(), which reads them; the data may
    // already hold output when the card is made.
    countLines();
    refresh();
}

// The state as a colour: blue while running, then green for exit code 0 and red for any other. The
// exit code is not looked at before the command has ended.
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

// Lines of both streams as if joined by one line break: "a\nb" and "c" have one break, plus one
// for the join, plus one, which is 3. A line break at the end counts a further, empty line.
qsizetype ShellOutputView::partCount() const {
    const bool both = m_outCounted > 0 && m_errCounted > 0;
    return m_outBreaks + m_errBreaks + (both ? 1 : 0) + 1;
}

void ShellOutputView::countLines() {
    // Only the new part of each stream is counted; a stream that was replaced rather than grown is counted again.
    const auto count = [](const QString& text, qsizetype& counted, qsizetype& breaks) {
        // A text shorter than what was counted is the sign of a replaced stream.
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

// Counts even while the card is closed, since the counts tell whether there is output to open.
// Output that comes after the command has ended can still change whether "Show less" is due, so
// the area is placed at once.
void ShellOutputView::outputChanged() {
    countLines();
    if (m_expanded && !m_frame.isActive())
        m_frame.start();
    if (!m_data->isRunning())
        placeArea();
}

// Also true when everything fits, as the bar's value and maximum are then equal.
bool ShellOutputView::isOutputAtBottom() const {
    const QScrollBar* bar = m_output->verticalScrollBar();
    return bar->value() == bar->maximum();
}

// The stream's decoder carries colours and unfinished sequences over from the last call, so `text`
// must be exactly what follows the part already read. The cursor moves along, and the caller takes
// its position afterwards.
void ShellOutputView::append(QTextCursor& cursor, Shown& stream, QStringView text) {
    for (const ShellOutputDecoder::Piece& piece : stream.decoder.feed(text)) {
        if (piece.kind == ShellOutputDecoder::Piece::Kind::lineBreak)
            ReadOnlyTextView::insertLineBreak(cursor);
        else
            m_output->insertSegmented(cursor, piece.text,
                                      formatOf(piece.style, piece.kind == ShellOutputDecoder::Piece::Kind::mark));
    }
}

// The document, both decoders with their read positions, the end of standard output and the
// separator go together. A read position kept over an empty document would leave out the start of
// the stream, and a stale m_outEnd would point past its end.
void ShellOutputView::forgetShown() {
    m_output->clearText();
    m_out = {};
    m_err = {};
    m_outEnd = 0;
    m_separated = false;
}

void ShellOutputView::rebuildOutput() {
    forgetShown();
    showNewOutput();
}

// Inserts what each stream gained since the last call, keeping standard output above standard
// error however they arrive. If "E" is shown first and "O" comes later, "O" goes in at 0, m_outEnd
// becomes 1 and the separator follows there: O, break, E. A later "P" goes in at 1 again, before
// the break.
void ShellOutputView::showNewOutput() {
    // Positions are the document's own: a stream's text and what the document holds of it differ in length (line
    // breaks, dropped sequences, marks), so standard output's end is kept as a document position.
    const QString out = m_data->stdoutText();
    const QString err = m_data->stderrText();
    QTextCursor cursor(m_output->document());
    // One edit block, so the document reports the insertions as a single change.
    cursor.beginEditBlock();
    if (out.size() > m_out.read) {
        cursor.setPosition(m_outEnd);
        append(cursor, m_out, QStringView(out).mid(m_out.read));
        m_out.read = out.size();
        m_outEnd = cursor.position();
    }
    // Inserted once, when both streams have text. m_outEnd is not moved past the break, so more
    // standard output still lands before it.
    if (!m_separated && m_out.read > 0 && err.size() > 0) {
        cursor.setPosition(m_outEnd);
        ReadOnlyTextView::insertLineBreak(cursor);
        m_separated = true;
    }
    if (err.size() > m_err.read) {
        // Standard error is the last part of the document, so its new text goes to the very end.
        cursor.movePosition(QTextCursor::End);
        append(cursor, m_err, QStringView(err).mid(m_err.read));
        m_err.read = err.size();
    }
    cursor.endEditBlock();
    // True holds even for text inserted in the middle: nothing was removed, so a height that had
    // reached its cap still does.
    m_output->textEdited(true);
}

// Brings an open card up to date. Stopping the timer first keeps a direct call from being followed
// by a second, needless one.
void ShellOutputView::flush() {
    m_frame.stop();
    if (!m_expanded)
        return;
    // A stream written anew rather than grown is shown anew.
    if (m_data->stdoutText().size() < m_out.read || m_data->stderrText().size() < m_err.read)
        rebuildOutput();
    else
        showNewOutput();
    followHeight();
    placeArea();
    // Scrolling comes last, since the bar's maximum depends on the new text and the area's size.
    // Once the command has ended, the reader's position is left alone.
    if (m_data->isRunning()) {
        QScrollBar* bar = m_output->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void ShellOutputView::followHeight() {
    // The chat lays the card out again only when the output's height changes: output that only grows past the
    // limit costs it nothing.
    const int height = m_output->heightForWidth(m_output->width());
    if (height != m_shownHeight) {
        m_shownHeight = height;
        m_output->updateGeometry();
    }
}

// Opens or closes the card; the state it already has is left as it is. m_expanded is set before
// refresh(), because placeArea() reads it there.
void ShellOutputView::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    if (expanded) {
        rebuildOutput();
        followHeight();
        if (m_data->isRunning()) {
            QScrollBar* bar = m_output->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
    } else {
        // Closed, it lays nothing out: the text is set again when it opens.
        m_frame.stop();
        // A click still waiting would toggle the card when its time runs out and so open it again.
        m_click.stop();
        forgetShown();
    }
    refresh();
}

// Sets everything that follows from the running state and exit code. It does not touch the output
// text, so it may be called at any time.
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
    // Three fixed decimals keep the alpha a plain fraction in the style sheet, such as 0.150.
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
    // Offered after the end and from four lines on: "a\nb\nc" counts 3 and gets no button, while
    // "a\nb\nc\nd" does.
    m_showLessRow->setVisible(!m_data->isRunning() && partCount() > 3);
}

bool ShellOutputView::eventFilter(QObject* watched, QEvent* event) {
    // The text keeps every press: it selects with them. A click that selects nothing and clears no selection closes
    // the card, once it is clear that it was no double click.
    if (watched == m_output->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
            // The filter sees the press before the text does, so the old selection is still there.
            // If there was one, this click serves to clear it and must not close the card.
            m_pressCleared = m_output->textCursor().hasSelection();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Up to 3 pixels of movement still make a click: an offset of 2 and 1 passes, 2 and 2
            // does not.
            if ((at - m_pressAt).manhattanLength() < 4 && !m_pressCleared && !m_output->textCursor().hasSelection())
                m_click.start();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            m_click.stop();
        }
    }
    // Nothing is swallowed here, so the text still gets its events for selecting.
    return CardSurface::eventFilter(watched, event);
}

} // namespace orvanta::agent::ui
