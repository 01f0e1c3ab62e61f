// Loading and saving the settings file: a table of files against the values, log lines and files they give.
#include "SettingsFiles.h"

#include "platform/KeyboardLayout.h"
#include "settings/AppSettings.h"
#include "support/AppFakes.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using nlohmann::json;
using orvanta::settings::AppSettings;
using namespace orvanta::test;

namespace {

const QString appSettingsCategory = QStringLiteral("Pellwick.Orvanta.AppSettings");
const QString userDataCategory = QStringLiteral("Pellwick.Orvanta.UserData");

struct ExpectedLog {
    QString category;
    QString prefix;
};

ExpectedLog appSettingsLog(const QString& prefix) {
    return {appSettingsCategory, prefix};
}
ExpectedLog userDataLog(const QString& prefix) {
    return {userDataCategory, prefix};
}

struct LoadCase {
    std::string name;
    QByteArray file;
    json taken = json::object();        // values the settings take from the file, by key; the rest keep defaults
    std::vector<ExpectedLog> logs = {}; // lines of the AppSettings and UserData categories while loading, in order
    bool unusable = false;              // the first save keeps the file aside as AppSettings.json.invalid
};

std::vector<CapturedMessage> settingsMessages(const LogCapture& log) {
    std::vector<CapturedMessage> out;
    for (const CapturedMessage& m : log.messages())
        if (m.category == appSettingsCategory || m.category == userDataCategory)
            out.push_back(m);
    return out;
}

void expectLogs(const LogCapture& log, const std::vector<ExpectedLog>& expected) {
    const auto got = settingsMessages(log);
    ASSERT_EQ(got.size(), expected.size()) << [&] {
        std::string all;
        for (const auto& m : got)
            all += m.category.toStdString() + ": " + m.text.toStdString() + "\n";
        return all;
    }();
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].category, expected[i].category) << got[i].text.toStdString();
        EXPECT_TRUE(got[i].text.startsWith(expected[i].prefix))
            << got[i].text.toStdString() << "\ndoes not start with\n"
            << expected[i].prefix.toStdString();
    }
}

// Every setting's expected value: what the case takes from the file, else the default.
json expectedValue(const ExpectedSetting& setting, const json& taken) {
    return taken.contains(setting.key) ? taken[setting.key] : setting.defaultValue;
}

void expectValues(const AppSettings& settings, const json& taken) {
    for (const ExpectedSetting& setting : expectedSettings())
        EXPECT_EQ(propertyAsJson(settings, setting.property), expectedValue(setting, taken)) << setting.property;
}

