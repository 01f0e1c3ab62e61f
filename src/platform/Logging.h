#pragma once
// Log categories, one per module, all under the "Pellwick.Orvanta" subsystem.
// User text, commands and tool output are never logged above debug level.
#include <QLoggingCategory>

namespace orvanta {
Q_DECLARE_LOGGING_CATEGORY(lcApp)           // "Pellwick.Orvanta.OrvantaApp"
Q_DECLARE_LOGGING_CATEGORY(lcHotkey)        // "Pellwick.Orvanta.Hotkey"
Q_DECLARE_LOGGING_CATEGORY(lcNotch)         // "Pellwick.Orvanta.Notch"
Q_DECLARE_LOGGING_CATEGORY(lcNotchTerminal) // "Pellwick.Orvanta.NotchTerminal"
Q_DECLARE_LOGGING_CATEGORY(lcAgent)         // "Pellwick.Orvanta.Agent"
Q_DECLARE_LOGGING_CATEGORY(lcAgentTools)    // "Pellwick.Orvanta.AgentTools"
Q_DECLARE_LOGGING_CATEGORY(lcAgentView)     // "Pellwick.Orvanta.AgentView"
Q_DECLARE_LOGGING_CATEGORY(lcLLM)           // "Pellwick.Orvanta.LLM"
Q_DECLARE_LOGGING_CATEGORY(lcAnalyzer)      // "Pellwick.Orvanta.Analyzer"
Q_DECLARE_LOGGING_CATEGORY(lcNowPlaying)    // "Pellwick.Orvanta.NowPlaying"
Q_DECLARE_LOGGING_CATEGORY(lcAppSettings)   // "Pellwick.Orvanta.AppSettings"
Q_DECLARE_LOGGING_CATEGORY(lcUserData)      // "Pellwick.Orvanta.UserData"
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)       // "Pellwick.Orvanta.Updater"
} // namespace orvanta
