// The Assistant page: the memory banner and model texts by memory, its rows, and the model status row on a real
// model-file service fed by a local HTTP server.
#include "settings/SettingsPageFixture.h"

#include "model/ModelLoadReports.h"
#include "platform/AppPaths.h"
#include "settings/page/ModelStatusRow.h"
#include "settings/page/SettingsSections.h"
#include "settings/page/TavrinRamBanner.h"
#include "support/HttpServer.h"
#include "support/TinyGguf.h"

#include <QDir>
#include <QProgressBar>

#include <nlohmann/json.hpp>

namespace orvanta::test {
namespace {

using settings::page::ModelStatusRow;
using settings::page::NotchSettingsView;
using settings::page::SettingsSwitch;
using settings::page::TavrinRamBanner;
using State = orvanta::model::LLMService::State;
using Section = NotchSettingsView::SettingsSection;

// The 64-bit type keeps products such as 300 * MiB in 64-bit arithmetic.
constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

// Puts each amount of memory in force and reads the banner, the model text, the size label and the
// warning from it, so that their separate thresholds are checked side by side.
TEST(AssistantMemory, BannerModelAndWarningFollowTheMemory) {
    struct Case {
        // number is the rounded figure in the banner and is present in every row; warning is empty
        // where no low-memory text may appear.
        std::uint64_t bytes;
        TavrinRamBanner::Tier tier;
        int number;
        const char* symbol;
        const char* model;
        const char* size;
        std::optional<int> warning; // the figure the warning names
    };
    using Tier = TavrinRamBanner::Tier;
    const char* check = "checkmark.circle.fill";
    const char* triangle = "exclamationmark.triangle.fill";
    const char* small = "Qwen3.5 9B (UD-IQ2_XXS)";
    const char* large = "Qwen3.5 9B (UD-Q5_K_XL)";
    // The rows sit on the edges. 8 GiB still warns, while 300 MiB more shows the same 8 without a
    // warning. 16 GiB exactly keeps the small model and a single extra byte selects the large one,
    // though the tier stays insufficient. 23.5 GiB rounds to 24 and already counts as sufficient.
    const std::vector<Case> cases = {
        {0, Tier::notEnough, 0, triangle, small, "~3.19GB", 0},
        {4 * GiB, Tier::notEnough, 4, triangle, small, "~3.19GB", 4},
        {8 * GiB, Tier::notEnough, 8, triangle, small, "~3.19GB", 8},
        {8 * GiB + 300 * MiB, Tier::notEnough, 8, triangle, small, "~3.19GB", std::nullopt},
        {16 * GiB, Tier::insufficient, 16, triangle, small, "~3.19GB", std::nullopt},
        {16 * GiB + 1, Tier::insufficient, 16, triangle, large, "~6.74GB", std::nullopt},
        {23 * GiB + GiB / 2, Tier::sufficient, 24, check, large, "~6.74GB", std::nullopt},
        {24 * GiB, Tier::sufficient, 24, check, large, "~6.74GB", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Has to come before the calls below, which depend on the memory it sets. Being local to
        // the loop body, it ends before the next row sets its own amount.
        ScopedMemory memory(c.bytes);
        const TavrinRamBanner::Look look = TavrinRamBanner::currentLook();
        EXPECT_EQ(look.tier, c.tier);
        EXPECT_EQ(look.gigabytes, c.number);
        EXPECT_EQ(look.statusSymbol, QString::fromLatin1(c.symbol));
        // The fraction matters: a double can hold 16 GiB plus one byte, and that byte decides
        // between the two models.
        const double gib = platform::physicalMemoryGiB();
        EXPECT_EQ(settings::page::currentModelText(gib), QStringLiteral("Current model: ") + QLatin1String(c.model));
        EXPECT_EQ(ModelStatusRow::sizeLabel(orvanta::model::aiModelTypeForMemory(gib)), QLatin1String(c.size));
        const auto warning = settings::page::lowMemoryWarning(gib, settings::availableRAMInGB());
        // Stops on a mismatch, so c.warning is known to hold a figure when it is dereferenced
        // below.
        ASSERT_EQ(warning.has_value(), c.warning.has_value());
        if (warning) {
            EXPECT_TRUE(warning->startsWith(QStringLiteral("Your computer has %1 GB RAM. ").arg(*c.warning)))
                << warning->toStdString();
        }
    }
}

// Maps a service state and the saved "downloaded" record to icon, text and colour, without
// building a page.
TEST(ModelStatusLook, StateTable) {
    struct Case {
        State state;
        bool recorded;
        const char* icon;
        const char* text;
    };
    // A ready state may carry progress: below 1.0 it still counts as downloading, so 0.999 shows
    // the arrow, while 1.0 and no progress at all both mean ready. The record decides between the
    // two notDownloaded rows, and an error is shown even when the record is true.
    const std::vector<Case> cases = {
        {State::ready(), false, "checkmark.circle.fill", "Model ready"},
        {State::ready(0.0), false, "arrow.down.circle.fill", "Downloading model..."},
        {State::ready(0.999), false, "arrow.down.circle.fill", "Downloading model..."},
        {State::ready(1.0), false, "checkmark.circle.fill", "Model ready"},
        {State::error(QString()), false, "exclamationmark.triangle.fill", "Error: "},
        {State::error(QStringLiteral("disk full")), true, "exclamationmark.triangle.fill", "Error: disk full"},
        {State::notDownloaded(), true, "checkmark.circle", "Model ready"},
        {State::notDownloaded(), false, "arrow.down.circle", "Model not downloaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ModelStatusRow::statusIcon(c.state, c.recorded), QLatin1String(c.icon));
        EXPECT_EQ(ModelStatusRow::statusText(c.state, c.recorded), QLatin1String(c.text));
    }
    // Half progress is blue like any running download, and 1.0 turns green, the same boundary as
    // in the table above.
    EXPECT_EQ(ModelStatusRow::statusColor(State::ready(0.5), false), platform::systemColor(platform::SystemColor::blue));
    EXPECT_EQ(ModelStatusRow::statusColor(State::ready(1.0), false), platform::systemColor(platform::SystemColor::green));
    EXPECT_EQ(ModelStatusRow::statusColor(State::notDownloaded(), false),
              platform::systemColor(platform::SystemColor::orange));
    EXPECT_EQ(ModelStatusRow::statusColor(State::error({}), false), platform::systemColor(platform::SystemColor::red));
    // Percentages are cut off, not rounded: 0.427 gives 42% and 0.999 gives 99%, so 100% appears
    // only when the download is complete. The first pair names the type for the bare braces after
    // it.
    for (auto [progress, text] : {std::pair{0.0, "0%"}, {0.427, "42%"}, {0.999, "99%"}, {1.0, "100%"}})
        EXPECT_EQ(ModelStatusRow::percentText(progress), QLatin1String(text));
}

class AssistantPage : public SettingsPageFixture {
  public:
    // Searches the open page on every call, so no pointer is kept across a page change. It returns
    // null when the page has no such row, so a section must be opened first.
    ModelStatusRow* row() { return view->sectionPage()->findChild<ModelStatusRow*>(); }
    // The path is joined without a separator, so the support path must end in a slash. The result
    // ends in one too, and a file name can be appended directly.
    QString modelsFolder() { return platform::applicationSupportPath() + QStringLiteral("Models/"); }
};

// Works each row as a user would, then compares the settings file and the log with what the
// control shows.
TEST_F(AssistantPage, RowsSaveThenLog) {
    struct Case {
        QString label;
        const char* key;
        QString log;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Enable Tavrin AI Assistant:"), "enableAIAnalysis", QStringLiteral("AI Analysis enabled: ")},
        {QStringLiteral("Auto Pre-analyze Errors:"), "enableAIAutoAnalysis", QStringLiteral("AI Auto-Analysis enabled: ")},
        {QStringLiteral("Show Analysis Bubbles:"), "showAnalysisBubbles", QStringLiteral("Show Analysis Bubbles enabled: ")},
    };
    open(Section::ai);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // A fresh capture for each row, so the exact comparison below sees that row's lines alone.
        LogCapture log;
        SettingsSwitch* toggle = control<SettingsSwitch>(c.label);
        ASSERT_TRUE(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The new value is read from the switch, so the test does not depend on which way the
        // setting started.
        const bool now = toggle->isChecked();
        const auto record = nlohmann::json::parse(fileNow().toStdString());
        // The fallback is the opposite value, so a key missing from the file fails instead of
        // passing by chance.
        EXPECT_EQ(record.value(c.key, !now), now);
        EXPECT_EQ(log.texts(appSettingsCategory),
                  QStringList{c.log + QLatin1String(now ? "true" : "false")});
    }
    // Dragging the line limit: one save and one line per whole number passed.
    QSlider* slider = control<QSlider>(QStringLiteral("Analysis Line Limit:"));
    ASSERT_TRUE(slider);
    // The slider counts ticks from 0, and the limit is the tick plus 20.
    EXPECT_EQ(slider->value(), 130); // 150 at tick 130 of 20 … 150
    LogCapture log;
    slider->setFocus();
    // Each key press is one tick: 150 goes to 149, 148 and 147, with a log line for every step.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(settings().analysisLineLimit(), 147);
    EXPECT_EQ(log.texts(appSettingsCategory),
              (QStringList{QStringLiteral("AI Analysis line limit updated: 149"),
                           QStringLiteral("AI Analysis line limit updated: 148"),
                           QStringLiteral("AI Analysis line limit updated: 147")}));
    // Home jumps to tick 0, which is limit 20, the lowest value allowed.
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(settings().analysisLineLimit(), 20);
    const auto record = nlohmann::json::parse(fileNow().toStdString());
    // The fallback 0 lies outside the slider's range, so a missing key cannot pass for the
    // minimum.
    EXPECT_EQ(record.value("aiAnalysisLineLimit", 0), 20);
}

TEST_F(AssistantPage, ShortcutRowsLogAfterTheSave) {
    open(Section::ai);
    // Both rows are given F5 in the same run, so the second must accept a key that the first
    // already holds.
    for (auto [label, message] : {std::pair{"Analysis & AI Shortcut:", "Analysis & AI Assistance shortcut updated: F5"},
                                  {"Assistive Terminal:", "Assistive Terminal shortcut updated: F5"}}) {
        LogCapture log;
        auto* recorder = control<settings::page::ShortcutInputView>(QString::fromLatin1(label));
        ASSERT_TRUE(recorder);
        // The click puts the field into recording; the key press after it supplies the shortcut.
        QTest::mouseClick(recorder, Qt::LeftButton);
        press(recorder, xkey::f5, Qt::Key_F5);
        // The capture began before the click, so this also shows that starting to record logs
        // nothing in this category.
        EXPECT_EQ(log.texts(appSettingsCategory), QStringList{QString::fromLatin1(message)});
    }
}

// The assistant is switched off before the page opens, so the rows are checked as they are first
// built. Turning it off must not lock or remove the settings that depend on it.
TEST_F(AssistantPage, EveryRowStaysWhenTheAssistantIsOff) {
    settings().setEnableAI(false);
    open(Section::ai);
    for (const char* label : {"Auto Pre-analyze Errors:", "Show Analysis Bubbles:"}) {
        SettingsSwitch* toggle = control<SettingsSwitch>(QString::fromLatin1(label));
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(toggle->isEnabled());
        // isHidden asks about the widget's own flag, so the answer does not depend on whether its
        // parents are on screen.
        EXPECT_FALSE(toggle->isHidden());
    }
    ASSERT_TRUE(row());
    EXPECT_TRUE(row()->isEnabled());
}

// Takes one row through its life: the record without a file, the offer, a stalled download, a
// stop, a full download and a delete. Each stage starts from the state the one before it left, so
// their order matters.
TEST_F(AssistantPage, ModelRowFollowsTheServiceThroughDownloadStopAndDelete) {
    HttpServer server;
    const QByteArray body = tinyGgufBytes(); // the service keeps only a whole model
    // While true, the server holds the body back, which keeps the download open long enough to
    // look at the row and press Stop. It is atomic so that the handler may read it from another
    // thread.
    std::atomic<bool> stall{true};
    server.route(orvanta::model::downloadPath(orvanta::model::currentAIModelType()).toUtf8(), [&](const HttpRequest&) {
        HttpResponse r;
        r.body = body;
        r.framing = HttpResponse::Framing::Chunked; // no size announced: progress stays 0
        if (stall)
            r.stallAfter = 0;
        return r;
    });
    orvanta::model::LLMService::Configuration configuration;
    configuration.modelHost = server.url();
    // A short interval, so progress reports do not hold up the test.
    configuration.progressInterval = std::chrono::milliseconds(10);
    // The service gets its host from this configuration, so it is rebuilt before the page that
    // shows its state is opened.
    rebuild(configuration);

    // Not downloaded, with the record true and false.
    settings().setAgentModelDownloaded(true);
    open(Section::ai);
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->shownText(), QStringLiteral("Model ready"));
    // The outlined check mark stands for the record alone; the filled one appears after a real
    // download further down.
    EXPECT_EQ(row()->shownIcon(), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(row()->controls(), (QStringList{QStringLiteral("reveal"), QStringLiteral("delete")}));
    {
        LogCapture log;
        QTest::mouseClick(row()->control(QStringLiteral("delete")), Qt::LeftButton); // no file: nothing changes
        // Nothing signals that nothing happened, so the event loop runs for a moment to let an
        // unwanted log line arrive.
        QTest::qWait(50);
        EXPECT_TRUE(log.texts(appSettingsCategory).isEmpty());
    }
    // The page stays open: the row has to follow the setting by itself, and at once, since nothing
    // waits here.
    settings().setAgentModelDownloaded(false);
    EXPECT_EQ(row()->shownText(), QStringLiteral("Model not downloaded"));
    EXPECT_EQ(row()->controls(), QStringList{QStringLiteral("download")});
    // Only the start is compared, because the size after it depends on the model chosen for this
    // machine's memory.
    EXPECT_TRUE(row()->control(QStringLiteral("download"))->text().startsWith(QStringLiteral("Download AI Model (~")));

    // Start: blue, 0%, Stop.
    QTest::mouseClick(row()->control(QStringLiteral("download")), Qt::LeftButton);
    // The download starts asynchronously, so the state is awaited, with 20 seconds as the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->agentModelState().isDownloading(); }, 20000));
    EXPECT_EQ(row()->shownText(), QStringLiteral("Downloading model..."));
    EXPECT_EQ(row()->shownIcon(), QStringLiteral("arrow.down.circle.fill"));
    EXPECT_EQ(row()->percentShown(), QStringLiteral("0%"));
    EXPECT_EQ(row()->controls(),
              (QStringList{QStringLiteral("progress"), QStringLiteral("percent"), QStringLiteral("stop")}));

    // Stop: the row logs, the service returns to the offer.
    {
        LogCapture log;
        QTest::mouseClick(row()->control(QStringLiteral("stop")), Qt::LeftButton);
        EXPECT_TRUE(log.contains(QStringLiteral("Download cancelled by user"), appSettingsCategory));
        // Waits for both the service and the row. The downloading row has three controls and the
        // offer has one, so the count tells when the row has changed over.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return service->agentModelState() == State::notDownloaded() && row()->controls().size() == 1; },
            20000));
        EXPECT_EQ(row()->controls(), QStringList{QStringLiteral("download")});
    }

    // A full download: Reveal and Delete; Delete logs and brings the offer back.
    stall = false;
    QTest::mouseClick(row()->control(QStringLiteral("download")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->agentModelState() == State::ready(); }, 20000));
    EXPECT_EQ(row()->shownIcon(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(row()->controls(), (QStringList{QStringLiteral("reveal"), QStringLiteral("delete")}));
    {
        LogCapture log;
        QTest::mouseClick(row()->control(QStringLiteral("delete")), Qt::LeftButton);
        // The row is read right after this line appears, so it must already show the offer by
        // then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("Model deleted successfully")); }, 20000));
        EXPECT_EQ(row()->controls(), QStringList{QStringLiteral("download")});
        EXPECT_FALSE(QFileInfo::exists(modelsFolder() + orvanta::model::fileName(orvanta::model::currentAIModelType())));
    }
}

// A server without routes makes the download fail, which must leave the row with a way to try
// again.
TEST_F(AssistantPage, AFailedDownloadOffersRetry) {
    HttpServer server; // every path answers 404
    orvanta::model::LLMService::Configuration configuration;
    configuration.modelHost = server.url();
    rebuild(configuration);
    open(Section::ai);
    QTest::mouseClick(row()->control(QStringLiteral("download")), Qt::LeftButton);
    // Compares the kind alone, since the message depends on how the request failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->agentModelState().kind == State::Kind::error; }, 20000));
    EXPECT_TRUE(row()->shownText().startsWith(QStringLiteral("Error: ")));
    EXPECT_EQ(row()->controls(), QStringList{QStringLiteral("retry")});
    QTest::mouseClick(row()->control(QStringLiteral("retry")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests().size() >= 2; }, 20000)); // the retry asks again
}

// A file can be present and recorded yet be unusable. The row learns of this from a load report,
// shows the reason, and returns to normal once a new download has replaced the file.
TEST_F(AssistantPage, AFileThatDoesNotLoadShowsWhyAndCanBeDownloadedAgain) {
    // Starts from an empty folder, whatever an earlier test left there.
    QDir(modelsFolder()).removeRecursively();
    const QByteArray body = tinyGgufBytes();
    HttpServer server;
    server.route(orvanta::model::downloadPath(orvanta::model::currentAIModelType()).toUtf8(), [&](const HttpRequest&) {
        HttpResponse r;
        r.body = body;
        return r;
    });
    const QString path = modelsFolder() + orvanta::model::fileName(orvanta::model::currentAIModelType());
    QDir().mkpath(modelsFolder());
    {
        // The inner scope closes the file, so its bytes are on disk before the service is rebuilt.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html>");
    }
    orvanta::model::LLMService::Configuration configuration;
    configuration.modelHost = server.url();
    rebuild(configuration);
    settings().setAgentModelDownloaded(true);
    open(Section::ai);
    // The bad content is not noticed at this point: the row goes by the file and the record until
    // a report arrives.
    ASSERT_EQ(row()->shownText(), QStringLiteral("Model ready"));

    // The assistant tells what it found when it opened the file.
    orvanta::model::ModelLoadReports::instance().report(path, QStringLiteral("invalid magic characters"));
    // Waits for any change and compares the text afterwards, so a wrong message is printed in the
    // failure instead of ending in a bare timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row()->shownText() != QStringLiteral("Model ready"); }, 20000));
    EXPECT_EQ(row()->shownText(), QStringLiteral("Model failed to load: invalid magic characters"));
    EXPECT_EQ(row()->shownIcon(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(row()->controls(),
              (QStringList{QStringLiteral("downloadAgain"), QStringLiteral("reveal"), QStringLiteral("delete")}));

    QTest::mouseClick(row()->control(QStringLiteral("downloadAgain")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->agentModelState() == State::ready(); }, 20000));
    // The new download must also clear the earlier failure, or the row would go on showing the old
    // reason.
    EXPECT_EQ(row()->shownText(), QStringLiteral("Model ready"));
    EXPECT_EQ(row()->controls(), (QStringList{QStringLiteral("reveal"), QStringLiteral("delete")}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Proves that the HTML text was replaced in full and not kept or appended to.
    EXPECT_EQ(file.readAll(), body);
    QDir(modelsFolder()).removeRecursively();
}

// Here the file is good and the check itself could not run. The row must not blame the file, so it
// offers neither deletion nor another download.
TEST_F(AssistantPage, AFileThatCannotBeCheckedSaysWhatToMendAndOffersOnlyToRevealIt) {
    QDir(modelsFolder()).removeRecursively();
    const QString path = modelsFolder() + orvanta::model::fileName(orvanta::model::currentAIModelType());
    QDir().mkpath(modelsFolder());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A whole model this time, so nothing in the file accounts for the message.
        file.write(tinyGgufBytes());
    }
    // No model host is needed, because nothing is downloaded in this test.
    rebuild({});
    open(Section::ai);
    ASSERT_EQ(row()->shownText(), QStringLiteral("Model ready"));

    const QString why = QStringLiteral("its check program /opt/orvanta/bin/orvanta-model-check cannot start (No such "
                                       "file or directory). Reinstall Orvanta to restore it; the model file is kept.");
    // A separate call from report: it says that no verdict was reached, which gives another text
    // and fewer controls.
    orvanta::model::ModelLoadReports::instance().reportUncheckable(path, why);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row()->shownText() != QStringLiteral("Model ready"); }, 20000));
    EXPECT_EQ(row()->shownText(), QStringLiteral("Model could not be checked: ") + why);
    EXPECT_EQ(row()->shownIcon(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(row()->controls(), QStringList{QStringLiteral("reveal")});
    // Saves a picture only when the variable names a folder; the outcome of the test does not
    // depend on it.
    if (const QString folder = qEnvironmentVariable("ORVANTA_UI_SNAPSHOTS"); !folder.isEmpty()) {
        // On the notch's black, as it is seen.
        QWidget* block = row()->parentWidget();
        // Twice the pixels with a device pixel ratio of 2: a block of 300 by 40 would give 600 by
        // 80 pixels, drawn at its normal layout size.
        QPixmap picture(block->size() * 2);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::black);
        // DrawChildren alone leaves out the window background, which would otherwise paint over
        // the black fill.
        block->render(&picture, {}, {}, QWidget::DrawChildren);
        picture.save(folder + QStringLiteral("/model-row-check-failed.png"));
    }

    // The file loads once the installation is mended: the row is plain again.
    orvanta::model::ModelLoadReports::instance().report(path, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row()->shownText() == QStringLiteral("Model ready"); }, 20000));
    EXPECT_EQ(row()->controls(), (QStringList{QStringLiteral("reveal"), QStringLiteral("delete")}));
    // The file must have survived the whole episode, as the message promised.
    EXPECT_TRUE(QFileInfo::exists(path));
    // Removes the model so that later tests do not find it.
    QDir(modelsFolder()).removeRecursively();
}

} // namespace
} // namespace orvanta::test