// The saved file holds exactly the 58 keys, in the record's order, with the expected values.
void expectSavedFile(const json& taken) {
    const QByteArray bytes = readFile(settingsFilePath());
    const auto saved = nlohmann::ordered_json::parse(bytes.toStdString(), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << bytes.toStdString();
    const auto expected = expectedSettings();
    ASSERT_EQ(saved.size(), expected.size());
    auto it = saved.begin();
    for (const ExpectedSetting& setting : expected) {
        EXPECT_EQ(it.key(), setting.key);
        json want = expectedValue(setting, taken);
        if (std::string(setting.key) == "llmModelDownloaded")
            want = false;
        EXPECT_EQ(json(it.value()), want) << setting.key;
        EXPECT_EQ(it.value().is_number_float(), want.is_number_float()) << setting.key << " changed JSON kind";
        ++it;
    }
}

void runLoadCase(const LoadCase& c) {
    SCOPED_TRACE(c.name);
    removeSettingsFolder();
    writeSettingsFile(c.file);
    const QString invalidPath = settingsFilePath() + QStringLiteral(".invalid");

    ScopedMemory memory(16 * GiB);
    LogCapture log;
    AppSettings settings;
    expectValues(settings, c.taken);
    expectLogs(log, c.logs);
    EXPECT_EQ(readFile(settingsFilePath()), c.file) << "loading must not rewrite the file";

    log.clear();
    settings.save();
    expectSavedFile(c.taken);
    if (c.unusable) {
        EXPECT_EQ(readFile(invalidPath), c.file);
        expectLogs(log, {userDataLog(QStringLiteral("Moved the unusable file ") + settingsFilePath() +
                                     QStringLiteral(" aside to ") + invalidPath)});
    } else {
        EXPECT_FALSE(QFileInfo::exists(invalidPath));
        expectLogs(log, {});
    }
}

ExpectedLog parseError(const QString& detail) {
    return appSettingsLog(QStringLiteral("Error parsing settings JSON: ") + detail);
}

// A valid file in which every setting differs from its default.
json everyKeyChanged() {
    json file = json::object();
    int shortcuts = 0;
    for (const ExpectedSetting& s : expectedSettings()) {
        const json& d = s.defaultValue;
        const std::string key = s.key;
        if (key.ends_with("Shortcut"))
            file[key] = "Control+Option+F" + std::to_string(++shortcuts);
        else if (key == "idleNotchMusicStyle")
            file[key] = "onlyArtwork";
        else if (key == "specialEffect")
            file[key] = "sakura";
        else if (d.is_boolean())
            file[key] = !d.get<bool>();
        else if (d.is_string())
            file[key] = "changed " + key;
        else if (d.is_number_float())
            file[key] = d.get<double>() + 1.25;
        else
            file[key] = d.get<std::int64_t>() + 7;
    }
    return file;
}

QByteArray bytesOf(const json& j) {
    return QByteArray::fromStdString(j.dump());
}

QByteArray nested(int depth, const QByteArray& inner = "1") {
    return QByteArray("{\"x\":") + QByteArray(depth, '[') + inner + QByteArray(depth, ']') + "}";
}

} // namespace

