/*
 * Shows the state of the assistant's model file as an icon, a line of text and a set of buttons
 * that fit that state. The model service and the settings' download record are the only sources:
 * their change notifications lead to rebuild(), which reads everything afresh, sets the icon and
 * text and replaces the trailing controls. The static functions map a state, the record and a file
 * problem to an icon, colour and text without touching the widget. Clicks call the service and do
 * not alter the row themselves, so what it shows changes when the service or the settings report
 * back.
 */
#include "settings/page/ModelStatusRow.h"

#include "model/AIModelType.h"
#include "platform/FileManager.h"
#include "platform/Logging.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/page/SettingsButtons.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/SettingsSliders.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include <cmath>

namespace orvanta::settings::page {

namespace {

using platform::SystemColor;
using State = orvanta::model::LLMService::State;

// A download in flight for the icon, colour and text: a progress below 1.
bool inFlight(const State& state) {
    // A ready state with no progress, or with a progress of exactly 1, is not in flight: 0.99
    // still reads as downloading, 1.0 as ready.
    return state.kind == State::Kind::ready && state.progress && *state.progress < 1;
}

using FileProblem = ModelStatusRow::FileProblem;

// The file is present but did not load when the assistant opened it.
bool loadFailed(const State& state, const FileProblem& problem) {
    // A check error takes precedence. With both errors set this is false and checkFailed() is
    // true, so the two never hold together and callers may test them in either order.
    return state.isUsable() && problem.checkError.isEmpty() && !problem.loadError.isEmpty();
}

// The file is present but could not be checked, so the assistant does not open it.
bool checkFailed(const State& state, const FileProblem& problem) {
    // Both tests also need a usable state, so an error text left beside an unusable state does not
    // change what the row shows.
    return state.isUsable() && !problem.checkError.isEmpty();
}

// Symbol and colour are plain fields, so whoever sets them must call update() to have them drawn.
class StatusIcon : public QWidget {
  public:
    using QWidget::QWidget;
    QString symbol;
    QColor colour;
    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        platform::drawSymbol(p, symbol, QRectF(rect()), colour, 12);
    }
};

} // namespace

QString ModelStatusRow::statusIcon(const State& state, bool recorded, const FileProblem& problem) {
    // File problems come before the state's kind, because the kind alone can still be ready while
    // the file cannot be used.
    if (loadFailed(state, problem) || checkFailed(state, problem))
        return QStringLiteral("exclamationmark.triangle.fill");
    switch (state.kind) {
    case State::Kind::ready:
        return inFlight(state) ? QStringLiteral("arrow.down.circle.fill") : QStringLiteral("checkmark.circle.fill");
    case State::Kind::error:
        return QStringLiteral("exclamationmark.triangle.fill");
    case State::Kind::notDownloaded:
        // The download record counts only in this state. It gives an outlined tick, where a ready
        // model has the filled one.
        return recorded ? QStringLiteral("checkmark.circle") : QStringLiteral("arrow.down.circle");
    }
    // Reached only by a value outside the cases above; the result is then an empty name.
    return {};
}

QColor ModelStatusRow::statusColor(const State& state, bool recorded, const FileProblem& problem) {
    // A failed load is red like a download error, while a failed check is orange, the colour also
    // used for a model not yet downloaded.
    if (loadFailed(state, problem))
        return platform::systemColor(SystemColor::red);
    if (checkFailed(state, problem))
        return platform::systemColor(SystemColor::orange);
    switch (state.kind) {
    case State::Kind::ready:
        return platform::systemColor(inFlight(state) ? SystemColor::blue : SystemColor::green);
    case State::Kind::error:
        return platform::systemColor(SystemColor::red);
    case State::Kind::notDownloaded:
        return platform::systemColor(recorded ? SystemColor::green : SystemColor::orange);
    }
    return {};
}

QString ModelStatusRow::statusText(const State& state, bool recorded, const FileProblem& problem) {
    if (checkFailed(state, problem))
        return QStringLiteral("Model could not be checked: ") + problem.checkError;
    if (loadFailed(state, problem))
        return QStringLiteral("Model failed to load: ") + problem.loadError;
    switch (state.kind) {
    case State::Kind::ready:
        return inFlight(state) ? QStringLiteral("Downloading model...") : QStringLiteral("Model ready");
    case State::Kind::error:
        return QStringLiteral("Error: ") + state.errorText;
    case State::Kind::notDownloaded:
        // A recorded file reads as ready even though the service reports it as not downloaded;
        // rebuild() offers the matching reveal and delete buttons.
        return recorded ? QStringLiteral("Model ready") : QStringLiteral("Model not downloaded");
    }
    return {};
}

