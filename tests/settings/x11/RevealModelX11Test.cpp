// The model status row's Reveal asks the desktop's file manager, on the session bus, to show the model file.
#include "model/AIModelType.h"
#include "model/LLMService.h"
#include "settings/AppSettings.h"
#include "settings/page/ModelStatusRow.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace orvanta::test {
namespace {

// Plays the desktop's file manager on the session bus and clicks the real Reveal button of a model
// status row. The click leads to a bus call, whose slot appends the URIs to a list that the test
// compares with the model file's path. The bus name and object must be registered, and the model
// recorded as downloaded, before the click.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QStringList shown;
  public slots:
    // The argument types make up the D-Bus signature, a string array and a string, so changing
    // them would stop callers' messages from matching.
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
    void ShowFolders(const QStringList& uris, const QString&) { shown << uris; }
};

TEST(RevealModelX11, RevealShowsTheModelFileOfThisMemoryClass) {
    FakeFileManager fileManager;
    QDBusConnection session = QDBusConnection::sessionBus();
    ASSERT_TRUE(session.isConnected());
    // Fails when another process holds the name, so the click cannot end up at a real file
    // manager.
    ASSERT_TRUE(session.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(session.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    settings::AppSettings settings;
    orvanta::model::LLMService::Configuration configuration;
    configuration.modelHost = QUrl(QStringLiteral("http://127.0.0.1:9"));
    orvanta::model::LLMService service(&settings, configuration);
    // Built from the service's own directory and the current model type, so the expected path
    // follows whichever model this machine gets.
    const QString path =
        QDir(service.modelDirectory()).filePath(orvanta::model::fileName(orvanta::model::currentAIModelType()));
    // Opening a file for writing does not create its missing directories.
    QDir().mkpath(service.modelDirectory());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GGUF");
    file.close();
    settings.setAgentModelDownloaded(true); // the record says present: Reveal and Delete are offered

    settings::page::ModelStatusRow row(service, settings);
    row.show();
    QAbstractButton* reveal = row.control(QStringLiteral("reveal"));
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Reveal in Files"));
    QTest::mouseClick(reveal, Qt::LeftButton);
    // The wait runs the event loop, which delivers the call to the slot in this same process.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(path).toString()});
    // sessionBus() is one connection shared by the process, so the path and name are given back
    // for later use.
    session.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    session.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

} // namespace
} // namespace orvanta::test

#include "RevealModelX11Test.moc"
