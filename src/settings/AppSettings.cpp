/*
 * Loads, checks, applies and writes the settings through one macro table, whose rows also generate
 * the setters. Loading parses and type-checks the whole text first, then passes the values to
 * their setters, except shortcuts that are faulty or clash with another global hot key. Saving
 * reads each getter into an ordered JSON object and hands the text to UserData. Beneath the
 * setters, the assign overloads store a value and emit its changed signal only when it differs.
 * Start at login stays outside the table and goes to the platform's autostart calls.
 */
#include "settings/AppSettings.h"

#include "platform/Autostart.h"
#include "platform/Logging.h"
#include "platform/PhysicalMemory.h"
#include "settings/ShortcutString.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace orvanta::settings {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The file's record, in the order it is written: JSON kind, JSON key, property, setter. Three keys differ from
// their property: enableCPUThrottling, enableAIAnalysis and aiAnalysisLineLimit.
#define ORVANTA_APP_SETTINGS(X)                                                                                        \
    X(boolean, "enableLiquidGlass", enableLiquidGlass, setEnableLiquidGlass)                                           \
    X(shortcut, "toggleShortcut", toggleShortcut, setToggleShortcut)                                                   \
    X(musicStyle, "idleNotchMusicStyle", idleNotchMusicStyle, setIdleNotchMusicStyle)                                  \
    X(string, "oscillatorTheme", oscillatorTheme, setOscillatorTheme)                                                  \
    X(boolean, "enableCurrentLineDisplay", enableCurrentLineDisplay, setEnableCurrentLineDisplay)                      \
    X(shortcut, "previousTabShortcut", previousTabShortcut, setPreviousTabShortcut)                                    \
    X(shortcut, "nextTabShortcut", nextTabShortcut, setNextTabShortcut)                                                \
    X(shortcut, "newTabShortcut", newTabShortcut, setNewTabShortcut)                                                   \
    X(shortcut, "closeTabShortcut", closeTabShortcut, setCloseTabShortcut)                                             \
    X(shortcut, "screenshotShortcut", screenshotShortcut, setScreenshotShortcut)                                       \
    X(string, "screenshotSaveLocation", screenshotSaveLocation, setScreenshotSaveLocation)                             \
    X(string, "terminalFont", terminalFont, setTerminalFont)                                                           \
    X(number, "terminalFontSize", terminalFontSize, setTerminalFontSize)                                               \
    X(integer, "terminalScrollbackLines", terminalScrollbackLines, setTerminalScrollbackLines)                         \
    X(boolean, "allowMouseReporting", allowMouseReporting, setAllowMouseReporting)                                     \
    X(boolean, "useOptionAsMetaKey", useOptionAsMetaKey, setUseOptionAsMetaKey)                                        \
    X(boolean, "showNowPlayingName", showNowPlayingName, setShowNowPlayingName)                                        \
    X(shortcut, "searchShortcut", searchShortcut, setSearchShortcut)                                                   \
    X(shortcut, "searchNextShortcut", searchNextShortcut, setSearchNextShortcut)                                       \
    X(shortcut, "searchPreviousShortcut", searchPreviousShortcut, setSearchPreviousShortcut)                           \
    X(string, "notchShadow", notchShadow, setNotchShadow)                                                              \
    X(number, "notchShadowOpacity", notchShadowOpacity, setNotchShadowOpacity)                                         \
    X(number, "notchShadowRadius", notchShadowRadius, setNotchShadowRadius)                                            \
    X(string, "notchIcon", notchIcon, setNotchIcon)                                                                    \
    X(string, "notchIconColor", notchIconColor, setNotchIconColor)                                                     \
    X(number, "notchIconSize", notchIconSize, setNotchIconSize)                                                        \
    X(boolean, "enableTypingConfettiEffect", enableTypingConfettiEffect, setEnableTypingConfettiEffect)                \
    X(boolean, "enableCPUThrottling", enableLowPowerThrottle, setEnableLowPowerThrottle)                               \
    X(string, "terminalColorScheme", terminalColorScheme, setTerminalColorScheme)                                      \
    X(boolean, "enableAIAnalysis", enableAI, setEnableAI)                                                              \
    X(integer, "aiAnalysisLineLimit", analysisLineLimit, setAnalysisLineLimit)                                         \
    X(shortcut, "aiAnalysisShortcut", aiAnalysisShortcut, setAiAnalysisShortcut)                                       \
    X(boolean, "enableAIAutoAnalysis", enableAIAutoAnalysis, setEnableAIAutoAnalysis)                                  \
    X(shortcut, "assistiveTerminalShortcut", assistiveTerminalShortcut, setAssistiveTerminalShortcut)                  \
    X(boolean, "llmModelDownloaded", llmModelDownloaded, setLlmModelDownloaded)                                        \
    X(boolean, "agentModelDownloaded", agentModelDownloaded, setAgentModelDownloaded)                                  \
    X(number, "notchTerminalWidth", notchTerminalWidth, setNotchTerminalWidth)                                         \
    X(number, "notchTerminalHeight", notchTerminalHeight, setNotchTerminalHeight)                                      \
    X(number, "notchAgentWidth", notchAgentWidth, setNotchAgentWidth)                                                  \
    X(number, "notchAgentHeight", notchAgentHeight, setNotchAgentHeight)                                               \
    X(boolean, "showAnalysisBubbles", showAnalysisBubbles, setShowAnalysisBubbles)                                     \
    X(effect, "specialEffect", specialEffect, setSpecialEffect)                                                        \
    X(number, "specialEffectDistance", specialEffectDistance, setSpecialEffectDistance)                                \
    X(boolean, "enableAppleMusicIntegration", enableAppleMusicIntegration, setEnableAppleMusicIntegration)             \
    X(boolean, "showCommandDividers", showCommandDividers, setShowCommandDividers)                                     \
    X(number, "commandDividerOpacity", commandDividerOpacity, setCommandDividerOpacity)                                \
    X(number, "commandEndDividerOpacity", commandEndDividerOpacity, setCommandEndDividerOpacity)                       \
    X(string, "notchBackground", notchBackground, setNotchBackground)                                                  \
    X(boolean, "enableLiquidFormMode", enableLiquidFormMode, setEnableLiquidFormMode)                                  \
    X(number, "liquidFormSensitivity", liquidFormSensitivity, setLiquidFormSensitivity)                                \
    X(shortcut, "splitHorizontalShortcut", splitHorizontalShortcut, setSplitHorizontalShortcut)                        \
    X(shortcut, "splitVerticalShortcut", splitVerticalShortcut, setSplitVerticalShortcut)                              \
    X(shortcut, "closePaneShortcut", closePaneShortcut, setClosePaneShortcut)                                          \
    X(shortcut, "nextPaneShortcut", nextPaneShortcut, setNextPaneShortcut)                                             \
    X(shortcut, "previousPaneShortcut", previousPaneShortcut, setPreviousPaneShortcut)                                 \
    X(shortcut, "agentToggleShortcut", agentToggleShortcut, setAgentToggleShortcut)                                    \
    X(boolean, "agentAutopilotMode", agentAutopilotMode, setAgentAutopilotMode)                                        \
    X(boolean, "extremelyMinimalNotch", extremelyMinimalNotch, setExtremelyMinimalNotch)

