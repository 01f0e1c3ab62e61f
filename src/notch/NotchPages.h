#pragma once
// The middle of the notch: the page switch of the expanded notch (which page view shows, with its fade and the
// click that closes the notch on an empty part of some pages), the page bar above the pages that have a button
// in it, and the two invisible click zones over the collapsed notch. Also the right end of the collapsed
// notch and the main page.
#include "notch/NotchGestures.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace orvanta::notch {

class NotchModel;

// The pages with a button in the page bar.
bool isOnMainPage(NotchPage page);
// Fade of a page's insertion and removal, in seconds (0: none).
double pageFadeDuration(NotchPage page);
// The notch band height min(38 × y, 39.6) and the hardware notch width 220 × x.
double notchBandHeight(const DisplayResolutionFactors& factors);
double hardwareNotchWidth(const DisplayResolutionFactors& factors);
// The room a page's view fills in the expanded notch: the notch's size for that page, under the bar or the band.
QSize pageContentSize(const NotchModel& model, NotchPage page);

// The content of the page `main`: the application's name under an empty band.
class NotchMainView : public QWidget {
    Q_OBJECT
  public:
    explicit NotchMainView(NotchModel* model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {600, 400}; }
    // Where the title is drawn.
    QRectF titleRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont titleFont() const;
    NotchModel* m_model;
};

// The least form of a page whose view is not registered: an empty area of the page's size.
class EmptyPageView : public QWidget {
    Q_OBJECT
  public:
    EmptyPageView(NotchModel* model, NotchPage page, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  private:
    NotchModel* m_model;
    NotchPage m_page;
};

// Shows the view of the current page; a new view each time a page is shown.
class PageSwitch : public PressArea {
    Q_OBJECT
  public:
    explicit PageSwitch(NotchModel* model, QWidget* parent = nullptr);

    // Shows `page` (expanded) or nothing (collapsed), fading the views in and out as their pages ask.
    void showPage(std::optional<NotchPage> page);
    std::optional<NotchPage> page() const { return m_page; }
    QWidget* currentView() const { return m_current; }
    // The size the current view asks for.
    QSizeF currentSize() const;
    // Views still fading out.
    int leavingCount() const;

  signals:
    // The current view asked for another size.
    void sizeChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void released(PressGesture::Kind kind) override;

  private:
    QWidget* makeView(NotchPage page);
    void fade(QWidget* view, bool in, double seconds);

    NotchModel* m_model;
    std::optional<NotchPage> m_page;
    QPointer<QWidget> m_current;
};

// One of the two invisible halves over the collapsed notch.
class CollapsedZoneView : public PressArea {
    Q_OBJECT
  public:
    CollapsedZoneView(NotchModel* model, CollapsedZone zone, QWidget* parent = nullptr);
    CollapsedZone zone() const { return m_zone; }

  protected:
    void released(PressGesture::Kind kind) override;

  private:
    NotchModel* m_model;
    CollapsedZone m_zone;
};

// The right end of the collapsed notch: the now-playing indicator (with Music integration) or an empty slot;
// either way a click opens the music or the assistant page.
class RightSideView : public PressArea {
    Q_OBJECT
  public:
    explicit RightSideView(NotchModel* model, QWidget* parent = nullptr);
    void refresh();
    QWidget* nowPlayingView() const { return m_nowPlaying; }
    double contentHeight() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void released(PressGesture::Kind kind) override;

  private:
    NotchModel* m_model;
    QPointer<QWidget> m_nowPlaying;
};

// A button of the page bar: the logo, a page button or the settings gear.
class PageBarButton : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Kind { logo, page, settings };
    PageBarButton(NotchModel* model, Kind kind, QWidget* parent = nullptr);
    // For page buttons.
    void setPage(const QString& icon, const QString& label, NotchPage page);
    Kind kind() const { return m_kind; }
    std::optional<NotchPage> page() const { return m_page; }
    bool isSelected() const;
    // The label's own rectangle (the clickable frame may be taller).
    QSizeF labelSize() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

  private:
    void activate();
    QFont labelFont(QFont::Weight weight) const;

    NotchModel* m_model;
    Kind m_kind;
    QString m_icon;
    QString m_label;
    std::optional<NotchPage> m_page;
};

// The bar over the terminal, assistant, music and settings pages.
class PageNavigationBar : public PressArea {
    Q_OBJECT
  public:
    explicit PageNavigationBar(NotchModel* model, QWidget* parent = nullptr);
    void refresh();
    QList<PageBarButton*> buttons() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void released(PressGesture::Kind kind) override;

  private:
    void layoutButtons();

    NotchModel* m_model;
    PageBarButton* m_logo;
    PageBarButton* m_terminal;
    PageBarButton* m_agent;
    PageBarButton* m_music;
    PageBarButton* m_settings;
};

} // namespace orvanta::notch