TEST(AppSettingsFile, LoadTable) {
    const json changed = everyKeyChanged();
    json changedTaken = changed;
    changedTaken.erase("llmModelDownloaded");
    const QByteArray validFile = bytesOf(changed);
    const QByteArray tenMegabytes = "{\"x\":\"" + QByteArray(10 * 1024 * 1024, 'a') + "\"}";

    const std::vector<LoadCase> cases = {
        {"an empty object keeps every default", "{}"},
        {"every key of a valid file is taken, but llmModelDownloaded", validFile, changedTaken},
        {"unknown keys are ignored and dropped by the save",
         R"({"terminalFontSize": 14, "somethingNew": {"deep": [1, {"x": null}]}, "another": "x"})",
         {{"terminalFontSize", 14.0}}},
        {"null keeps the default",
         R"({"notchIcon": null, "enableAIAnalysis": null, "notchIconSize": 20.5})",
         {{"notchIconSize", 20.5}}},
        {"whole numbers are taken in both kinds of number fields",
         R"({"terminalScrollbackLines": 12000.0, "aiAnalysisLineLimit": -3, "terminalFontSize": 13,
             "notchShadowRadius": 1e2, "notchAgentWidth": -9223372036854775808})",
         {{"terminalScrollbackLines", 12000},
          {"aiAnalysisLineLimit", -3},
          {"terminalFontSize", 13.0},
          {"notchShadowRadius", 100.0},
          {"notchAgentWidth", -9223372036854775808.0}}},
        {"a fraction in an integer field makes the file unusable",
         R"({"terminalScrollbackLines": 10000.5, "notchIcon": "cat"})",
         {},
         {parseError(QStringLiteral("the value of \"terminalScrollbackLines\" is 10000.5, not a whole number"))},
         true},
        {"an integer beyond 64 bits makes the file unusable",
         R"({"terminalScrollbackLines": 9223372036854775808})",
         {},
         {parseError(QStringLiteral("the value of \"terminalScrollbackLines\" is 9223372036854775808, not a whole "
                                    "number"))},
         true},
        {"a number beyond a double makes the file unusable",
         R"({"terminalFontSize": 1e400, "notchIcon": "cat"})",
         {},
         {parseError(QStringLiteral("number overflow parsing '1e400'"))},
         true},
        {"unknown enumeration values keep their default, the rest is taken",
         R"({"idleNotchMusicStyle": "sideways", "specialEffect": "Stars", "notchIcon": "cat"})",
         {{"notchIcon", "cat"}}},
        {"enumeration values are taken by their raw value",
         R"({"idleNotchMusicStyle": "onlyOscillator", "specialEffect": "interstellar"})",
         {{"idleNotchMusicStyle", "onlyOscillator"}, {"specialEffect", "interstellar"}}},
        {"llmModelDownloaded is never taken, agentAutopilotMode is",
         R"({"llmModelDownloaded": true, "agentAutopilotMode": true})",
         {{"agentAutopilotMode", true}}},
        {"a stored assistant switch beats the memory rule",
         R"({"enableAIAnalysis": true})",
         {{"enableAIAnalysis", true}}},
        {"escapes and non-ASCII text survive",
         R"({"terminalFont": "Fira \"Code\",\u00e9\\/\ud83d\ude00,日本"})",
         {{"terminalFont", "Fira \"Code\",\u00e9\\/\U0001F600,日本"}}},
        {"a byte-order mark is skipped", "\xEF\xBB\xBF{\"notchIcon\": \"cat\"}", {{"notchIcon", "cat"}}},
        {"nesting within reason under an unknown key", nested(30), {}},
        {"not JSON", "hello", {}, {parseError(QStringLiteral("parse error at line 1, column 1: syntax error"))}, true},
        {"an empty file", "", {}, {parseError(QStringLiteral("parse error at line 1, column 1"))}, true},
        {"a truncated file",
         validFile.left(validFile.size() / 2),
         {},
         {parseError(QStringLiteral("parse error"))},
         true},
        {"an array at the top",
         "[1, 2]",
         {},
         {parseError(QStringLiteral("the document is an array, not an object"))},
         true},
        {"a string at the top",
         R"("{}")",
         {},
         {parseError(QStringLiteral("the document is a string, not an object"))},
         true},
        {"binary garbage that is valid UTF-8",
         QByteArray("\x01\x02{\x00}\x7f", 6),
         {},
         {parseError(QStringLiteral("parse error"))},
         true},
        {"binary garbage that is not UTF-8",
         QByteArray("\xff\xfe{\x00\x80\xc3(", 7),
         {},
         {userDataLog(QStringLiteral("Error loading user data: ") + settingsFilePath() +
                      QStringLiteral(" is not valid UTF-8 text"))},
         true},
        {"JSON nested a hundred thousand levels deep",
         nested(100000),
         {},
         {parseError(QStringLiteral("the JSON is nested more than 64 levels deep"))},
         true},
        {"a 10 MB file",
         tenMegabytes,
         {},
         {userDataLog(QStringLiteral("Error loading user data: %1 is too large (%2 bytes; the limit is 1048576)")
                          .arg(settingsFilePath())
                          .arg(tenMegabytes.size()))},
         true},
    };
    for (const LoadCase& c : cases)
        runLoadCase(c);
}