// Selects the JSON check in hasKind, the type decode returns and the parameter type of the
// generated setter. A shortcut is stored just like a string, but has its own kind so that load()
// can vet it before applying it.
enum class Kind { boolean, string, shortcut, number, integer, musicStyle, effect };

// Nesting deeper than this cannot be a settings file; refusing it keeps parsing and clean-up shallow.
constexpr int maximumNesting = 64;

// Thrown out of the parse callback to stop parsing at once. It is no json::exception, so
// parseRecord catches it separately and words the message itself.
struct TooDeep {};

// The result completes the sentence built in parseRecord, as in: the value of
// "terminalScrollbackLines" is 10.5, not a whole number.
const char* expectedName(Kind kind) {
    switch (kind) {
    case Kind::boolean:
        return "a boolean";
    case Kind::number:
        return "a number";
    case Kind::integer:
        return "a whole number";
    case Kind::string:
    case Kind::shortcut:
    case Kind::musicStyle:
    case Kind::effect:
        return "a string";
    }
    // The switch has no default case, so a compiler can warn when a new kind is left out; this
    // return serves only a value outside the enumeration.
    return "";
}

// Whether `value` has the JSON type that the setting's field needs (null was handled before).
bool hasKind(const json& value, Kind kind) {
    switch (kind) {
    case Kind::boolean:
        return value.is_boolean();
    case Kind::string:
    case Kind::shortcut:
    case Kind::musicStyle:
    case Kind::effect:
        return value.is_string();
    case Kind::number:
        // is_number() accepts integers as well, so both 11 and 11.0 serve for a floating-point
        // setting.
        return value.is_number() && std::isfinite(value.get<double>());
    case Kind::integer:
        // Must come before the next test: the library also answers true to is_number_integer() for
        // unsigned values, so the other order would let 9223372036854775808 through, which does
        // not fit a qint64.
        if (value.is_number_unsigned())
            return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max());
        if (value.is_number_integer())
            return true;
        if (value.is_number_float()) {
            // 10000.0 is a whole number; 10000.5 is not. 2^63 is just out of range.
            const double d = value.get<double>();
            // The range matters because decode casts this double to qint64, which is undefined
            // outside it. The lower bound is included, as -2^63 itself fits; the upper one is not.
            return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
        }
        return false;
    }
    return false;
}

