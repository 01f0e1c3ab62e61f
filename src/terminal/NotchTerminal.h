#pragma once
// The terminal widget of one pane: the emulator view with the shell of its pane, plus
//  - command tracking: a CommandTracker follows the marks the emulator reads in the output, and the widget
//    keeps the running, last and last-finished command with its output as the screen shows it (what the
//    analysis and the assistant's terminal tools read), mirrors them into its pane and calls onCommandFinished;
//  - the working directory reported by the shell (OSC 7), copied into the pane as text;
//  - command dividers, exit-status badges (a click on one is reported) and typing particles;
//  - the highlight of a search match;
//  - links: a plain-text address under a Super+click or Ctrl+click (on release) and the OSC 8 links the view
//    reports are opened through a LinkOpener, by the rule of TerminalLinks.h.
#include "terminal/CommandDividers.h"
#include "terminal/CommandTracker.h"
#include "terminal/TerminalLinks.h"
#include "terminal/TerminalPane.h"
#include "terminal/TypingParticles.h"
#include "terminal/emulator/TerminalEmulatorView.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta::settings {
class AppSettings;
}

namespace orvanta::terminal {

class CommandMarkers;
class ShellStartupFiles;

class NotchTerminal : public emulator::TerminalEmulatorView, private CommandTrackerDelegate {
    Q_OBJECT

  public:
    struct SearchHighlight {
        int row = 0; // buffer row
        int col = 0;
        int length = 0;
        bool operator==(const SearchHighlight&) const = default;
    };

    NotchTerminal(TerminalPanePtr pane, settings::AppSettings* appSettings, QWidget* parent = nullptr);
    // A pane named "Terminal" and settings of its own.
    explicit NotchTerminal(QWidget* parent = nullptr);
    ~NotchTerminal() override;

    const TerminalPanePtr& pane() const { return m_pane; }
    settings::AppSettings* appSettings() const { return m_appSettings; }
    CommandTracker& commandTracker() { return m_commandTracker; }

    // ---- Commands, from the tracker's reports ----
    // Output of the last finished command, as the screen showed it; nothing before the first.
    const std::optional<QString>& lastCommandOutput() const { return m_lastCommandOutput; }
    std::optional<QString> getLastCommandOutput() const { return m_lastCommandOutput; }
    const std::optional<QString>& lastCommand() const { return m_lastCommand; }
    // The running command; nothing between commands.
    const std::optional<QString>& currentCommand() const { return m_currentCommand; }
    // The shell sent its first command start or end: shell integration works in this pane.
    bool hasReceivedOSC133() const { return m_hasReceivedOSC133; }

    // Called on a later turn of the main loop after each finished command, with its cleaned output and exit
    // status. One slot: a listener that takes it for a while puts the previous callback back when done.
    using CommandFinishedCallback = std::function<void(const QString& output, int exitCode)>;
    const CommandFinishedCallback& onCommandFinished() const { return m_onCommandFinished; }
    void setOnCommandFinished(CommandFinishedCallback callback) { m_onCommandFinished = std::move(callback); }
    // Called on the main thread when the shell process ended.
    const std::function<void()>& onProcessTerminated() const { return m_onProcessTerminated; }
    void setOnProcessTerminated(std::function<void()> callback) { m_onProcessTerminated = std::move(callback); }

    // ---- The shell ----
    // The shell's files, removed with the widget if the shell has not removed them first.
    void setStartupFiles(std::shared_ptr<ShellStartupFiles> files) { m_startupFiles = std::move(files); }
    const std::shared_ptr<ShellStartupFiles>& startupFiles() const { return m_startupFiles; }
    // Process id of the shell, or -1.
    qint64 shellProcessId() const;
    // The shell has not been reaped yet, so its process id still names it.
    bool isShellRunning() const;

    // ---- Dividers, badges, particles ----
    // Applies showCommandDividers and the two divider opacities of the settings.
    void updateCommandDividerSettings();
    bool showCommandDividers() const { return m_dividerStyle.showCommandDividers; }
    void setShowCommandDividers(bool show);
    QColor commandDividerColor() const { return m_dividerStyle.commandDividerColor; }
    void setCommandDividerColor(const QColor& color);
    QColor commandEndDividerColor() const { return m_dividerStyle.commandEndDividerColor; }
    void setCommandEndDividerColor(const QColor& color);
    double commandDividerThickness() const { return m_dividerStyle.commandDividerThickness; }
    void setCommandDividerThickness(double thickness);
    bool enableTypingConfettiEffect() const { return m_enableTypingConfettiEffect; }
    void setEnableTypingConfettiEffect(bool enable);

