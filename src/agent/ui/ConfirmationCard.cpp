/*
 * Builds the card on which the user allows or denies an action of the assistant, and keeps it up
 * to date once the question is settled. The constructor stacks the request, then the command and
 * the preview where the confirmation has them, then the two buttons. A press goes through
 * answer(), which writes the result into the shared confirmation before it tells the service. The
 * signals of both objects lead to refresh(), which works out the state anew from them and restyles
 * the card, so the card holds no copy of the answer that could fall out of step.
 */
#include "agent/ui/ConfirmationCard.h"

#include "agent/AgentMessage.h"
#include "agent/AgentText.h"
#include "agent/AgentService.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/CommandBlock.h"
#include "platform/Text.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>

namespace orvanta::agent::ui {

// The lines out of view that the note counts are read ahead.
static_assert(ConfirmationCard::countedHiddenLines < CommandBlock::linesAhead);

namespace {

// A block on a dark rounded ground, padded 10 points.
QWidget* onBlockGround(QWidget* content, QWidget* parent) {
    auto* ground = new CardSurface({8, black(0.2), {}, {}, 0}, parent);
    // The block inside must get the mouse, to be selected and scrolled: a widget transparent to
    // mouse events keeps them from its children too.
    ground->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* layout = new QVBoxLayout(ground);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(content);
    return ground;
}

// A command block with, below it when the block shows fewer lines than the command has at its width, a note that
// says how many more there are: the scroll bar alone is easy to miss.
class CommandWithNote : public QWidget {
  public:
    // Takes over both widgets as children. No layout places them: resizeEvent() does so by hand,
    // and heightForWidth() must add up to the same heights.
    CommandWithNote(CommandBlock* block, QLabel* note, QWidget* parent) : QWidget(parent), m_block(block), m_note(note) {
        block->setParent(this);
        note->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Asks showsAll(), which reads no further text, as layouts may ask for heights often. Room for
    // the note is kept whenever the block cannot yet show everything, even before the hidden lines
    // are counted.
    int heightForWidth(int width) const override {
        const int block = m_block->heightForWidth(width);
        return m_block->showsAll(width) ? block : block + noteGap + noteHeight();
    }
    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : 300;
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return m_block->minimumSizeHint(); }

  protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = width();
        const int block = m_block->heightForWidth(w);
        m_block->setGeometry(0, 0, w, block);
        // The count depends on the width, as lines wrap, and may read more of the command into the
        // block. So it is taken here, once the block has its size, and not in heightForWidth().
        const int hidden = ConfirmationCard::hiddenLines(m_block, w);
        m_note->setText(ConfirmationCard::moreLinesText(hidden));
        m_note->setGeometry(0, block + noteGap, w, noteHeight());
        m_note->setVisible(hidden > 0);
    }