// "10.5", "a string", "an array": what a value is, for error messages.
QString describe(const json& value) {
    if (value.is_number())
        return QString::fromStdString(value.dump());
    // Handled apart because type_name() would give an article to it below and yield "a null".
    if (value.is_null())
        return QStringLiteral("null");
    const QString type = QString::fromLatin1(value.type_name());
    return (value.is_array() || value.is_object() ? QStringLiteral("an ") : QStringLiteral("a ")) + type;
}

// Expects a value that hasKind has accepted for the same kind; the library's get() throws on a
// wrong type. Since if constexpr keeps one branch per instance, auto deduces a different return
// type for each kind, and applyValue sorts out the difference between plain and optional results.
template <Kind K> auto decode(const json& value) {
    if constexpr (K == Kind::boolean)
        return value.get<bool>();
    else if constexpr (K == Kind::string || K == Kind::shortcut)
        return QString::fromStdString(value.get<std::string>());
    else if constexpr (K == Kind::number)
        return value.get<double>();
    else if constexpr (K == Kind::integer)
        return value.is_number_float() ? qint64(value.get<double>()) : value.get<qint64>();
    else if constexpr (K == Kind::musicStyle)
        return fromString<IdleNotchMusicStyle>(QString::fromStdString(value.get<std::string>()));
    else
        return fromString<SpecialEffect>(QString::fromStdString(value.get<std::string>()));
}

// Enumeration raw values that match no case leave the setting as it is.
template <typename T, typename Set> void applyValue(const T& value, Set&& set) {
    set(value);
}
// Overload resolution prefers this more specialised template for an optional; other types take the
// one above, which sets unconditionally.
template <typename T, typename Set> void applyValue(const std::optional<T>& value, Set&& set) {
    if (value)
        set(*value);
}

// The encode overloads are chosen by the return type of a setting's getter, so that type alone
// decides the JSON form. A property of a new type needs an overload here and a branch in decode.
ordered_json encode(bool value) {
    return value;
}
ordered_json encode(const QString& value) {
    // toStdString() gives UTF-8, the encoding the library expects in its strings.
    return value.toStdString();
}
ordered_json encode(double value) {
    return value;
}
ordered_json encode(qint64 value) {
    // qint64 is long long while std::int64_t may be long; the cast hands over the library's own
    // integer type.
    return std::int64_t(value);
}
ordered_json encode(IdleNotchMusicStyle value) {
    return toString(value).toStdString();
}
ordered_json encode(SpecialEffect value) {
    return toString(value).toStdString();
}