QString ModelStatusRow::sizeLabel(orvanta::model::AIModelType type) {
    // Each type other than standard gets the smaller size, so a further model type would need its
    // own case here.
    return type == orvanta::model::AIModelType::standard ? QStringLiteral("~6.74GB") : QStringLiteral("~3.19GB");
}

QString ModelStatusRow::percentText(double progress) {
    // Takes a fraction, not a percentage: 0.25 becomes 25 and then "25%". The value is not clamped
    // here.
    return wholeNumberText(progress * 100) + QStringLiteral("%");
}

ModelStatusRow::ModelStatusRow(orvanta::model::LLMService& service, AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_service(service), m_settings(settings) {
    setObjectName(QStringLiteral("modelStatusRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    auto* icon = new StatusIcon(this);
    icon->setFixedSize(16, 16);
    m_iconView = icon;
    layout->addWidget(icon);
    // The text takes the free space and wraps in it: a long reason (a path, a quoted file) must not push the
    // buttons off the page.
    m_text = captionLabel(QString(), this);
    layout->addWidget(m_text, 1);
    // Three separate signals end in the same full rebuild, so the order in which the service sends
    // them does not matter for the final look.
    connect(&service, &orvanta::model::LLMService::agentModelStateChanged, this, &ModelStatusRow::rebuild);
    connect(&service, &orvanta::model::LLMService::agentModelLoadErrorChanged, this, &ModelStatusRow::rebuild);
    connect(&service, &orvanta::model::LLMService::agentModelCheckErrorChanged, this, &ModelStatusRow::rebuild);
    onChange(this, settings, "agentModelDownloaded", [this] { rebuild(); });
    // The first fill must come last, as rebuild() uses the icon, the text label and the layout
    // made above.
    rebuild();
}

QString ModelStatusRow::modelFilePath() const {
    // Worked out anew at each call, since the file name depends on the service's current model
    // type.
    return QDir(m_service.modelDirectory()).filePath(orvanta::model::fileName(m_service.agentModelType()));
}

QString ModelStatusRow::shownText() const {
    return m_text->text();
}

QStringList ModelStatusRow::controls() const {
    QStringList names;
    if (!m_trailing)
        return names;
    // The children include the layout object, which the cast drops, and widgets without a name are
    // passed over. Children are kept in creation order, which rebuild() makes the same as the
    // order on screen.
    for (QObject* child : m_trailing->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->objectName().isEmpty())
            names << widget->objectName();
    return names;
}

QAbstractButton* ModelStatusRow::control(const QString& name) const {
    // Searches only the present trailing controls. A pointer got from here must not be kept across
    // a rebuild, which replaces them all.
    return m_trailing ? m_trailing->findChild<QAbstractButton*>(name) : nullptr;
}

QProgressBar* ModelStatusRow::progressBar() const {
    return m_trailing ? m_trailing->findChild<QProgressBar*>() : nullptr;
}

QString ModelStatusRow::percentShown() const {
    auto* label = m_trailing ? m_trailing->findChild<QLabel*>(QStringLiteral("percent")) : nullptr;
    // An empty string means that no download progress is on show.
    return label ? label->text() : QString();
}

void ModelStatusRow::rebuild() {
    // One snapshot serves the icon, colour, text and controls, so they cannot disagree within a
    // rebuild.
    const State state = m_service.agentModelState();
    const bool recorded = m_settings.agentModelDownloaded();
    // Filled by position: load error first, check error second. Both are strings, so a swap would
    // still compile and show the wrong reason.
    const FileProblem problem{m_service.agentModelLoadError(), m_service.agentModelCheckError()};
    // The member is a plain QWidget because the icon class is local to this file; the constructor
    // stores nothing else in it, which makes the cast valid.
    auto* icon = static_cast<StatusIcon*>(m_iconView);
    m_icon = statusIcon(state, recorded, problem);
    icon->symbol = m_icon;
    icon->colour = statusColor(state, recorded, problem);
    icon->update();
    m_text->setText(statusText(state, recorded, problem));

    // A button of the old controls may be the one whose click led here: it goes once its click is over.
    if (m_trailing) {
        m_trailing->hide();
        m_trailing->setObjectName(QString());
        // Leaving the parent also takes the old controls out of the row's layout at once, so they
        // and the new ones never share it while the deletion is pending.
        m_trailing->setParent(nullptr);
        m_trailing->deleteLater();
    }
    m_trailing = new QWidget(this);
    auto* trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(6);
    orvanta::model::LLMService* service = &m_service;

    // These helpers capture locals by reference and are called only within this function. The
    // click handlers inside them outlive it, so they capture the path, the service pointer and the
    // flag by value.
    const auto revealButton = [&] {
        auto* reveal = new SymbolButton(QStringLiteral("folder"), platform::systemColor(SystemColor::label), m_trailing);
        reveal->setObjectName(QStringLiteral("reveal"));
        reveal->setToolTip(QStringLiteral("Reveal in Files"));
        const QString path = modelFilePath();
        connect(reveal, &QAbstractButton::clicked, this, [path] { platform::revealFile(path); });
        trailing->addWidget(reveal);
    };
    const auto revealAndDelete = [&](bool logDelete) {
        revealButton();
        auto* remove = new SymbolButton(QStringLiteral("trash"), platform::systemColor(SystemColor::red), m_trailing);
        remove->setObjectName(QStringLiteral("delete"));
        remove->setToolTip(QStringLiteral("Delete model"));
        connect(remove, &QAbstractButton::clicked, this, [service, logDelete, this] {
            // Deletion yields a future. Its continuation is tied to the row, so it runs in the
            // row's thread and does nothing but log the outcome.
            QFuture<bool> result = service->deleteAgentModel();
            if (logDelete)
                result.then(this, [](bool deleted) {
                    if (deleted)
                        qCInfo(lcAppSettings, "Model deleted successfully");
                    else
                        qCInfo(lcAppSettings, "Failed to delete model");
                });
        });
        trailing->addWidget(remove);
    };
    // Download, retry and download again all lead to the same service call; only the text and the
    // object name differ.
    const auto startButton = [&](const QString& text, const QString& name) {
        auto* button = new ProminentButton(text, m_trailing);
        button->setFont(captionFont());
        button->setObjectName(name);
        connect(button, &QAbstractButton::clicked, this, [service] { service->redownloadAgentModel(); });
        trailing->addWidget(button);
    };

    // A ready kind covers four looks, tested in this order: check failed, load failed, progress
    // present, and a plain finished file.
    switch (state.kind) {
    case State::Kind::ready:
        if (checkFailed(state, problem)) {
            // The installation is at fault, not the file: nothing here offers to throw it away.
            revealButton();
        } else if (loadFailed(state, problem)) {
            // A file that did not load can be replaced, looked at or removed, so this state has
            // three buttons.
            startButton(QStringLiteral("Download again"), QStringLiteral("downloadAgain"));
            revealAndDelete(true);
        } else if (state.progress) {
            auto* bar = new QProgressBar(m_trailing);
            bar->setObjectName(QStringLiteral("progress"));
            bar->setRange(0, 1000);
            // The bar counts in thousandths: 0.25 gives 250, and a value above 1 is held at 1000.
            // Any progress value brings the bar, even 1, where inFlight() already counts the model
            // as ready.
            bar->setValue(int(std::clamp(*state.progress, 0.0, 1.0) * 1000));
            bar->setTextVisible(false);
            bar->setFixedSize(100, 6);
            trailing->addWidget(bar);
            auto* percent = captionLabel(percentText(*state.progress), m_trailing);
            // Caption labels may wrap, which would break the short figure when the row is narrow.
            percent->setWordWrap(false);
            percent->setObjectName(QStringLiteral("percent"));
            trailing->addWidget(percent);
            auto* stop = new SymbolButton(QStringLiteral("stop.fill"), platform::systemColor(SystemColor::red), m_trailing);
            stop->setObjectName(QStringLiteral("stop"));
            stop->setToolTip(QStringLiteral("Stop download"));
            connect(stop, &QAbstractButton::clicked, this, [service] {
                service->cancelAgentDownload();
                qCInfo(lcAppSettings, "Download cancelled by user");
            });
            trailing->addWidget(stop);
        } else {
            revealAndDelete(true);
        }
        break;
    case State::Kind::error:
        startButton(QStringLiteral("Retry Download"), QStringLiteral("retry"));
        break;
    case State::Kind::notDownloaded:
        // With a record of the file, offer to reveal or delete it, without logging the outcome.
        // With none, the button names the size, as in "Download AI Model (~3.19GB)" for a type
        // other than standard.
        if (recorded)
            revealAndDelete(false);
        else
            startButton(QStringLiteral("Download AI Model (") + sizeLabel(m_service.agentModelType()) +
                            QStringLiteral(")"),
                        QStringLiteral("download"));
        break;
    }
    static_cast<QHBoxLayout*>(layout())->addWidget(m_trailing);
    // A child made after its parent is already on screen starts hidden, so it has to be shown
    // explicitly.
    m_trailing->show();
}

void ModelStatusRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = platform::systemColor(SystemColor::secondaryLabel);
    // Scales the colour's own alpha instead of replacing it: an alpha of 0.5 would become 0.05, so
    // the tint stays faint under the text.
    fill.setAlphaF(fill.alphaF() * 0.1f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

} // namespace orvanta::settings::page
