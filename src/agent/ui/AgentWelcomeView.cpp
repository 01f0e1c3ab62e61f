/*
 * Draws the start page of an empty chat and offers either suggestion chips or the model download
 * prompt, depending on the model's state. The memory notes are decided once in the constructor,
 * while rebuildOffer runs there and again at each state change to swap the offer. layoutFor then
 * stacks whatever exists from top to bottom and returns the total height, so a swap has to be
 * followed by contentChanged for the row to be measured again. A clicked chip leaves as
 * suggestionChosen with its full text.
 */
#include "agent/ui/AgentWelcomeView.h"

#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/ModelDownloadPrompt.h"
#include "model/LLMService.h"
#include "notch/NotchModel.h"
#include "notch/NotchViewRegistry.h"
#include "platform/BrandMark.h"
#include "platform/PhysicalMemory.h"
#include "platform/Symbols.h"
#include "platform/markdown/MarkdownView.h"
#include "settings/AppSettings.h"
#include "settings/page/TavrinRamBanner.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

namespace {
constexpr int sidePadding = 32;
constexpr int welcomeVerticalPadding = 24;
constexpr int spacing = 12;
// 8 GiB in bytes, 8,589,934,592; the ULL suffix matters because the shift would overflow a 32-bit
// int. The comparison includes this exact value.
constexpr std::uint64_t warningMemory = 8ULL << 30;

class LogoButton : public QAbstractButton {
  public:
    explicit LogoButton(QWidget* parent) : QAbstractButton(parent) {
        // A click on the logo does not take the keyboard focus from the prompt editor.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(40, 40);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        platform::paintAppLogo(p, QRectF(rect()));
    }
};

// The yellow warning box with its glow.
class MemoryWarning : public QWidget {
  public:
    // Room on each side of the box for the glow: the widget is 48 larger than boxSize both ways,
    // and paintEvent takes the same margin off again.
    static constexpr int glow = 24;
    explicit MemoryWarning(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }
    static QString text() {
        return QStringLiteral("Your computer has 8 GB of RAM. AI features may not work properly or you may have crashes.");
    }
    static QFont textFont() { return uiFont(11, QFont::Medium); }
    // The box's size for a width (the glow lies outside it).
    QSizeF boxSize(double width) const {
        const QSizeF symbol = platform::symbolSize("exclamationmark.triangle.fill", 14);
        // 28 and 20 are twice the 14 and 10 insets in paintEvent, and 8 is the gap after the
        // symbol, so these change together. At width 300 with a symbol 16 wide the text may take
        // 248; if it wraps to 230 by 28, the box is 282 by 48. The floor of 40 means a very narrow
        // width yields a box wider than asked for.
        const double textWidth = std::max(40.0, width - 28 - symbol.width() - 8);
        const QRectF text = QFontMetricsF(textFont()).boundingRect(QRectF(0, 0, textWidth, 1e6),
                                                                    Qt::TextWordWrap | Qt::AlignHCenter, this->text());
        return {28 + symbol.width() + 8 + text.width(), 20 + std::max(symbol.height(), text.height())};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF box = QRectF(rect()).adjusted(glow, glow, -glow, -glow);
        const QColor yellow = named(SystemColor::yellow);
        // Two glows, 12 and 24 points soft.
        for (int i = glow; i > 0; i -= 3) {
            // Rings are painted from the outside in and add up towards the box. Alpha is 0.002 at
            // i = 24, 0.02 at 15, 0.052 at 12 and 0.088 at 3; dividing by glow + 1 keeps the
            // outermost ring just above zero. The radius grows with i so the corners stay
            // concentric.
            const double a = (i <= 12 ? 0.4 : 0.2) * (1.0 - double(i) / (glow + 1)) / 4;
            paintRoundedBox(p, box.adjusted(-i, -i, i, i), 10 + i, Qt::NoBrush, named(SystemColor::yellow, a), 3);
        }
        paintRoundedBox(p, box, 10, named(SystemColor::yellow, 0.08), named(SystemColor::yellow, 0.3), 1);
        const QSizeF symbol = platform::symbolSize("exclamationmark.triangle.fill", 14);
        const QRectF inner = box.adjusted(14, 10, -14, -10);
        platform::drawSymbol(p, "exclamationmark.triangle.fill",
                             QRectF(inner.left(), inner.center().y() - symbol.height() / 2, symbol.width(),
                                    symbol.height()),
                             yellow, 14);
        p.setFont(textFont());
        p.setPen(yellow);
        p.drawText(inner.adjusted(symbol.width() + 8, 0, 0, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};
} // namespace

const QList<Suggestion>& suggestions() {
    static const QList<Suggestion> list = {
        {"doc.text", "Find my CV in Documents"},
        {"gamecontroller.fill", "I want to play Windows games on my computer"},
        {"sun.max", "What's the weather like today?"},
        {"arrow.down.circle", "Install ffmpeg on my computer"},
    };
    return list;
}

AgentWelcomeView::AgentWelcomeView(const AgentViewContext& context, QWidget* parent)
    : ChatRow(parent), m_context(context), m_logo(new LogoButton(this)),
      m_title(new QLabel(QStringLiteral("Orvanta Tavrin"), this)),
      m_subtitle(new platform::markdown::PlainTextView(
          uiFont(12), white(0.5), 3, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(m_logo, &QAbstractButton::clicked, this, [this] {
        notch::NotchViewRegistry::shared().showAboutPanel();
        // The context may come without a notch model, and then only the about panel opens.
        if (m_context.notchModel)
            m_context.notchModel->collapse(false, true);
    });
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(uiFont(18, QFont::DemiBold));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, white(0.9));
    m_title->setPalette(palette);
    m_title->setAlignment(Qt::AlignCenter);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setText(QStringLiteral(
        "I can help with everyday tasks — searching files, browsing the web, installing apps, and more."));
    // The two notes are independent and may both appear; layoutFor places whichever pointer is
    // set.
    if (platform::physicalMemoryBytes() <= warningMemory)
        m_warning = new MemoryWarning(this);
    if (settings::availableRAMInGB() <= 23)
        m_banner = new settings::page::TavrinRamBanner(this);
    connect(context.llm, &model::LLMService::agentModelStateChanged, this, [this] {
        // The swap comes before the signal, so a listener that measures at once sees the new
        // offer.
        rebuildOffer();
        emit contentChanged();
    });
    rebuildOffer();
}

bool AgentWelcomeView::showsMemoryWarning() const {
    return m_warning != nullptr;
}

// Leaves either the chips or the prompt in place, not both. A state change that keeps the same
// kind of offer matches neither branch, so existing widgets and their state survive it.
void AgentWelcomeView::rebuildOffer() {
    const bool chips = modelPromptKind(m_context.llm->agentModelState()) == ModelPromptKind::chips;
    if (chips && m_chips.isEmpty()) {
        delete m_prompt;
        // The null marks the prompt as gone, so the next state without chips builds a new one.
        m_prompt = nullptr;
        for (const Suggestion& suggestion : suggestions()) {
            ChipLook look;
            look.padding = QMarginsF(12, 6, 12, 6);
            look.spacing = 6;
            look.radius = 8;
            look.fill = white(0.05);
            look.stroke = white(0.08);
            look.strokeWidth = 0.5;
            const QString text = QString::fromUtf8(suggestion.text);
            auto* chip = new ChipButton({ChipPart::symbol(QString::fromLatin1(suggestion.symbol), 9, white(0.8)),
                                         ChipPart::text(text, uiFont(11), white(0.7))},
                                        look, this);
            // The text is captured by value because the loop's variable is gone by the time of a
            // click.
            connect(chip, &QAbstractButton::clicked, this, [this, text] { emit suggestionChosen(text); });
            // A child added to a parent that is already visible stays hidden until shown
            // explicitly, as happens when the model's state changes on screen.
            chip->show();
            m_chips.append(chip);
        }
    } else if (!chips && !m_prompt) {
        qDeleteAll(m_chips);
        // The list would otherwise hold deleted chips, which layoutFor would still measure and
        // place.
        m_chips.clear();
        m_prompt = new ModelDownloadPrompt(m_context.llm, this);
        connect(m_prompt, &ModelDownloadPrompt::contentChanged, this, &ChatRow::contentChanged);
        m_prompt->show();
    }
}

// Places the parts along a running y. At width 400 the inner width is 336, so the logo sits at x
// 180, y 24 and the title starts at 24 + 40 + 12 = 76. A width below the two side paddings counts
// as an inner width of 1.
int AgentWelcomeView::layoutFor(int width) {
    const int inner = std::max(1, width - 2 * sidePadding);
    int y = welcomeVerticalPadding;
    const auto centre = [&](QWidget* w, int itemWidth, int itemHeight) {
        w->setGeometry(sidePadding + (inner - itemWidth) / 2, y, itemWidth, itemHeight);
        y += itemHeight + spacing;
    };
    centre(m_logo, 40, 40);
    const QFontMetricsF titleMetrics(m_title->font());
    centre(m_title, std::min(inner, int(std::ceil(titleMetrics.horizontalAdvance(m_title->text()))) + 2),
           int(std::ceil(titleMetrics.height())));
    // The text first names the width it would like within the inner width, then its height is
    // taken at that same width, so wrapping and height agree.
    const int subtitleWidth = int(std::ceil(m_subtitle->idealWidth(inner)));
    centre(m_subtitle, subtitleWidth, m_subtitle->heightForWidth(subtitleWidth));
    if (m_warning) {
        const QSizeF box = static_cast<MemoryWarning*>(m_warning)->boxSize(inner);
        const int g = MemoryWarning::glow;
        y += 4;
        // The widget reaches out by the glow on all sides, but y advances by the box alone, so the
        // glow runs into the neighbouring gaps. A box of 282 by 48 gets a widget of 330 by 96 and
        // moves y on by 60.
        m_warning->setGeometry(sidePadding + (inner - int(std::ceil(box.width()))) / 2 - g, y - g,
                               int(std::ceil(box.width())) + 2 * g, int(std::ceil(box.height())) + 2 * g);
        y += int(std::ceil(box.height())) + spacing;
    }
    y += 8;
    if (!m_chips.isEmpty()) {
        int column = 0;
        for (ChipButton* chip : m_chips)
            column = std::max(column, chip->sizeHint().width());
        // Chips are left-aligned in a column as wide as the widest one, and the column is centred.
        // With an inner width of 336 and a widest chip of 260, they start at x 70.
        column = std::min(column, inner);
        const int left = sidePadding + (inner - column) / 2;
        for (qsizetype i = 0; i < m_chips.size(); ++i) {
            const QSize s = m_chips[i]->sizeHint();
            m_chips[i]->setGeometry(left, y, std::min(s.width(), column), s.height());
            // The 6 goes between chips only; after the last one the common spacing follows.
            y += s.height() + (i + 1 < m_chips.size() ? 6 : 0);
        }
        y += spacing;
    } else if (m_prompt) {
        // The prompt is laid out first because its height at this width is needed for its
        // geometry.
        const int h = m_prompt->layoutFor(inner);
        m_prompt->setGeometry(sidePadding, y, inner, h);
        y += h + spacing;
    }
    if (m_banner) {
        y += 16;
        const int w = std::min(500, inner);
        centre(m_banner, w, m_banner->heightForWidth(w));
    }
    // The last part placed has already added its spacing below, which is taken back before the
    // bottom padding.
    return y - spacing + welcomeVerticalPadding;
}

int AgentWelcomeView::estimateFor(int) const {
    // A fixed guess that ignores the width; layoutFor gives the real height.
    return 420;
}

} // namespace orvanta::agent::ui