// One row of the table, built by ORVANTA_SETTING_ROW. The key and the kind drive the checks on the
// file, and the two functions move the value between JSON and the object.
struct Setting {
    const char* key;
    Kind kind;
    // Needs a non-null value that passed hasKind. It goes through the public setter, so loading a
    // changed value emits the property's signal just as a user's change does.
    void (*apply)(AppSettings&, const json&);
    ordered_json (*read)(const AppSettings&);
};

// The row of enableCPUThrottling, for example, gets an apply that decodes a bool and calls
// setEnableLowPowerThrottle, and a read that encodes enableLowPowerThrottle(). The two outer
// lambdas capture nothing, which is what lets them convert to plain function pointers. The inner
// one takes auto, so one macro serves all the value types.
#define ORVANTA_SETTING_ROW(kind, key, property, setter)                                                               \
    Setting{key, Kind::kind,                                                                                           \
            [](AppSettings& s, const json& v) { applyValue(decode<Kind::kind>(v), [&](auto x) { s.setter(x); }); },    \
            [](const AppSettings& s) { return encode(s.property()); }},

const Setting settingsTable[] = {ORVANTA_APP_SETTINGS(ORVANTA_SETTING_ROW)};
// Update the number together with the table: a row lost or added by accident then fails to compile
// instead of changing the file's contents.
static_assert(std::size(settingsTable) == 58);

// A file's shortcut that cannot serve (a bare key, or one with Shift alone, would be taken from every other
// program; two keys would silently become the last) is not taken: the setting keeps its value. One whose key no
// key of the layout in force types is taken as written: it waits for a layout that types it.
bool refusesShortcut(const Setting& setting, const json& value, const AppSettings& settings) {
    // Safe to read as a string only because parseRecord has already checked the kind and load()
    // has skipped null.
    const QString shortcut = QString::fromStdString(value.get<std::string>());
    const std::optional<QString> fault = shortcutFault(shortcut);
    if (!fault)
        return false;
    // Takes auto because the file's value is a json and setting.read() gives an ordered_json,
    // which are distinct types. The replace handler matters since dump() by default throws on
    // invalid UTF-8, and a log message must not end the load.
    const auto quoted = [](const auto& text) { return text.dump(-1, ' ', false, json::error_handler_t::replace); };
    // A text longer than any shortcut is quoted by its start: the fault tells its length.
    std::string refused = quoted(value);
    // shortcutHead gives the part worth quoting; a result as long as the shortcut means nothing
    // was cut, and the full text stands.
    if (const QStringView head = shortcutHead(shortcut); head.size() < shortcut.size()) {
        refused = quoted(json(head.toString().toStdString()));
        // The quoted text ends in a quotation mark, so inserting at size() - 1 puts the ellipsis
        // inside the quotes.
        refused.insert(refused.size() - 1, "\u2026");
    }
    // Nothing has been assigned yet, so reading the setting here gives the value that stays in
    // force.
    qCWarning(lcAppSettings, "Refused the shortcut %s for %s: %s; it stays %s", refused.c_str(), setting.key,
              qUtf8Printable(*fault), quoted(setting.read(settings)).c_str());
    return true;
}

// Compares the contents of the keys, not their addresses, and returns null for a key without a
// row.
const Setting* settingNamed(std::string_view key) {
    for (const Setting& setting : settingsTable)
        if (key == setting.key)
            return &setting;
    return nullptr;
}

