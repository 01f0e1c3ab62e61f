/*
 * Builds the small cards the chat shows for tools: found files, the state of one tool, a tool call
 * with its detail, and progress. Each constructor lays out its whole content once from its
 * arguments, and the classes have no setters, so a new state is shown by making a new card. Clicks
 * leave through what the caller passed in: file buttons through the view context, the stop button
 * through the service. Child pointers kept for the accessors stay null where a state has no such
 * child, so callers must check them.
 */
#include "agent/ui/StatusCards.h"

#include "agent/AgentService.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/LoadingIndicator.h"
#include "agent/ui/RichContentTables.h"
#include "agent/ui/StreamingMarks.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QUrl>

namespace orvanta::agent::ui {

namespace {

// The symbol starts out in half-transparent white; a caller that wants another colour replaces the
// parts afterwards, as the stop button does.
ChipButton* iconButton(const QString& symbol, const QString& tip, QWidget* parent) {
    auto* button = new ChipButton({ChipPart::symbol(symbol, 11, white(0.5))}, {}, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    return button;
}

} // namespace

// Adds one row per file in the order given, so rows() has the same indexes as the list passed in.
// An empty list gives an empty card. The pointers kept in m_rows do not own anything: the widgets
// belong to their Qt parents.
FileListCard::FileListCard(const QList<AgentFileItem>& files, const AgentViewContext& context, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(450);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (const AgentFileItem& file : files) {
        auto* row = new CardSurface({8, white(0.03), {}, {}, 0}, this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 7, 10, 7);
        line->setSpacing(8);
        auto* icon = new SymbolView(fileIcon(file.fileType), 14, named(fileColor(file.fileType)), QFont::Normal, row);
        icon->setFixedWidth(20);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new ElidedText(file.name, uiFont(12, QFont::Medium), white(0.9), Qt::ElideRight, row));
        auto* path = new ElidedText(file.path, uiFont(10), white(0.35), Qt::ElideMiddle, row);
        texts->addWidget(path);
        line->addLayout(texts, 1);
        // The size is optional. Without it no label is added and the text column, the only item
        // with a stretch, takes the room.
        if (file.size)
            line->addWidget(plainLabel(*file.size, uiFont(10), white(0.4), false, row), 0, Qt::AlignVCenter);
        auto* reveal = iconButton(QStringLiteral("folder"), QStringLiteral("Reveal in Files"), row);
        auto* open = iconButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Open"), row);
        line->addWidget(reveal, 0, Qt::AlignVCenter);
        line->addWidget(open, 0, Qt::AlignVCenter);
        // The click handlers run long after the constructor's reference to the list is gone, so
        // they hold their own copies of the path and of the context.
        const QString filePath = file.path;
        connect(reveal, &QAbstractButton::clicked, this, [context, filePath] { context.reveal(filePath); });
        // fromLocalFile treats the text as a path, so a "#" or "?" in a file name stays part of
        // the name instead of starting a fragment or query.
        connect(open, &QAbstractButton::clicked, this,
                [context, filePath] { context.open(QUrl::fromLocalFile(filePath)); });
        column->addWidget(row);
        // The values must follow the field order of Row: reveal and open have the same type, so
        // swapping them would still compile.
        m_rows.append({icon, path, reveal, open});
    }
}

// Picks the look by comparing the status with fixed texts, exactly and with case. Any text that
// matches none of them, an empty one included, ends in the green check, so a new state needs its
// own branch before the last one.
ToolStatusLine::ToolStatusLine(const QString& tool, const QString& status, const QUuid& messageId,
                               AgentService* service, QWidget* parent)
    : CardSurface({6, white(0.02), {}, {}, 0}, parent),
      m_toolSymbol(new SymbolView(toolIcon(tool), 10, named(SystemColor::cyan, 0.7), QFont::Normal, this)) {
    // Maximum keeps the line from growing past its size hint in a wide chat, while still letting
    // it shrink.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    row->addWidget(m_toolSymbol, 0, Qt::AlignVCenter);
    // The label of a tool outside the table is the name the model wrote: shown as any outside text is. A tool
    // whose action waits for the user's answer on the card below runs nothing yet: its line says it waits instead
    // of naming the run, and nothing moves on it.
    const bool waits = status == QLatin1String("Waiting...");
    m_label = new ElidedText(waits ? QStringLiteral("Waiting for your answer") : toolDisplayName(tool),
                             uiFont(11, QFont::Medium), white(0.5), Qt::ElideRight, this);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    // Only this branch makes the breadcrumb and the stop button; in the other states both
    // accessors return null, and here statusSymbol() does.
    if (status == QLatin1String("Running...")) {
        m_breadcrumb = new ShiningBreadcrumb(0.3, 0.8, this);
        row->addWidget(m_breadcrumb, 0, Qt::AlignVCenter);
        m_stop = iconButton(QStringLiteral("stop.circle.fill"), QStringLiteral("Stop this tool"), this);
        m_stop->setParts({ChipPart::symbol(QStringLiteral("stop.circle.fill"), 11, named(SystemColor::orange, 0.8))});
        row->addWidget(m_stop, 0, Qt::AlignVCenter);
        // The service may be null, in which case a click does nothing. It is held as a plain
        // pointer, so it has to outlive this line.
        connect(m_stop, &QAbstractButton::clicked, this, [service, messageId] {
            if (service)
                service->stopTool(messageId);
        });
    } else if (waits) {
        // Nothing has run yet: nothing to stop here, nothing done.
    } else if (status == QLatin1String("Stopped")) {
        // This state has a word beside its symbol; the failed and finished states show the symbol
        // alone.
        m_statusSymbol =
            new SymbolView(QStringLiteral("stop.circle"), 10, named(SystemColor::orange, 0.6), QFont::Normal, this);
        row->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
        row->addWidget(plainLabel(QStringLiteral("Stopped"), uiFont(10), named(SystemColor::orange, 0.6), false, this),
                       0, Qt::AlignVCenter);
    } else if (status == QLatin1String("Failed")) {
        m_statusSymbol =
            new SymbolView(QStringLiteral("xmark.circle.fill"), 10, named(SystemColor::red, 0.6), QFont::Normal, this);
        row->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    } else {
        m_statusSymbol = new SymbolView(QStringLiteral("checkmark.circle.fill"), 10, named(SystemColor::green, 0.6),
                                        QFont::Normal, this);
        row->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    }
}

// The accent colour is looked up once and used twice: for the title's symbol here and for the bar
// in paintEvent.
ToolCallBanner::ToolCallBanner(const QString& tool, const QString& detail, QWidget* parent)
    : QWidget(parent), m_accent(named(toolAccentColor(tool))),
      m_detail(new ElidedText(detail, uiMonoFont(10.5), white(0.4), Qt::ElideMiddle, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(420);
    auto* outer = new QHBoxLayout(this);
    // The left margin leaves room for the bar, which is painted and not part of the layout: 8
    // before it, 3 for its width and 8 after it, 19 in all. It must change together with the bar
    // rectangle in paintEvent.
    outer->setContentsMargins(8 + 3 + 8, 6, 8, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(new SymbolView(toolIcon(tool), 10, m_accent, QFont::DemiBold, this), 0, Qt::AlignVCenter);
    title->addWidget(new ElidedText(toolDisplayName(tool), uiFont(11, QFont::DemiBold), white(0.7), Qt::ElideRight, this),
                     0, Qt::AlignVCenter);
    title->addStretch(1);
    texts->addLayout(title);
    texts->addWidget(m_detail);
    outer->addLayout(texts, 1);
}

void ToolCallBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    paintRoundedBox(p, box, 8, white(0.03), white(0.06), 0.5);
    // The bar keeps 2 points free above and below: a banner 40 high gets a bar of 36. The max
    // stops a banner lower than 4 from giving a negative height.
    const QRectF bar(8, 2, 3, std::max(0.0, box.height() - 4));
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    QColor faded = m_accent;
    faded.setAlphaF(0.4f);
    gradient.setColorAt(0, m_accent);
    gradient.setColorAt(1, faded);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(bar, 1.5, 1.5);
}

// Having no value differs from a value of 0: none shows the moving indicator, while 0 shows an
// empty bar. Just one of m_bar and m_indicator is set.
ProgressCard::ProgressCard(const QString& label, std::optional<double> value, QWidget* parent)
    : CardSurface({8, white(0.03), {}, {}, 0}, parent) {
    setMaximumWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addWidget(plainLabel(label, uiFont(11), white(0.6), true, this));
    if (value) {
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, 1000);
        // The bar takes whole numbers, so the fraction is scaled to thousandths: 0.426 becomes
        // 426. Clamping comes first, so 1.7 fills the bar with 1000 and -0.2 leaves it at 0.
        m_bar->setValue(int(std::lround(std::clamp(*value, 0.0, 1.0) * 1000)));
        m_bar->setTextVisible(false);
        m_bar->setFixedHeight(4);
        // The 2px radius is half the fixed height of 4, which rounds the ends fully; change both
        // together.
        m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,20); border: none; "
                                            "border-radius: 2px; } QProgressBar::chunk { background: %1; "
                                            "border-radius: 2px; }")
                                 .arg(named(SystemColor::purple).name()));
        column->addWidget(m_bar);
    } else {
        m_indicator = new LoadingIndicator(20, this);
        column->addWidget(m_indicator, 0, Qt::AlignLeft);
    }
}

} // namespace orvanta::agent::ui