  private:
    static constexpr int noteGap = 6;
    // Taken from the font and not from the label's text, so the height is the same before the note
    // has any words.
    int noteHeight() const { return QFontMetrics(m_note->font()).height(); }
    CommandBlock* m_block;
    QLabel* m_note;
};

ChipButton* answerButton(const QString& symbol, const QString& word, SystemColor color, QWidget* parent) {
    ChipLook look;
    look.padding = QMarginsF(0, 8, 0, 8);
    look.spacing = 6;
    look.radius = 8;
    QLinearGradient gradient(0, 0, 1, 1);
    // In object mode the points (0, 0) and (1, 1) are opposite corners of the shape being filled,
    // so the gradient fits the button at any size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, named(color, 0.8));
    gradient.setColorAt(1, named(color, 0.6));
    look.fill = QBrush(gradient);
    auto* button = new ChipButton({ChipPart::symbol(symbol, 11, white(1)),
                                   ChipPart::text(word, uiFont(12, QFont::DemiBold), white(1))},
                                  look, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order here:
// m_confirmation has to come before m_header, which reads it, and m_buttons before the two buttons
// made as its children.
ConfirmationCard::ConfirmationCard(std::shared_ptr<AgentConfirmation> confirmation, AgentService* service,
                                   QWidget* parent)
    : CardSurface({}, parent), m_confirmation(std::move(confirmation)), m_service(service),
      m_symbol(new SymbolView(QStringLiteral("exclamationmark.shield"), 15, named(SystemColor::orange),
                              QFont::DemiBold, this)),
      m_badge(new ChipButton({}, {}, this)),
      // A request of a name the model chose (a file's path) can be any length: a long one scrolls, and is read as
      // far as it shows.
      m_header(new CommandBlock(text::ShownLineReader(m_confirmation->message(),
                                                      m_confirmation->subject().value_or(QString())),
                                uiFont(13, QFont::DemiBold), white(0.95),
                                CommandBlock::linesShownOf(m_confirmation->message()), this)),
      m_buttons(new QWidget(this)),
      m_allow(answerButton(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Allow"), SystemColor::green,
                           m_buttons)),
      m_deny(answerButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Deny"), SystemColor::red, m_buttons)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(m_symbol, 0, Qt::AlignVCenter);
    header->addWidget(m_header, 1, Qt::AlignVCenter);
    // The badge is a button only for its look: the mouse passes through it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // A long command shows four lines and scrolls. A short one has limit 0, which shows it whole,
    // so hiddenLines() gives 0 and its note stays hidden.
    if (const std::optional<QString> command = m_confirmation->command()) {
        // Counted in UTF-16 units first: one user-perceived character can be any number of them.
        const bool isLong = command->size() > longCommandUnits || platform::graphemeCount(*command) > longCommand;
        // Blank lines are joined into one mark: no run of them can push a line of the command out of sight.
        m_command = new CommandBlock(text::ShownLineReader(*command,
                                                           m_confirmation->isTypedCommand() ? text::LineFeeds::enterMark
                                                                                            : text::LineFeeds::breakLine,
                                                           true),
                                     uiMonoFont(11), white(isLong ? 0.6 : 0.7), isLong ? 4 : 0);
        m_moreLines = plainLabel(QString(), uiFont(10.5, QFont::DemiBold), white(0.55), false);
        m_moreLines->hide();
        column->addWidget(onBlockGround(new CommandWithNote(m_command, m_moreLines, this), this));
    }
    // The preview shows at most 12 lines and has no note below it. Its caption counts the whole
    // content instead, so the user sees how much there is beyond the view.
    if (const std::optional<QString> preview = m_confirmation->preview()) {
        m_previewCaption = plainLabel(previewCounts(*preview), uiFont(10.5), white(0.45), false, this);
        column->addWidget(m_previewCaption);
        m_preview = new CommandBlock(*preview, uiMonoFont(11), white(0.7), 12);
        column->addWidget(onBlockGround(m_preview, this));
    }

    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_allow, 1);
    row->addWidget(m_deny, 1);
    column->addWidget(m_buttons);

    connect(m_allow, &QAbstractButton::clicked, this, &ConfirmationCard::allow);
    connect(m_deny, &QAbstractButton::clicked, this, &ConfirmationCard::deny);
    connect(m_confirmation.get(), &AgentConfirmation::isRespondedChanged, this, &ConfirmationCard::refresh);
    // Needed beside the signal above: answer() sets this value second, so an accepted card gets
    // its final look only from this change.
    connect(m_confirmation.get(), &AgentConfirmation::wasAcceptedChanged, this, &ConfirmationCard::refresh);
    if (m_service)
        connect(m_service, &AgentService::isPendingUserResponseChanged, this, &ConfirmationCard::refresh);
    // Gives the card its first look, which need not be the pending one: the confirmation may
    // already be answered.
    refresh();
}

// Counts one line past countedHiddenLines, so that "exactly that many" and "more" can be told
// apart. Were it 100, a block of 4 lines would count up to 105, and a command of 5,000 lines would
// give 101, which moreLinesText() words as "100+ more lines".
int ConfirmationCard::hiddenLines(CommandBlock* block, int width) {
    if (block->maxLines() <= 0)
        return 0;
    // Counted only so far: laying out every line of a long command would cost far more than showing it.
    const int cap = block->maxLines() + countedHiddenLines + 1;
    // A long command can still wrap into fewer lines than the limit on a wide card: 3 lines with a
    // limit of 4 give 0, not -1.
    return std::max(0, block->countLines(width, cap) - block->maxLines());
}

QString ConfirmationCard::moreLinesText(int lines) {
    if (lines > countedHiddenLines)
        return QStringLiteral("%1+ more lines").arg(countedHiddenLines);
    return lines == 1 ? QStringLiteral("1 more line") : QStringLiteral("%1 more lines").arg(lines);
}

// Counts lines by their line feeds, not as wrapped, with an unended last line counted too: "a\nb"
// is 2 lines and 3 bytes, "a\nb\n" is 2 lines and 4 bytes, and empty content is 0 of both. Bytes
// are those of UTF-8, so "é" counts as 2.
QString ConfirmationCard::previewCounts(const QString& content) {
    const qsizetype lines = content.isEmpty() ? 0 : content.count(QLatin1Char('\n')) + (content.endsWith(u'\n') ? 0 : 1);
    const qsizetype bytes = content.toUtf8().size();
    return QStringLiteral("%1 %2, %3 %4")
        .arg(lines)
        .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
        .arg(bytes)
        .arg(bytes == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"));
}

// The answer is looked at first, so an answered card keeps its result while the service waits for
// a later one. Without a service an unanswered card counts as stopped.
ConfirmationCard::State ConfirmationCard::state() const {
    if (m_confirmation->isResponded())
        return m_confirmation->wasAccepted() ? State::accepted : State::rejected;
    // The run shows a card and waits for it in one step: an unanswered card nothing waits for was left by a
    // run that was stopped.
    return m_service && m_service->isPendingUserResponse() ? State::pending : State::stopped;
}

void ConfirmationCard::allow() {
    answer(true);
}

void ConfirmationCard::deny() {
    answer(false);
}

void ConfirmationCard::answer(bool allowed) {
    // Only an answer the assistant waits for is taken; the card changes with it, before the action runs.
    if (!m_service || !m_service->isPendingUserResponse() || m_confirmation->isResponded())
        return;
    // From here on a second press, on either button, fails the test above.
    m_confirmation->setIsResponded(true);
    m_confirmation->setWasAccepted(allowed);
    m_service->respondToConfirmation(allowed);
}

void ConfirmationCard::refresh() {
    struct Look {
        SystemColor color;
        const char* symbol;
        const char* badge; // none while pending
    };
    const State s = state();
    const Look look = s == State::pending    ? Look{SystemColor::orange, "exclamationmark.shield", nullptr}
                      : s == State::accepted ? Look{SystemColor::green, "checkmark.shield.fill", "Accepted"}
                      : s == State::rejected ? Look{SystemColor::red, "xmark.shield.fill", "Rejected"}
                                             : Look{SystemColor::gray, "stop.circle", "Stopped"};
    const bool pending = s == State::pending;
    setLook({12, named(look.color, pending ? 0.08 : 0.05), named(look.color, pending ? 0.03 : 0.02),
             named(look.color, pending ? 0.25 : 0.2), 1});
    m_symbol->setSymbol(QString::fromLatin1(look.symbol), named(look.color));
    m_badge->setVisible(!pending);
    // There are no badge words only while pending, when the badge is hidden, so what it held
    // before need not be cleared.
    if (look.badge) {
        ChipLook chip;
        chip.padding = QMarginsF(10, 4, 10, 4);
        chip.radius = 6;
        chip.fill = named(look.color, 0.15);
        m_badge->setLook(chip);
        m_badge->setParts(
            {ChipPart::text(QString::fromLatin1(look.badge), uiFont(11, QFont::DemiBold), named(look.color))});
    }
    m_buttons->setVisible(pending);
    m_allow->setEnabled(pending);
    m_deny->setEnabled(pending);
    // Showing or hiding the buttons and the badge changes the size the card asks for, so the
    // layout around it has to measure it again.
    updateGeometry();
}

} // namespace orvanta::agent::ui
