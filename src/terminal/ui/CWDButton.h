#pragma once
// The working-directory chip at the start of the terminal page's toolbar: a folder symbol and the directory
// with the home folder shown as "~", cut in the middle when too long. It brightens under the pointer and
// pulses (grows to 1.15 and springs back) when it appears and whenever the directory changes. The widget is
// larger than the chip by room for the pulse; only the chip takes the pointer.
#include "platform/Spring.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvanta::terminal::ui {

class CWDButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double animationScale READ animationScale WRITE setAnimationScale NOTIFY animationScaleChanged)
    Q_PROPERTY(double hoverProgress READ hoverProgress WRITE setHoverProgress)

  public:
    CWDButton(const QString& cwd, std::function<void()> action, QWidget* parent = nullptr);

    QString cwd() const { return m_cwd; }
    // A new directory pulses the chip.
    void setCwd(const QString& cwd);
    bool isHovered() const { return m_isHovered; }
    double animationScale() const { return m_animationScale; }
    void setAnimationScale(double scale);
    double hoverProgress() const { return m_hoverProgress; }
    void setHoverProgress(double progress);

    // The directory as shown: the home folder (and a path inside it) starts with "~".
    static QString homeFolder();
    static QString displayPath(const QString& cwd, const QString& home);

    // The chip's own size, with the whole directory shown.
    QSize chipSizeHint() const;
    // The narrowest chip: the symbol and an ellipsis.
    QSize minimumChipSize() const;
    // Room kept around a chip of `chip` for the pulse.
    static QMargins pulseOutset(const QSize& chip);
    // Places the chip at `chip` (parent coordinates); the widget takes the room for the pulse around it.
    void setChipGeometry(const QRect& chip);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the chip is drawn and clicked.
    QRect chipRect() const { return rect().marginsRemoved(m_outset); }
    // The directory text drawn in the chip now (cut in the middle when the chip is narrow).
    QString shownText() const;

    static QString toolTipText() { return QStringLiteral("Reveal CWD in Files"); }

  signals:
    void animationScaleChanged(double scale);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QFont labelFont() const;
    QSizeF symbolSize() const;
    void setHovered(bool hovered);
    void pulse();
    void springBack();

    QString m_cwd;
    std::function<void()> m_action;
    QMargins m_outset;
    bool m_isHovered = false;
    bool m_pressed = false;
    double m_animationScale = 1.0;
    double m_hoverProgress = 0;
    platform::SpringAnimation* m_growAnimation;
    platform::SpringAnimation* m_returnAnimation;
    bool m_returnQueued = false;
    platform::SpringAnimation* m_hoverAnimation;
};

} // namespace orvanta::terminal::ui
