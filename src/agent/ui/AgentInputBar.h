#pragma once
// The input bar at the bottom of the chat panel: a rounded box with the chips of the files to send with the next
// message (only while there are some) over a row of the attach button, the prompt editor and the send button
// (only while there is text or a file). Files come only through the file picker, which keeps the notch open
// while it is up and gives the overlay and the editor the focus back when it closes.
#include "agent/AgentMessage.h"
#include "agent/ui/AgentViewContext.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace orvanta::agent::ui {

class ChipButton;
class PromptTextView;

class AgentInputBar : public QWidget {
    Q_OBJECT
  public:
    explicit AgentInputBar(const AgentViewContext& context, QWidget* parent = nullptr);
    ~AgentInputBar() override;

    PromptTextView* editor() const { return m_editor; }
    ChipButton* attachButton() const { return m_attach; }
    ChipButton* sendButton() const { return m_send; }
    QList<ChipButton*> attachmentChips() const { return m_chips; }
    // Each chip's remove mark, in the same order.
    QList<ChipButton*> attachmentRemoveButtons() const { return m_removeButtons; }

    const QList<AgentAttachment>& pendingAttachments() const { return m_pendingAttachments; }
    void setPendingAttachments(QList<AgentAttachment> attachments);
    // Appends the files in order, leaving out any whose URL is already pending.
    void addFiles(const QStringList& paths);

    // The file picker: several files of any type, not blocking, over the overlay window.
    void showFilePicker();
    bool isShowingFilePicker() const { return m_isShowingFilePicker; }
    QFileDialog* filePicker() const { return m_picker; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  signals:
    void submitRequested();
    void heightMayHaveChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setShowingFilePicker(bool showing);
    void pickerClosed(const QStringList& files);
    void rebuildChips();
    void updateSendButton();
    void layoutContent();

    AgentViewContext m_context;
    PromptTextView* m_editor;
    ChipButton* m_attach;
    ChipButton* m_send;
    QScrollArea* m_chipRow;
    QWidget* m_chipStrip;
    QList<ChipButton*> m_chips;
    QList<ChipButton*> m_removeButtons;
    QList<AgentAttachment> m_pendingAttachments;
    bool m_isShowingFilePicker = false;
    QPointer<QFileDialog> m_picker;
};

} // namespace orvanta::agent::ui
