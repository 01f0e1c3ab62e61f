/*
 * Assembles the about card and the two licence alerts reached from it. AboutView stacks icon,
 * texts, links and buttons into a card and knows nothing of the dialog around it: its close button
 * only calls the callback it was given. AboutDialog supplies that callback, bound to its own
 * dismiss(), along with a factory for the panel. The licence buttons call free functions that
 * share one modal alert and differ only in their title, introduction and body text.
 */
#include "updates/AboutDialog.h"

#include "platform/SystemColors.h"
#include "updates/AboutTexts.h"
#include "updates/DialogWidgets.h"
#include "updates/UpdateConfiguration.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace orvanta::updates {
namespace {

using platform::SystemColor;
using platform::systemColor;

// Symbol and text both take the label colour, so the tint shows only as a faint fill. The button
// is created without a parent and gets one when its layout is installed in the view.
TintedButton* licenceButton(const QString& symbol, const QString& text, SystemColor tint) {
    TintedButton::Style style;
    style.symbol = symbol;
    style.symbolColour = systemColor(SystemColor::label);
    style.text = text;
    style.fontSize = 12;
    style.weight = QFont::Normal;
    style.textColour = systemColor(SystemColor::label);
    style.tint = withAlpha(tint, 0.1);
    style.cornerRadius = 8;
    style.padding = QMargins(12, 6, 12, 6);
    return new TintedButton(style);
}

// A modal alert whose accessory is a scrolling, selectable 600 × 400 pt text.
void runLicenceAlert(const QString& message, const QString& informative, const QString& text) {
    // The dialog lives on the stack and exec() blocks until it closes. The widgets made with new
    // below become its children through the layout, so they are destroyed with it on return.
    QDialog alert;
    alert.setObjectName(QStringLiteral("licenceAlert"));
    alert.setWindowTitle(message);
    alert.setModal(true);
    alert.setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(&alert);
    QFont bold = alert.font();
    bold.setBold(true);
    auto* heading = new QLabel(message);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(informative));
    auto* body = new QPlainTextEdit(text);
    body->setObjectName(QStringLiteral("licenceText"));
    body->setReadOnly(true);
    // Has to follow setReadOnly(), which sets the interaction flags itself and would drop the
    // keyboard selection asked for here.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    body->setFont(mono);
    body->setFixedSize(600, 400);
    body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping at the widget's width is what allows the horizontal scroll bar to be switched off:
    // without it, the ends of long lines could not be scrolled to.
    body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &alert, &QDialog::accept);
    layout->addWidget(buttons);
    alert.exec();
}

// A fixed gap made of an empty widget. Being a widget, it also gets the layout's own spacing on
// both sides: in the column below, with spacing 2, spacer(8) puts 2 + 8 + 2 = 12 pixels between
// its neighbours.
QWidget* spacer(int height) {
    auto* space = new QWidget;
    space->setFixedHeight(height);
    return space;
}

} // namespace

QString aboutVersion() {
    // QStringLiteral pastes its argument into a literal at compile time, so the version macro must
    // expand to a quoted string, not to a bare number.
    return QStringLiteral("v") + QStringLiteral(ORVANTA_VERSION);
}

