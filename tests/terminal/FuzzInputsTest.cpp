// The inputs kept from fuzzing (tests/fixtures/fuzz/<target>/: the ones that found faults, and the seeds)
// through the same checks as the fuzz targets, so that a fault found once stays found.
#include "support/FuzzChecks.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvanta::test;

TEST(FuzzInputs, KeptInputsStillHoldTheInvariants) {
    int inputs = 0;
    for (const FuzzTarget& target : fuzzTargets) {
        const QDir folder(fixturePath(QStringLiteral("fuzz/") + QLatin1String(target.name)));
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            SCOPED_TRACE(std::string(target.name) + "/" + name.toStdString());
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray data = file.readAll();
            target.run(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
            ++inputs;
        }
    }
    EXPECT_GE(inputs, 6);
}
