#pragma once
// The cards that show what the assistant's tools do or found: the file list with reveal and open buttons, the tool
// status line with its stop button, the tool-call banner and the progress card.
#include "agent/AgentMessage.h"
#include "agent/ui/AgentViewContext.h"
#include "agent/ui/CardParts.h"

#include <QUuid>

class QProgressBar;

namespace orvanta::agent::ui {

class ChipButton;
class LoadingIndicator;
class ShiningBreadcrumb;

class FileListCard : public QWidget {
    Q_OBJECT
  public:
    FileListCard(const QList<AgentFileItem>& files, const AgentViewContext& context, QWidget* parent = nullptr);
    struct Row {
        SymbolView* icon;
        ElidedText* path;
        ChipButton* reveal;
        ChipButton* open;
    };
    const QList<Row>& rows() const { return m_rows; }

  private:
    QList<Row> m_rows;
};

class ToolStatusLine : public CardSurface {
    Q_OBJECT
  public:
    ToolStatusLine(const QString& tool, const QString& status, const QUuid& messageId, AgentService* service,
                   QWidget* parent = nullptr);
    SymbolView* toolSymbol() const { return m_toolSymbol; }
    // The tool's label, or what the line waits for.
    ElidedText* label() const { return m_label; }
    // The finished state's symbol (none while running).
    SymbolView* statusSymbol() const { return m_statusSymbol; }
    ShiningBreadcrumb* breadcrumb() const { return m_breadcrumb; }
    ChipButton* stopButton() const { return m_stop; }

  private:
    SymbolView* m_toolSymbol;
    ElidedText* m_label = nullptr;
    SymbolView* m_statusSymbol = nullptr;
    ShiningBreadcrumb* m_breadcrumb = nullptr;
    ChipButton* m_stop = nullptr;
};

class ToolCallBanner : public QWidget {
    Q_OBJECT
  public:
    ToolCallBanner(const QString& tool, const QString& detail, QWidget* parent = nullptr);
    ElidedText* detail() const { return m_detail; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_accent;
    ElidedText* m_detail;
};

class ProgressCard : public CardSurface {
    Q_OBJECT
  public:
    ProgressCard(const QString& label, std::optional<double> value, QWidget* parent = nullptr);
    QProgressBar* bar() const { return m_bar; }
    LoadingIndicator* indicator() const { return m_indicator; }

  private:
    QProgressBar* m_bar = nullptr;
    LoadingIndicator* m_indicator = nullptr;
};

} // namespace orvanta::agent::ui
