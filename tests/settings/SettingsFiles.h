#pragma once
// Helpers for tests that read and write the settings file of the test's private HOME.
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvanta::settings {
class AppSettings;
}

namespace orvanta::test {

// One row of the settings file's record, as the file format defines it.
struct ExpectedSetting {
    const char* key;
    const char* property;
    nlohmann::json defaultValue; // bool, string, float (JSON number) or integer (JSON integer)
};

// The 58 stored settings in file order, with their defaults on a machine of `memoryGiB` (enableAI's default).
std::vector<ExpectedSetting> expectedSettings(double memoryGiB = 16);

QString settingsFilePath();
QString settingsFolderPath(); // without a trailing '/'
void writeSettingsFile(const QByteArray& bytes);
// Removes the settings folder and everything in it.
void removeSettingsFolder();
// Replaces whatever stands at `path` with a small file: as tests run as root, this is what makes a folder
// impossible to create or write into.
void putFileInPlaceOf(const QString& path, const QByteArray& contents = "mine");

// A property's value in the JSON form the file uses (enumerations as their raw strings).
nlohmann::json propertyAsJson(const settings::AppSettings& settings, const char* property);

// Replaces the installed-memory figure for the life of the object.
class ScopedMemory {
  public:
    explicit ScopedMemory(std::uint64_t bytes);
    ~ScopedMemory();
    ScopedMemory(const ScopedMemory&) = delete;
    ScopedMemory& operator=(const ScopedMemory&) = delete;

  private:
    std::function<std::uint64_t()> m_previous;
};

constexpr std::uint64_t GiB = std::uint64_t(1) << 30;

} // namespace orvanta::test
