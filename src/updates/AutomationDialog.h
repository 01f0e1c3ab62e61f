#pragma once
// The music-permission dialog: shown at launch when the music player (MPD) cannot be controlled. It explains how
// to let Orvanta reach it and offers to restart or quit.
#include "updates/DialogCard.h"
#include "updates/DialogOwner.h"

#include <QVariantAnimation>

#include <functional>
#include <optional>

namespace orvanta::updates {

// The tutorial image shown enlarged over the dialog: a click outside the image (and its close button) or on the
// close button closes it.
class ImageOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit ImageOverlay(QWidget* parent);
    // Shows `image` growing and fading in over the dialog; a null pixmap hides the overlay.
    void present(const QPixmap& image);
    void close();
    // Where the enlarged image and the close button are, in this widget (for hit tests).
    QRectF imageRect() const;
    QRectF closeButtonRect() const;

  signals:
    void closed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QPixmap m_image;
    QVariantAnimation m_animation;
};

class AutomationPermissionView : public QWidget {
    Q_OBJECT
  public:
    // `imageDirectory`: where the tutorial images are looked up; a row shows only when its image exists.
    AutomationPermissionView(std::function<void()> onRestart, std::function<void()> onCancel,
                             const QString& imageDirectory, QWidget* parent = nullptr);

    // The name of the image shown enlarged, if any.
    std::optional<QString> showingImageDialog() const { return m_showingImageDialog; }
    void setShowingImageDialog(const std::optional<QString>& name);
    DialogCard* card() const { return m_card; }
    ImageOverlay* overlay() const { return m_overlay; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString m_imageDirectory;
    DialogCard* m_card;
    ImageOverlay* m_overlay;
    std::optional<QString> m_showingImageDialog;
};

class AutomationDialog : public DialogOwner {
  public:
    // What the buttons do after hiding the panel. Defaults: relaunch and quit; end the process at once with
    // status 0, without the normal shutdown.
    struct Actions {
        std::function<void()> restart;
        std::function<void()> exitNow;
    };
    explicit AutomationDialog(Actions actions = {}, const QString& imageDirectory = {});
    AutomationPanel* panel() const { return static_cast<AutomationPanel*>(DialogOwner::panel()); }
    // Shows the dialog and makes it the active window (start-up's opener).
    void showAndActivate();

  private:
    Actions m_actions;
};

// The application's music-permission dialog, built on first use.
AutomationDialog& automationDialog();

} // namespace orvanta::updates