// A shortcut that cannot serve is refused on its own: the setting keeps its default, the rest of the file is
// taken. There is no keyboard layout here: a character outside the US table is on no key of it.
TEST(AppSettingsFile, ShortcutsThatCannotServeKeepTheirDefault) {
    struct Case {
        const char* key;
        const char* value;
        const char* fault; // nullptr: taken
    };
    const Case cases[] = {
        {"toggleShortcut", "a", "it has no modifier"},
        {"toggleShortcut", "space", "it has no modifier"},
        {"toggleShortcut", "return", "it has no modifier"},
        {"toggleShortcut", "tab", "it has no modifier"},
        {"toggleShortcut", "escape", "it has no modifier"},
        {"toggleShortcut", "Home", "it has no modifier"},
        {"toggleShortcut", "cmd+a+b", "it has more than one key"},
        {"toggleShortcut", "Control+F5+F6", "it has more than one key"},
        {"agentToggleShortcut", "Control+Shift", "it has no key"},
        {"agentToggleShortcut", "Command++", "it has no key"},
        {"agentToggleShortcut", "", "it has no key"},
        // A word that names no key or modifier is not dropped: the rest would take keys from every other program.
        {"agentToggleShortcut", "Control+F25", "the word \"F25\" names no key or modifier"},
        {"toggleShortcut", "Control+Alt\\u200b+Q", "the word \"Alt<U+200B>\" names no key or modifier"},
        {"toggleShortcut", "Control+\\u00a0Q", "the word \"<U+00A0>Q\" names no key or modifier"},
        {"toggleShortcut", "Control+Page  Down", "the word \"Page  Down\" names no key or modifier"},
        {"searchShortcut", "Control+Hyper+F", "the word \"Hyper\" names no key or modifier"},
        // Every name the page shows reads back.
        {"searchShortcut", "Control+Super+F", nullptr},
        {"toggleShortcut", "Super+Alt+Ctrl+Shift+Esc", nullptr},
        {"toggleShortcut", "Ctrl+Enter", nullptr},
        {"toggleShortcut", "Super+Backspace", nullptr},
        // A character the layout in force types on no key may be on a key of another layout (recorded on a
        // German one, read again under a US one): it stays, and its hot key waits for such a layout.
        {"agentToggleShortcut", "Control+\u00df", nullptr},
        {"toggleShortcut", "Control+\u00d6", nullptr},
        {"agentToggleShortcut", "Control+&", nullptr},
        {"agentToggleShortcut", "Control+\u20ac", nullptr},
        // No layout's key types a control, a blank or a format character.
        {"agentToggleShortcut", "Control+\\u0007", "the character \"<U+0007>\" names no key"},
        {"agentToggleShortcut", "Control+\\u00a0", "the character \"<U+00A0>\" names no key"},
        {"agentToggleShortcut", "Control+\\u00ad", "the character \"<U+00AD>\" names no key"},
        {"agentToggleShortcut", "Control+\\u200b", "the character \"<U+200B>\" names no key"},
        // A modifier named twice, however written, is a slip the rest would hide.
        {"toggleShortcut", "Control+Ctrl+Q", "it names the modifier \"Ctrl\" twice"},
        {"searchShortcut", "Command+Option+super+F", "it names the modifier \"super\" twice"},
        {"splitVerticalShortcut", "Alt+Alt+T", "it names the modifier \"Alt\" twice"},
        {"newTabShortcut", "t", "it has no modifier"},
        // Shift still types the capital, the blank or the new line, and still selects from Home.
        {"toggleShortcut", "Shift+A", "Shift alone leaves its key typing or editing text"},
        {"toggleShortcut", "Shift+Space", "Shift alone leaves its key typing or editing text"},
        {"toggleShortcut", "Shift+Return", "Shift alone leaves its key typing or editing text"},
        {"toggleShortcut", "Shift+Home", "Shift alone leaves its key typing or editing text"},
        {"nextPaneShortcut", "Shift+Tab", "Shift alone leaves its key typing or editing text"},
        {"agentToggleShortcut", "Control+Option+Escape", nullptr},
        {"toggleShortcut", "F12", nullptr},
        {"toggleShortcut", "F24", nullptr},
        {"toggleShortcut", "Shift+F5", nullptr},
        {"toggleShortcut", "Control+Shift+A", nullptr},
        {"toggleShortcut", " ctrl + page down ", nullptr},
        {"searchShortcut", "Option+Keypad Plus", nullptr},
        {"nextPaneShortcut", "Option+Shift+Tab", nullptr},
    };
    json defaults;
    for (const ExpectedSetting& setting : expectedSettings())
        defaults[setting.key] = setting.defaultValue;
    for (const Case& c : cases) {
        const json value = json::parse("\"" + std::string(c.value) + "\"");
        const json file = {{c.key, value}, {"notchIcon", "cat"}};
        json taken = {{"notchIcon", "cat"}};
        std::vector<ExpectedLog> logs;
        if (c.fault)
            logs.push_back(
                appSettingsLog(QStringLiteral("Refused the shortcut %1 for %2: %3; it stays %4")
                                   .arg(QString::fromStdString(value.dump()), QLatin1String(c.key),
                                        QLatin1String(c.fault), QString::fromStdString(defaults[c.key].dump()))));
        else
            taken[c.key] = value;
        runLoadCase({std::string(c.key) + " = " + c.value, bytesOf(file), taken, logs});
    }
    // Every default passes the same rule: a file holding the defaults is taken whole, without a word.
    json shortcutDefaults = json::object();
    for (const ExpectedSetting& setting : expectedSettings())
        if (std::string(setting.key).ends_with("Shortcut"))
            shortcutDefaults[setting.key] = setting.defaultValue;
    ASSERT_EQ(shortcutDefaults.size(), 17u);
    runLoadCase({"every default", bytesOf(shortcutDefaults), shortcutDefaults, {}});
}

