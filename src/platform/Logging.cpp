#include "platform/Logging.h"

namespace orvanta {
// Debug output stays off unless enabled by QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcApp, "Pellwick.Orvanta.OrvantaApp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHotkey, "Pellwick.Orvanta.Hotkey", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotch, "Pellwick.Orvanta.Notch", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotchTerminal, "Pellwick.Orvanta.NotchTerminal", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAgent, "Pellwick.Orvanta.Agent", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAgentTools, "Pellwick.Orvanta.AgentTools", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAgentView, "Pellwick.Orvanta.AgentView", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLLM, "Pellwick.Orvanta.LLM", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAnalyzer, "Pellwick.Orvanta.Analyzer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNowPlaying, "Pellwick.Orvanta.NowPlaying", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAppSettings, "Pellwick.Orvanta.AppSettings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUserData, "Pellwick.Orvanta.UserData", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdater, "Pellwick.Orvanta.Updater", QtInfoMsg)
} // namespace orvanta