// The global hot keys whose shortcut in the file is refused because another global hot key would hold it too (would
// take a key of it in the layout in force), each with the reason: a shortcut the file leaves as it is stands, and of
// two the file changes, the one of the hot key listed first in AppSettings::globalHotkeySettings stands.
std::vector<std::pair<const char*, QString>> refusedDuplicateHotkeys(const json& record, const AppSettings& settings) {
    // What one global hot key would hold after loading. The value starts as the current shortcut
    // and becomes the file's only if that is a usable change; fromFile marks the entries that can
    // still be refused.
    struct Entry {
        const Setting* setting;
        QString current;
        QString value;
        bool fromFile = false;
    };
    std::vector<Entry> entries;
    for (const AppSettings::GlobalHotkeySetting& hotkey : AppSettings::globalHotkeySettings) {
        // Each key in globalHotkeySettings must have a row in settingsTable, because the entry is
        // read through that row at once.
        Entry entry{settingNamed(hotkey.key), {}, {}};
        entry.current = QString::fromStdString(entry.setting->read(settings).get<std::string>());
        entry.value = entry.current;
        const auto it = record.find(hotkey.key);
        // A missing or null value leaves the entry at its current shortcut, which still takes part
        // in the comparison as a holder of its keys.
        if (it != record.end() && it->is_string()) {
            const QString value = QString::fromStdString(it->get<std::string>());
            // A faulty one is refused on its own account; one naming the shortcut the setting holds changes
            // nothing.
            if (!shortcutFault(value) && !sameShortcut(value, entry.current)) {
                entry.value = value;
                entry.fromFile = true;
            }
        }
        entries.push_back(entry);
    }
    std::vector<std::pair<const char*, QString>> refused;
    // Refusing a value puts the setting's own back, which may meet a value accepted before: look again.
    for (bool changed = true; changed;) {
        changed = false;
        // Stops at the first refusal, so that the next round compares all entries afresh with the
        // restored value.
        for (size_t i = 0; i < entries.size() && !changed; ++i) {
            Entry& entry = entries[i];
            for (size_t j = 0; j < entries.size() && entry.fromFile; ++j) {
                const Entry& other = entries[j];
                // An entry yields to a shortcut that stands unchanged wherever that is listed, but
                // to another change from the file only if that one is listed earlier. Without the
                // order test both of two equal changes could be refused.
                if (j == i || (other.fromFile && j > i) || !shortcutsShareKeys(entry.value, other.value))
                    continue;
                refused.emplace_back(entry.setting->key,
                                     QStringLiteral("Refused the shortcut \"%1\" for %2: %3 holds it; it stays \"%4\"")
                                         .arg(entry.value, QLatin1String(entry.setting->key),
                                              QLatin1String(other.setting->key), entry.current));
                // Done after the message is built, which quotes the refused value. Clearing
                // fromFile also ends the inner loop, so an entry is refused once at most.
                entry.value = entry.current;
                entry.fromFile = false;
                changed = true;
            }
        }
    }
    return refused;
}