// A text longer than any shortcut (100 characters, counted as code points) is refused by its length alone, quoted
// by its start, and the setting keeps its value; one of 100 is read as any other.
TEST(AppSettingsFile, TextsLongerThanAnyShortcutAreRefused) {
    const std::string blanks(91, ' ');
    std::string million;
    for (int i = 0; i < 249984; ++i)
        million += "Alt+";
    million += "T";
    const auto refused = [](const std::string& start, const char* key, qsizetype length, const char* stays) {
        return appSettingsLog(QStringLiteral("Refused the shortcut \"%1\u2026\" for %2: it has %3 characters; a "
                                             "shortcut has at most 100; it stays \"%4\"")
                                  .arg(QString::fromStdString(start), QLatin1String(key))
                                  .arg(length)
                                  .arg(QLatin1String(stays)));
    };
    const std::vector<LoadCase> cases = {
        {"100 characters",
         bytesOf({{"toggleShortcut", "Control+" + blanks + "Q"}}),
         {{"toggleShortcut", "Control+" + blanks + "Q"}}},
        // An emoji is two UTF-16 units and one character; no key types it, so it waits for a layout that does.
        {"100 characters, the last beyond the first plane",
         bytesOf({{"toggleShortcut", "Control+" + blanks + "\U0001F600"}}),
         {{"toggleShortcut", "Control+" + blanks + "\U0001F600"}}},
        {"101 characters",
         bytesOf({{"toggleShortcut", "Control+" + blanks + " Q"}}),
         json::object(),
         {refused("Control+" + blanks + " ", "toggleShortcut", 101, "Control+Escape")}},
        {"a million characters",
         bytesOf({{"splitVerticalShortcut", million}, {"notchIcon", "cat"}}),
         {{"notchIcon", "cat"}},
         {refused(million.substr(0, 100), "splitVerticalShortcut", 999937, "Command+Shift+D")}},
    };
    for (const LoadCase& c : cases)
        runLoadCase(c);
}