    CommandMarkers* commandMarkers() const { return m_commandMarkers; }
    // Badges on screen as last painted, top to bottom.
    const std::vector<StatusBadgeLocation>& statusBadgeLocations() const { return m_statusBadgeLocations; }
    // Buffer row of the first line of the buffer marked as a command end.
    std::optional<int> firstCommandEndRow() const { return m_firstCommandEndRow; }
    const ParticleSystem& particleSystem() const { return m_particles; }

    // ---- Search highlight ----
    // Scrolls the match's line to the top and shows the animated highlight over it.
    void highlightSearchResult(int bufferRow, int col, int length);
    void clearSearchHighlight();
    const std::optional<SearchHighlight>& currentHighlight() const { return m_currentHighlight; }
    // The highlight box in view coordinates while it is shown.
    std::optional<QRectF> highlightFrame() const;
    // The highlighted match's row now: its buffer row less the lines the scrollback dropped since; nothing
    // when its line is gone.
    std::optional<int> highlightRow() const;

    // ---- Links ----
    void setLinkOpener(std::shared_ptr<LinkOpener> opener) { m_linkOpener = std::move(opener); }
    // Whether plain-text link clicks are taken now (the terminal page shows); none: always.
    void setLinkClickGate(std::function<bool()> gate) { m_linkClickGate = std::move(gate); }
    // The cell (column, screen row) carries an OSC 8 link, and the plain-text address over a cell.
    bool hasHyperlinkPayload(QPoint cell) const;
    std::optional<QUrl> plainTextLink(QPoint cell) const;

  signals:
    // The shell-integration marks changed the marker of this buffer row.
    void commandMarkerUpdated(int bufferRow);
    // The user clicked the exit-status badge of this buffer row.
    void statusBadgeClicked(int exitCode, int bufferRow);

  protected:
    void aboutToPaint() override;
    void paintLineDecoration(QPainter& painter, const emulator::LinePaintContext& context) override;
    void paintOverlay(QPainter& painter, const QRect& dirty) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void commandDidStart(const std::optional<QString>& command) override;
    void commandDidEnd(const std::optional<QString>& command, const QString& output, int exitCode) override;
    void setupProcessTerminationHandler();
    void processEnded();

    RowGeometry rowGeometry(int screenRow) const;
    RowDecoration decorationOf(int bufferRow, int screenRow) const;
    void spawnParticles(const QString& typed);
    void tickParticles();
    QRectF particleArea() const;

    bool shouldHandlePlainLinkClick(const QMouseEvent& event) const;
    void openLink(const QUrl& url);

    void setupHighlightLayer();
    void updateHighlightPosition();
    void animateHighlightAppearance();
    void paintHighlight(QPainter& painter) const;
    QRect highlightUpdateArea() const;

    TerminalPanePtr m_pane;
    settings::AppSettings* m_appSettings;
    std::unique_ptr<settings::AppSettings> m_ownSettings;
    CommandTracker m_commandTracker;
    std::optional<QString> m_lastCommandOutput;
    std::optional<QString> m_lastCommand;
    std::optional<QString> m_currentCommand;
    bool m_hasReceivedOSC133 = false;
    std::function<void()> m_onProcessTerminated;
    CommandFinishedCallback m_onCommandFinished;
    std::shared_ptr<ShellStartupFiles> m_startupFiles;

    CommandMarkers* m_commandMarkers;
    DividerStyle m_dividerStyle;
    bool m_enableTypingConfettiEffect = true;
    std::vector<StatusBadgeLocation> m_statusBadgeLocations;
    std::optional<int> m_firstCommandEndRow;
    // What each screen row's decoration depended on at the last paint, to repaint neighbours that share it.
    struct PaintedDecoration {
        int bufferRow = -1;
        emulator::LineFields fields;
        bool hasContent = false;
        bool first = false;
        bool operator==(const PaintedDecoration&) const = default;
    };
    std::vector<PaintedDecoration> m_paintedDecorations;
    std::vector<int> m_neighbourRepaints; // screen rows

    ParticleSystem m_particles;
    QTimer m_particleTimer;
    QElapsedTimer m_particleClock;
    double m_lastParticleUpdate = 0;
    QRectF m_paintedParticleArea;

    std::shared_ptr<LinkOpener> m_linkOpener;
    std::function<bool()> m_linkClickGate;

    std::optional<SearchHighlight> m_currentHighlight;
    qint64 m_highlightDroppedLines = 0; // the scrollback's dropped lines when the highlight was placed
    bool m_highlightLayerCreated = false;
    bool m_highlightVisible = false;
    QRectF m_highlightFrame;
    QVariantAnimation m_highlightAnimation; // seconds since the entrance began
};

} // namespace orvanta::terminal