// Parses the document strictly: an object whose known keys hold values of their field's type (or null).
std::optional<json> parseRecord(const QString& text, QString* error) {
    json record;
    try {
        // The outermost object is reported at depth 0, so 64 levels (0 to 63) pass and the 65th
        // throws. Returning false instead would only discard the value and let the parser go on.
        record = json::parse(text.toStdString(), [](int depth, json::parse_event_t event, json&) {
            if (depth >= maximumNesting &&
                (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
                throw TooDeep{};
            return true;
        });
    } catch (const json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        QString message = QString::fromUtf8(e.what());
        if (message.startsWith(QLatin1Char('[')))
            message = message.mid(message.indexOf(QLatin1Char(']')) + 1).trimmed();
        *error = message;
        return std::nullopt;
    } catch (const TooDeep&) {
        *error = QStringLiteral("the JSON is nested more than %1 levels deep").arg(maximumNesting);
        return std::nullopt;
    }
    // Texts such as [] or 3 are valid JSON and get this far, but have no keys to look up.
    if (!record.is_object()) {
        *error = QStringLiteral("the document is %1, not an object").arg(describe(record));
        return std::nullopt;
    }
    // Goes by the table, so unknown keys in the file are ignored here, and are gone after the next
    // save. One value of the wrong type refuses the whole document, not just its own setting.
    for (const Setting& setting : settingsTable) {
        const auto it = record.find(setting.key);
        if (it == record.end() || it->is_null() || hasKind(*it, setting.kind))
            continue;
        *error = QStringLiteral("the value of \"%1\" is %2, not %3")
                     .arg(QLatin1String(setting.key), describe(*it), QLatin1String(expectedName(setting.kind)));
        return std::nullopt;
    }
    return record;
}

// Stores before emitting, so a slot that calls the getter sees the new value. Arg is deduced apart
// from T because a string's signal takes a const reference, while other signals take the value
// itself. The unnamed last parameter only keeps the call in the setter macro the same for all
// overloads.
template <typename T, typename Arg>
void assign(AppSettings& settings, T& field, const T& value, void (AppSettings::*changed)(Arg), const char*) {
    if (field == value)
        return;
    field = value;
    emit(settings.*changed)(field);
}

// Being no template, this overload is preferred to the general one for a double field.
void assign(AppSettings& settings, double& field, double value, void (AppSettings::*changed)(double),
            const char* name) {
    // A non-finite number has no JSON form: accepting it would make every later save fail.
    if (!std::isfinite(value)) {
        qCWarning(lcAppSettings, "Rejected the non-finite value %s for %s; it stays %s",
                  qUtf8Printable(QString::number(value)), name, qUtf8Printable(QString::number(field)));
        return;
    }
    // An exact comparison is enough: NaN, which differs even from itself, has been turned away
    // above.
    if (field == value)
        return;
    field = value;
    emit(settings.*changed)(field);
}

// The general template cannot serve here, since it wants field and value to have one type.
// exchange() stores the value and returns the old one in a single atomic step, and the signal
// carries the value passed in, not a second read.
void assign(AppSettings& settings, std::atomic<bool>& field, bool value, void (AppSettings::*changed)(bool),
            const char*) {
    if (field.exchange(value) != value)
        emit(settings.*changed)(value);
}

} // namespace

int availableRAMInGB() {
    // The divisor is 2^30. A reported 33000000000 bytes gives about 30.73 and so 31, where plain
    // truncation would give 30.
    return int(std::llround(double(platform::physicalMemoryBytes()) / 1073741824.0));
}

AppSettings::AppSettings(QObject* parent)
    : QObject(parent),
      UserData(QStringLiteral("AppSettings"), QStringLiteral("{}"), QStringLiteral("AppSettings.json")) {
    // The member initialisers have set the defaults by now, so a setting the file omits keeps its
    // default. The setters may emit signals here, but no caller can have connected to the object
    // yet.
    load();
    // The application's settings object lives to the end of the process: what is still being written must
    // reach the file before the application is gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
}

AppSettings::~AppSettings() = default;

// The base class must load first, because data() is what gets parsed. The document is then checked
// as a whole, clashes among the hot keys are worked out, and only after that do the setters run.
void AppSettings::load() {
    UserData::load();
    QString error;
    const std::optional<json> record = parseRecord(data(), &error);
    // No setter has run at this point, so a refused document leaves all the settings as they were.
    if (!record) {
        qCWarning(lcAppSettings, "Error parsing settings JSON: %s", qUtf8Printable(error));
        markFileUnusable();
        return;
    }
    // Worked out before the loop, since it compares the file with the settings as they stand; once
    // some rows were applied, old and new shortcuts would be mixed.
    const std::vector<std::pair<const char*, QString>> duplicates = refusedDuplicateHotkeys(*record, *this);
    for (const Setting& setting : settingsTable) {
        // llmModelDownloaded is in the record for the file's sake only; its value is never taken.
        if (std::strcmp(setting.key, "llmModelDownloaded") == 0)
            continue;
        const auto it = record->find(setting.key);
        if (it == record->end() || it->is_null())
            continue;
        // Faulty shortcuts are logged and skipped here; refusedDuplicateHotkeys leaves them out,
        // so none is reported twice.
        if (setting.kind == Kind::shortcut && refusesShortcut(setting, *it, *this))
            continue;
        // Comparing the pointers is sufficient: both were copied from the key of the same
        // settingsTable row.
        const auto duplicate = std::find_if(duplicates.begin(), duplicates.end(),
                                            [&](const auto& refusal) { return refusal.first == setting.key; });
        if (duplicate != duplicates.end()) {
            qCWarning(lcAppSettings, "%s", qUtf8Printable(duplicate->second));
            continue;
        }
        // An enumeration text that matches no case is passed over without a message, unlike a
        // refused shortcut.
        setting.apply(*this, *it);
    }
}

// With the default shortcuts, asking for "toggleShortcut" and "Command+F" returns the entry of
// searchShortcut. Asking for "newTabShortcut" with the same text returns null, because that
// setting is no global hot key. The result points into a static array and stays valid.
const AppSettings::GlobalHotkeySetting* AppSettings::globalHotkeyHolding(const char* key,
                                                                         const QString& shortcut) const {
    const auto isKey = [key](const GlobalHotkeySetting& h) { return std::strcmp(h.key, key) == 0; };
    if (std::none_of(std::begin(globalHotkeySettings), std::end(globalHotkeySettings), isKey))
        return nullptr;
    for (const GlobalHotkeySetting& other : globalHotkeySettings)
        if (!isKey(other) && shortcutsShareKeys(shortcut, QString::fromStdString(
                                                              settingNamed(other.key)->read(*this).get<std::string>())))
            return &other;
    return nullptr;
}

// The ordered object keeps the insertion order, so the file follows the table's order. Every row
// is written, including settings that still have their default.
std::optional<QString> AppSettings::encode() const {
    ordered_json record = ordered_json::object();
    for (const Setting& setting : settingsTable)
        record[setting.key] = setting.read(*this);
    try {
        // dump() would write a non-finite number as null, which load() takes for "leave as it is",
        // and the value would be lost silently. Throwing sends it to the same handler as the
        // library's own errors.
        for (const auto& [key, value] : record.items())
            if (value.is_number_float() && !std::isfinite(value.get<double>()))
                throw std::invalid_argument("the value of \"" + key + "\" is not a finite number");
        return QString::fromStdString(record.dump());
    } catch (const std::exception& e) {
        qCWarning(lcAppSettings, "Error encoding settings JSON: %s", e.what());
        return std::nullopt;
    }
}

// If encoding fails, neither the text held by UserData nor the file is touched. Otherwise the text
// must be set first, as the base class's save works from it.
void AppSettings::save() {
    std::optional<QString> text = encode();
    if (!text)
        return;
    setData(std::move(*text));
    UserData::save();
}

// The fields are read here, on the calling thread; what is left for later is the finished text.
void AppSettings::saveInBackground() {
    std::optional<QString> text = encode();
    if (!text)
        return;
    setData(std::move(*text));
    writeInBackground();
}

bool AppSettings::startAtLogin() const {
    return platform::isAutostartEnabled();
}

// Failure is only logged, and no signal is emitted, so a caller that wants the outcome must read
// startAtLogin() again.
void AppSettings::setStartAtLogin(bool value) {
    if (value)
        addToLoginItems();
    else
        removeFromLoginItems();
}

void AppSettings::addToLoginItems() {
    QString error;
    if (platform::enableAutostart(&error))
        qCInfo(lcAppSettings, "Successfully registered Orvanta as login item");
    else
        qCWarning(lcAppSettings, "Failed to register login item: %s", qUtf8Printable(error));
}

void AppSettings::removeFromLoginItems() {
    QString error;
    if (platform::disableAutostart(&error))
        qCInfo(lcAppSettings, "Successfully unregistered Orvanta from login items");
    else
        qCWarning(lcAppSettings, "Failed to unregister login item: %s", qUtf8Printable(error));
}

// The terminalFontSize row, for example, becomes setTerminalFontSize(double value), which passes
// m_terminalFontSize and terminalFontSizeChanged to assign. Strings and shortcuts are taken by
// const reference, other kinds by the getter's own return type. The result must match the
// declaration in the header exactly, or it does not compile.
#define ORVANTA_SETTING_SETTER(kind, key, property, setter)                                                            \
    void AppSettings::setter(std::conditional_t<Kind::kind == Kind::string || Kind::kind == Kind::shortcut,            \
                                                const QString&, decltype(std::declval<AppSettings>().property())>      \
                                 value) {                                                                              \
        assign(*this, m_##property, value, &AppSettings::property##Changed, #property);                                \
    }

// A new row therefore needs a getter, a setter declaration, a changed signal and an m_ field in
// the header, all named after the property.
ORVANTA_APP_SETTINGS(ORVANTA_SETTING_SETTER)

} // namespace orvanta::settings