// Two global hot keys cannot hold one shortcut, however written: a press would run only one of them. A value the
// file leaves as it is stands; of two from the file, the terminal's stands over the assistant's over the music
// search's. In-panel shortcuts may share one with each other and with a hot key.
TEST(AppSettingsFile, GlobalHotKeysThatWouldShareAShortcutAreRefused) {
    const auto refused = [](const char* value, const char* key, const char* holder, const char* stays) {
        return appSettingsLog(
            QStringLiteral("Refused the shortcut \"%1\" for %2: %3 holds it; it stays \"%4\"")
                .arg(QLatin1String(value), QLatin1String(key), QLatin1String(holder), QLatin1String(stays)));
    };
    const std::vector<LoadCase> cases = {
        {"the terminal's on the assistant's default",
         bytesOf({{"toggleShortcut", "Control+Shift+Escape"}}),
         json::object(),
         {refused("Control+Shift+Escape", "toggleShortcut", "agentToggleShortcut", "Control+Escape")}},
        {"the two exchanged",
         bytesOf({{"toggleShortcut", "Control+Shift+Escape"}, {"agentToggleShortcut", "Control+Escape"}}),
         {{"toggleShortcut", "Control+Shift+Escape"}, {"agentToggleShortcut", "Control+Escape"}}},
        {"both on the assistant's default",
         bytesOf({{"toggleShortcut", "Control+Shift+Escape"}, {"agentToggleShortcut", "ctrl + shift + esc"}}),
         {{"agentToggleShortcut", "ctrl + shift + esc"}},
         {refused("Control+Shift+Escape", "toggleShortcut", "agentToggleShortcut", "Control+Escape")}},
        {"both on a new one",
         bytesOf({{"agentToggleShortcut", "control+alt+k"}, {"toggleShortcut", "Control+Option+K"}}),
         {{"toggleShortcut", "Control+Option+K"}},
         {refused("control+alt+k", "agentToggleShortcut", "toggleShortcut", "Control+Shift+Escape")}},
        // The assistant's is refused and keeps its default, which the terminal's value then meets: both refused.
        {"a refusal that uncovers another",
         bytesOf({{"toggleShortcut", "Control+Shift+Escape"}, {"agentToggleShortcut", "Command+F"}}),
         json::object(),
         {refused("Control+Shift+Escape", "toggleShortcut", "agentToggleShortcut", "Control+Escape"),
          refused("Command+F", "agentToggleShortcut", "searchShortcut", "Control+Shift+Escape")}},
        {"the music search on the terminal's",
         bytesOf({{"searchShortcut", "control+escape"}}),
         json::object(),
         {refused("control+escape", "searchShortcut", "toggleShortcut", "Command+F")}},
        {"a refused terminal shortcut keeps the default the assistant's value meets",
         bytesOf({{"toggleShortcut", "a"}, {"agentToggleShortcut", "Control+Escape"}}),
         json::object(),
         {appSettingsLog(QStringLiteral("Refused the shortcut \"a\" for toggleShortcut: it has no modifier")),
          refused("Control+Escape", "agentToggleShortcut", "toggleShortcut", "Control+Shift+Escape")}},
        {"in-panel shortcuts share",
         bytesOf({{"newTabShortcut", "Control+Escape"},
                  {"searchNextShortcut", "Command+F"},
                  {"searchPreviousShortcut", "Command+F"}}),
         {{"newTabShortcut", "Control+Escape"},
          {"searchNextShortcut", "Command+F"},
          {"searchPreviousShortcut", "Command+F"}}},
    };
    for (const LoadCase& c : cases)
        runLoadCase(c);
}