// The card is created without a parent and is adopted by the view when it enters the outer layout
// at the end. The order of the addWidget() calls is the order on screen from top to bottom.
AboutView::AboutView(std::function<void()> onDismiss, QWidget* parent) : QWidget(parent), m_card(new DialogCard(12)) {
    const QColor primary = systemColor(SystemColor::label);
    const QColor secondary = systemColor(SystemColor::secondaryLabel);
    QVBoxLayout* stack = m_card->stack();
    stack->addWidget(makeAppIcon(), 0, Qt::AlignHCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(makeText(QStringLiteral("Orvanta"), titleFontSize, QFont::Bold, primary));
    QLabel* version = makeText(aboutVersion(), 16, QFont::Normal, secondary);
    version->setObjectName(QStringLiteral("version"));
    column->addWidget(version);
    column->addWidget(spacer(8));
    column->addWidget(makeText(aboutDescription(), 13, QFont::Normal, primary, 5));
    column->addWidget(spacer(8));

    TintedButton* visit = makeWideButton(QStringLiteral("globe"), SystemColor::blue, QStringLiteral("Visit Website"));
    visit->setObjectName(QStringLiteral("website"));
    // Captures nothing, as the address is a constant. Passing the view as context ends the
    // connection when the view is destroyed.
    connect(visit, &QAbstractButton::clicked, this, [] { openAddress(QString::fromLatin1(websiteUrl)); });
    column->addWidget(visit);
    column->addWidget(spacer(8));
    column->addWidget(makeText(proprietaryNotice(), 11, QFont::Normal, secondary));
    column->addWidget(spacer(4));
    column->addWidget(makeText(copyrightLine(), 11, QFont::Normal, systemColor(SystemColor::tertiaryLabel)));

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(systemColor(SystemColor::separator).name(QColor::HexArgb)));
    column->addSpacing(8);
    column->addWidget(divider);
    column->addSpacing(8);

    column->addWidget(makeText(QStringLiteral("Contact Pellwick"), 12, QFont::Medium, primary));
    column->addWidget(
        makeLink(QString::fromLatin1(makerEmail), QStringLiteral("mailto:") + QString::fromLatin1(makerEmail), 11));
    column->addWidget(makeLink(QString::fromLatin1(makerWebsite), QString::fromLatin1(makerWebsite), 11));
    column->addWidget(spacer(10));

    auto* licences = new QHBoxLayout;
    licences->setSpacing(16);
    // This stretch and the one after the buttons share the spare width equally, which keeps the
    // pair centred.
    licences->addStretch();
    TintedButton* thirdParty =
        licenceButton(QStringLiteral("doc.text"), QStringLiteral("Third-party Licenses"), SystemColor::blue);
    thirdParty->setObjectName(QStringLiteral("thirdPartyLicenses"));
    // The slot is a free function that runs a modal alert, so the click handler does not return
    // until the alert is closed.
    connect(thirdParty, &QAbstractButton::clicked, this, &showThirdPartyLicenses);
    TintedButton* terms = licenceButton(QStringLiteral("scroll"), QStringLiteral("License Terms"), SystemColor::orange);
    terms->setObjectName(QStringLiteral("licenseTerms"));
    connect(terms, &QAbstractButton::clicked, this, &showLicenseTerms);
    licences->addWidget(thirdParty);
    licences->addWidget(terms);
    licences->addStretch();
    column->addLayout(licences);
    stack->addLayout(column);

    stack->addWidget(spacer(6));
    auto* close = new SymbolButton(QStringLiteral("xmark.circle.fill"), 18, secondary);
    close->setObjectName(QStringLiteral("close"));
    // The callback is moved into the handler, so onDismiss must not be used in the constructor
    // after this point. The test lets a view be built with an empty callback, which would
    // otherwise throw when called.
    connect(close, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
    stack->addWidget(close, 0, Qt::AlignHCenter);

    // The card keeps its own height, centred in the panel.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(m_card);
    layout->addStretch();
}

AboutDialog::AboutDialog() {
    // Hands over two factories, one for the panel and one for its content. The view's callback
    // holds a pointer to this dialog, so the dialog must stay alive and in place as long as the
    // view can be clicked.
    build([] { return std::make_unique<AboutPanel>(); }, [this] { return new AboutView([this] { dismiss(); }); });
}

AboutDialog& aboutDialog() {
    // Created on the first call and never deleted. A static object would instead be destroyed at
    // program exit, possibly after the QApplication its widgets depend on.
    static AboutDialog* dialog = new AboutDialog;
    return *dialog;
}

void showThirdPartyLicenses() {
    runLicenceAlert(QStringLiteral("Third-party Licenses"),
                    QStringLiteral("This software contains third-party components with their respective licenses:"),
                    thirdPartyNotice());
}

void showLicenseTerms() {
    runLicenceAlert(QStringLiteral("License Terms"), QStringLiteral("Please read the license agreement of Orvanta:"),
                    licenseAgreement());
}

} // namespace orvanta::updates