// Shortcuts are read in the layout in force: two global hot keys are one when they take a key in common there,
// however differently written, and a character that no key types there is kept as written, on no key.
TEST(AppSettingsFile, ShortcutsAreReadInTheLayoutInForce) {
    const auto refused = [](const char* value, const char* key, const char* holder, const char* stays) {
        return appSettingsLog(
            QStringLiteral("Refused the shortcut \"%1\" for %2: %3 holds it; it stays \"%4\"")
                .arg(QString::fromUtf8(value), QLatin1String(key), QLatin1String(holder), QLatin1String(stays)));
    };
    struct Layout {
        const char* name;
        QHash<int, QString> keys; // evdev code -> text
        std::vector<LoadCase> cases;
    };
    // Evdev 53, 55, 98 and 9 are the US slash, the keypad's multiply and divide, and the US 8; 23 and 40 are the
    // US I and apostrophe, where a Turkish keyboard types the dotless ı and the dotted i.
    const Layout layouts[] = {
        {"us",
         {{53, "/"}, {55, "*"}, {98, "/"}, {9, "8"}},
         {{"the keypad's multiply, the only key typing *",
           bytesOf({{"toggleShortcut", "Control+Keypad Multiply"}, {"searchShortcut", "Control+*"}}),
           {{"toggleShortcut", "Control+Keypad Multiply"}},
           {refused("Control+*", "searchShortcut", "toggleShortcut", "Command+F")}},
          {"the keypad's divide and the slash key are two keys",
           bytesOf({{"toggleShortcut", "Control+Keypad Divide"}, {"searchShortcut", "Control+/"}}),
           {{"toggleShortcut", "Control+Keypad Divide"}, {"searchShortcut", "Control+/"}}},
          // Typed with Shift only here, and ö on no key: each waits, as written, for a layout that types it.
          {"? is typed with Shift only, \u00f6 not at all",
           bytesOf({{"searchShortcut", "Control+?"}, {"toggleShortcut", "Control+\u00f6"}}),
           {{"searchShortcut", "Control+?"}, {"toggleShortcut", "Control+\u00f6"}}}}},
        {"de",
         {{98, "/"}, {55, "*"}},
         {{"the keypad's divide, the only key typing /",
           bytesOf({{"searchShortcut", "Control+/"}, {"toggleShortcut", "ctrl+keypad divide"}}),
           {{"toggleShortcut", "ctrl+keypad divide"}},
           {refused("Control+/", "searchShortcut", "toggleShortcut", "Command+F")}}}},
        {"tr",
         {{23, "\u0131"}, {40, "i"}},
         {{"the dotless and the dotted i are two keys",
           bytesOf({{"toggleShortcut", "Control+\u0131"}, {"agentToggleShortcut", "Control+I"}}),
           {{"toggleShortcut", "Control+\u0131"}, {"agentToggleShortcut", "Control+I"}}}}},
    };
    struct RestoreLayout {
        ~RestoreLayout() { orvanta::platform::KeyboardLayout::setCurrent(nullptr); }
    } restore;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        FakeKeyboardLayout fake;
        for (auto it = layout.keys.cbegin(); it != layout.keys.cend(); ++it)
            fake.keys.insert(it.key(), QString::fromUtf8(it.value().toUtf8()));
        orvanta::platform::KeyboardLayout::setCurrent(&fake);
        for (const LoadCase& c : layout.cases)
            runLoadCase(c);
        orvanta::platform::KeyboardLayout::setCurrent(nullptr);
    }
}

// Any known key with a value of another JSON type makes the whole file unusable, the valid keys included.
TEST(AppSettingsFile, EveryWrongTypeMakesTheWholeFileUnusable) {
    const json valid = everyKeyChanged();
    for (const ExpectedSetting& setting : expectedSettings()) {
        const json& d = setting.defaultValue;
        std::vector<json> wrong = {json::array(), json::object({{"a", 1}})};
        if (d.is_boolean())
            wrong.insert(wrong.end(), {"true", 1, 0.0});
        else if (d.is_string())
            wrong.insert(wrong.end(), {5, true});
        else if (d.is_number_float())
            wrong.insert(wrong.end(), {"11", true});
        else
            wrong.insert(wrong.end(), {10.5, "1", true, 1e300});
        for (const json& value : wrong) {
            json file = valid;
            file[setting.key] = value;
            runLoadCase({std::string(setting.key) + " = " + value.dump(),
                         bytesOf(file),
                         {},
                         {parseError(QStringLiteral("the value of \"%1\" is ").arg(QLatin1String(setting.key)))},
                         true});
        }
    }
}

TEST(AppSettingsFile, WithoutAFileTheDefaultsAreWrittenInAPrivateFolder) {
    removeSettingsFolder();
    ScopedMemory memory(16 * GiB);
    LogCapture log;
    AppSettings settings;
    expectLogs(log, {userDataLog(QStringLiteral("File doesn't exist, creating it with default data"))});
    expectValues(settings, json::object());
    expectSavedFile(json::object());

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsFolderPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AppSettingsFile, ASecondInvalidFileIsKeptBesideTheFirstAndMovedOnlyOnce) {
    removeSettingsFolder();
    writeSettingsFile("not json");
    QFile::copy(settingsFilePath(), settingsFilePath() + QStringLiteral(".invalid"));
    writeSettingsFile("{\"notchIcon\": 3}");

    AppSettings settings;
    settings.setNotchIcon(QStringLiteral("cat"));
    settings.save();
    EXPECT_EQ(readFile(settingsFilePath() + QStringLiteral(".invalid")), "not json");
    EXPECT_EQ(readFile(settingsFilePath() + QStringLiteral(".invalid.2")), "{\"notchIcon\": 3}");

    LogCapture log;
    settings.setNotchIcon(QStringLiteral("dog"));
    settings.save();
    expectLogs(log, {});
    EXPECT_FALSE(QFileInfo::exists(settingsFilePath() + QStringLiteral(".invalid.3")));
    EXPECT_EQ(json::parse(readFile(settingsFilePath()).toStdString())["notchIcon"], "dog");
}

TEST(AppSettingsFile, AFolderWhereTheFileShouldBe) {
    removeSettingsFolder();
    QDir().mkpath(settingsFilePath());
    QFile::copy(QStringLiteral("/dev/null"), settingsFilePath() + QStringLiteral("/inside"));

    ScopedMemory memory(16 * GiB);
    LogCapture log;
    AppSettings settings;
    expectValues(settings, json::object());
    expectLogs(log, {userDataLog(QStringLiteral("Error loading user data: ") + settingsFilePath() +
                                 QStringLiteral(" is not a regular file"))});

    log.clear();
    settings.save();
    expectLogs(log, {userDataLog(QStringLiteral("Error saving user data: ") + settingsFilePath())});
    EXPECT_TRUE(QFileInfo(settingsFilePath()).isDir());
    EXPECT_TRUE(QFileInfo::exists(settingsFilePath() + QStringLiteral("/inside")));
}

// Tests run as root, so a read-only folder cannot stop a write; a file standing where the folder belongs can.
TEST(AppSettingsFile, AFileWhereTheFolderShouldBe) {
    removeSettingsFolder();
    putFileInPlaceOf(settingsFolderPath());
    ScopedMemory memory(16 * GiB);
    LogCapture log;
    AppSettings settings;
    expectValues(settings, json::object());
    const QString notAFolder = settingsFolderPath() + QStringLiteral(" exists and is not a folder");
    expectLogs(log, {userDataLog(QStringLiteral("Error creating config directory: ") + notAFolder),
                     userDataLog(QStringLiteral("File doesn't exist, creating it with default data")),
                     userDataLog(QStringLiteral("Error creating directory: ") + notAFolder)});

    log.clear();
    settings.setNotchIcon(QStringLiteral("cat"));
    settings.save();
    expectLogs(log, {userDataLog(QStringLiteral("Error creating directory: ") + notAFolder)});
    EXPECT_EQ(readFile(settingsFolderPath()), "mine");
}

// With the data folder's parent blocked, the folder itself cannot be created.
TEST(AppSettingsFile, AFolderThatCannotBeCreated) {
    removeSettingsFolder();
    const QString parent = QFileInfo(settingsFolderPath()).path();
    putFileInPlaceOf(parent);
    LogCapture log;
    AppSettings settings;
    const auto messages = settingsMessages(log);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.front().text.startsWith(QStringLiteral("Error creating config directory: could not create "
                                                                "the folder ") +
                                                 settingsFolderPath() + QStringLiteral(": ")))
        << messages.front().text.toStdString();
    QFile::remove(parent);
    QDir().mkpath(parent);
}
